// Raw-like files made by the tests: a TIFF-like header, directories, and
// the bytes they point to, each put at the offset given.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <vector>

struct RawEntry {
    unsigned tag, type;
    Uint32 count, value;  // a SHORT of count 1 is stored as one
};

constexpr unsigned RAW_SHORT = 3, RAW_LONG = 4, RAW_UNDEFINED = 7;
constexpr unsigned TAG_COMPRESSION = 0x0103, TAG_STRIPS = 0x0111, TAG_ORIENTATION = 0x0112,
                   TAG_STRIP_BYTES = 0x0117, TAG_TILES = 0x0144, TAG_TILE_BYTES = 0x0145, TAG_SUBIFDS = 0x014A,
                   TAG_JPEG_AT = 0x0201, TAG_JPEG_BYTES = 0x0202, TAG_EXIF = 0x8769, TAG_MAKER_NOTE = 0x927C,
                   TAG_RW2_JPEG = 0x002E;

struct RawFile {
    bool big;
    std::vector<unsigned char> b;
    // "II" or "MM", the magic, the first directory.
    explicit RawFile(bool big_endian = false, unsigned magic = 42, Uint32 ifd0 = 8) : big(big_endian)
    {
        b = {Uint8(big ? 'M' : 'I'), Uint8(big ? 'M' : 'I')};
        u16(2, magic);
        u32(4, ifd0);
    }
    void u16(size_t at, unsigned v)
    {
        if (b.size() < at + 2)
            b.resize(at + 2);
        b[at + (big ? 0 : 1)] = Uint8(v >> 8);
        b[at + (big ? 1 : 0)] = Uint8(v);
    }
    void u32(size_t at, Uint32 v)
    {
        u16(at + (big ? 0 : 2), v >> 16);
        u16(at + (big ? 2 : 0), v & 0xFFFF);
    }
    void ifd(size_t at, const std::vector<RawEntry> &entries, Uint32 next = 0)
    {
        u16(at, unsigned(entries.size()));
        size_t e = at + 2;
        for (const RawEntry &x : entries) {
            u16(e, x.tag);
            u16(e + 2, x.type);
            u32(e + 4, x.count);
            if (x.type == RAW_SHORT && x.count == 1)
                u16(e + 8, x.value);
            else
                u32(e + 8, x.value);
            e += 12;
        }
        u32(e, next);
    }
    void put(size_t at, const std::vector<unsigned char> &bytes)
    {
        if (b.size() < at + bytes.size())
            b.resize(at + bytes.size());
        for (size_t i = 0; i < bytes.size(); i++)
            b[at + i] = bytes[i];
    }
};

// The first bytes of a JPEG of w x h by its frame (of kind sof), an APP0
// before it: all the preview search reads. Not decodable.
inline std::vector<unsigned char> fake_jpeg(int w, int h, unsigned sof = 0xC0, size_t length = 64)
{
    std::vector<unsigned char> j = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, Uint8(sof), 0, 17, 8,
                                    Uint8(h >> 8), Uint8(h), Uint8(w >> 8), Uint8(w), 3};
    j.resize(length - 2);
    j.push_back(0xFF);
    j.push_back(0xD9);
    return j;
}

// A JPEG preview as the directories name it: its bytes as a strip of one
// (old JPEG compression) or as an interchange-format pair.
inline std::vector<RawEntry> strip_of(Uint32 at, Uint32 n, unsigned compression = 6)
{
    return {{TAG_COMPRESSION, RAW_SHORT, 1, compression}, {TAG_STRIPS, RAW_LONG, 1, at},
            {TAG_STRIP_BYTES, RAW_LONG, 1, n}};
}
inline std::vector<RawEntry> joined(std::vector<RawEntry> a, const std::vector<RawEntry> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline std::vector<RawEntry> pair_of(Uint32 at, Uint32 n)
{
    return {{TAG_JPEG_AT, RAW_LONG, 1, at}, {TAG_JPEG_BYTES, RAW_LONG, 1, n}};
}
