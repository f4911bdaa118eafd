// What the EXIF reader takes from an APP1 block: the orientation and where
// the thumbnail is, in either byte order, and nothing from a directory, an
// entry or a range that does not lie whole within the block. Each block is
// read twice: copied to memory of exactly its size (a read past it is one
// past the allocation, for AddressSanitizer), and in place with the bytes
// that would make a read past it look right following it.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/exif.h"

namespace {

using Bytes = std::vector<Uint8>;

constexpr unsigned ORIENTATION = 0x0112, THUMB_AT = 0x0201, THUMB_BYTES = 0x0202, MAKE = 0x010F;
constexpr unsigned SHORT = 3, LONG = 4;

struct Entry {
    unsigned tag, type;
    Uint32 value;
};

// An APP1 block being made: "Exif\0\0" and the TIFF data, each value put at
// its offset in the TIFF data.
struct Block {
    bool big;
    Bytes b;
    Block(bool big_endian, Uint32 ifd0) : big(big_endian), b{'E', 'x', 'i', 'f', 0, 0}
    {
        b.push_back(big ? 'M' : 'I');
        b.push_back(big ? 'M' : 'I');
        u16(2, 42);
        u32(4, ifd0);
    }
    void u16(size_t at, unsigned v)
    {
        if (b.size() < 6 + at + 2)
            b.resize(6 + at + 2);
        b[6 + at + (big ? 0 : 1)] = Uint8(v >> 8);
        b[6 + at + (big ? 1 : 0)] = Uint8(v);
    }
    void u32(size_t at, Uint32 v)
    {
        u16(at + (big ? 0 : 2), v >> 16);
        u16(at + (big ? 2 : 0), v & 0xFFFF);
    }
    // A directory at `at` with its link to the next; where it ends.
    size_t ifd(size_t at, std::vector<Entry> entries, Uint32 next)
    {
        u16(at, unsigned(entries.size()));
        size_t e = at + 2;
        for (const Entry &x : entries) {
            u16(e, x.tag);
            u16(e + 2, x.type);
            u32(e + 4, 1);
            if (x.type == SHORT)
                u16(e + 8, x.value);  // the rest of the field stays 0
            else
                u32(e + 8, x.value);
            e += 12;
        }
        u32(e, next);
        return e + 4;
    }
    // n bytes of thumbnail at `at`; where they end.
    size_t data(size_t at, size_t n)
    {
        if (b.size() < 6 + at + n)
            b.resize(6 + at + n);
        for (size_t i = 0; i < n; i++)
            b[6 + at + i] = Uint8(0xD8 + i);
        return at + n;
    }
};

// A camera's layout: IFD0 with the orientation, IFD1 after it pointing at
// the thumbnail, which ends the block.
constexpr size_t IFD1 = 26, THUMB = 56, THUMB_N = 40;
Block camera(bool big, unsigned orientation = 6, Entry at = {THUMB_AT, LONG, THUMB}, Entry n = {THUMB_BYTES, LONG, THUMB_N})
{
    Block k(big, 8);
    k.ifd(8, {{ORIENTATION, SHORT, orientation}}, IFD1);
    k.ifd(IFD1, {at, n}, 0);
    k.data(THUMB, THUMB_N);
    return k;
}

Block camera_as_is(bool big)
{
    return camera(big);
}

// A value put over the block as made: 2 or 4 bytes, none if width is 0.
struct Patch {
    size_t at;
    int width;
    Uint32 value;
};

// What a block says, read from its first n bytes (all of them when n is
// past its end), both ways.
struct Said {
    int orientation;
    bool thumbnail;
    size_t at, n;
};

Said read_block(const Uint8 *d, size_t n)
{
    Said s = {exif_orientation(d, n), false, 0, 0};
    s.thumbnail = exif_thumbnail(d, n, &s.at, &s.n);
    if (s.thumbnail) {
        EXPECT_LE(s.at, n);
        EXPECT_LE(s.n, n - s.at) << "a thumbnail beyond the block";
    }
    return s;
}

// The first n bytes of b, read both ways, say what is wanted.
void expect_reads(const Bytes &b, size_t n, const Said &want, const std::string &what)
{
    const Bytes exact(b.begin(), b.begin() + ptrdiff_t(n));
    for (const Uint8 *d : {exact.data(), b.data()}) {
        const char *how = d == b.data() ? " (in place)" : " (alone)";
        Said s = read_block(d, n);
        EXPECT_EQ(s.orientation, want.orientation) << what << how;
        EXPECT_EQ(s.thumbnail, want.thumbnail) << what << how;
        if (want.thumbnail && s.thumbnail) {
            EXPECT_EQ(s.at, want.at) << what << how;
            EXPECT_EQ(s.n, want.n) << what << how;
        }
    }
}

}  // namespace

// Orientations 1 to 8 as a SHORT, in IFD0 after another tag; any other
// value or type is upright.
TEST(Exif, TheOrientationIsASHORTFrom1To8InEitherByteOrder)
{
    for (bool big : {false, true})
        for (unsigned v = 0; v <= 9; v++) {
            Block k(big, 8);
            k.ifd(8, {{MAKE, LONG, 0x1234}, {ORIENTATION, SHORT, v}}, 0);
            int want = v >= 1 && v <= 8 ? int(v) : 1;
            expect_reads(k.b, k.b.size(), {want, false, 0, 0}, (big ? "MM " : "II ") + std::to_string(v));
        }
    for (bool big : {false, true}) {
        Block k(big, 8);
        k.ifd(8, {{ORIENTATION, LONG, 6}}, 0);
        expect_reads(k.b, k.b.size(), {1, false, 0, 0}, big ? "MM LONG" : "II LONG");
    }
}

// A directory cut short still gives the orientation from entries that are
// whole; none from one that ends a byte past the block.
TEST(Exif, TheOrientationOnlyFromAnEntryWhollyInTheBlock)
{
    for (bool big : {false, true}) {
        Block k(big, 8);
        size_t end = k.ifd(8, {{MAKE, LONG, 0}, {ORIENTATION, SHORT, 8}}, 0) - 4;  // the entry's end
        std::string order = big ? "MM: " : "II: ";
        expect_reads(k.b, 6 + end, {8, false, 0, 0}, order + "the entry ending at the block's end");
        expect_reads(k.b, 6 + end - 1, {1, false, 0, 0}, order + "the entry a byte past it");

        Block many(big, 8);
        many.ifd(8, {{ORIENTATION, SHORT, 3}}, 0);
        many.u16(8, 0xFFFF);  // entries beyond the block
        expect_reads(many.b, many.b.size(), {3, false, 0, 0}, order + "a count of 65535");
    }
}

// IFD1's JPEGInterchangeFormat and its length, as LONGs or SHORTs; every
// directory, link and the range itself within the block, the range past the
// TIFF header and at least 4 bytes. At is counted from the block's start.
// The orientation is read from IFD0 whatever becomes of the thumbnail.
TEST(Exif, TheThumbnailIsWhereIfd1SaysWhollyInTheBlock)
{
    // IFD1 and the thumbnail first, IFD0 last: its link ends the block.
    auto ifd0_last = [](bool big) {
        Block k(big, 8 + 30 + THUMB_N);
        k.ifd(8, {{THUMB_AT, LONG, 38}, {THUMB_BYTES, LONG, THUMB_N}}, 0);
        k.data(38, THUMB_N);
        k.ifd(38 + THUMB_N, {{ORIENTATION, SHORT, 6}}, 8);
        return k;
    };
    // The thumbnail before IFD1, which ends the block.
    auto ifd1_last = [](bool big) {
        Block k(big, 8);
        k.ifd(8, {{ORIENTATION, SHORT, 6}}, 26 + THUMB_N);
        k.data(26, THUMB_N);
        k.ifd(26 + THUMB_N, {{THUMB_AT, LONG, 26}, {THUMB_BYTES, LONG, THUMB_N}}, 0);
        return k;
    };
    struct Case {
        const char *what;
        Block (*make)(bool big);
        Patch patch;
        size_t short_by;  // bytes cut off the block's end
        int orientation;
        bool found;
        size_t at, n;
    } cases[] = {
        {"a camera's, ending the block", camera_as_is, {}, 0, 6, true, 6 + THUMB, THUMB_N},
        {"a byte past the block", camera_as_is, {}, 1, 6, false, 0, 0},
        {"as SHORTs",
         [](bool big) { return camera(big, 1, {THUMB_AT, SHORT, THUMB}, {THUMB_BYTES, SHORT, THUMB_N}); },
         {}, 0, 1, true, 6 + THUMB, THUMB_N},
        {"4 bytes", [](bool big) { return camera(big, 1, {THUMB_AT, LONG, THUMB + 36}, {THUMB_BYTES, LONG, 4}); },
         {}, 0, 1, true, 6 + THUMB + 36, 4},
        {"3 bytes", [](bool big) { return camera(big, 1, {THUMB_AT, LONG, THUMB + 37}, {THUMB_BYTES, LONG, 3}); },
         {}, 0, 1, false, 0, 0},
        {"a byte after the block's end",
         [](bool big) { return camera(big, 1, {THUMB_AT, LONG, THUMB + THUMB_N + 1}, {THUMB_BYTES, LONG, 4}); },
         {}, 0, 1, false, 0, 0},
        {"in the TIFF header", [](bool big) { return camera(big, 1, {THUMB_AT, LONG, 4}, {THUMB_BYTES, LONG, 4}); },
         {}, 0, 1, false, 0, 0},
        {"no length", [](bool big) { return camera(big, 1, {THUMB_AT, LONG, THUMB}, {MAKE, LONG, THUMB_N}); },
         {}, 0, 1, false, 0, 0},
        {"no IFD1",
         [](bool big) {
             Block k(big, 8);
             k.ifd(8, {{ORIENTATION, SHORT, 6}}, 0);
             k.data(26, THUMB_N);
             return k;
         },
         {}, 0, 6, false, 0, 0},
        {"IFD0's link ending the block", ifd0_last, {}, 0, 6, true, 6 + 38, THUMB_N},
        {"IFD0's link a byte past the block", ifd0_last, {}, 1, 6, false, 0, 0},
        {"IFD1 ending the block", ifd1_last, {}, 0, 6, true, 6 + 26, THUMB_N},
        {"IFD1 a byte past the block", ifd1_last, {}, 1, 6, false, 0, 0},
        {"IFD0 at the block's last byte", camera_as_is, {4, 4, THUMB + THUMB_N - 1}, 0, 1, false, 0, 0},
        {"IFD0's count 65535", camera_as_is, {8, 2, 0xFFFF}, 0, 6, false, 0, 0},
        {"IFD1's count 65535", camera_as_is, {IFD1, 2, 0xFFFF}, 0, 6, false, 0, 0},
        // Offsets and ends that come back into the block on 32 bits.
        {"IFD1 just below 4 GB", camera_as_is, {22, 4, 0xFFFFFFF8}, 0, 6, false, 0, 0},
        {"the thumbnail just below 4 GB",
         [](bool big) { return camera(big, 1, {THUMB_AT, LONG, 0xFFFFFFF0}, {THUMB_BYTES, LONG, 0x20 + THUMB}); },
         {}, 0, 1, false, 0, 0},
        {"a length of 4 GB less 1",
         [](bool big) { return camera(big, 1, {THUMB_AT, LONG, THUMB}, {THUMB_BYTES, LONG, 0xFFFFFFFF}); },
         {}, 0, 1, false, 0, 0},
        // A loop of links: only IFD0's is followed.
        {"IFD0 linking to itself", camera_as_is, {22, 4, 8}, 0, 6, false, 0, 0},
        {"IFD1 linking back to IFD0", camera_as_is, {IFD1 + 26, 4, 8}, 0, 6, true, 6 + THUMB, THUMB_N},
    };
    for (const Case &c : cases)
        for (bool big : {false, true}) {
            Block k = c.make(big);
            if (c.patch.width == 2)
                k.u16(c.patch.at, c.patch.value);
            else if (c.patch.width == 4)
                k.u32(c.patch.at, c.patch.value);
            expect_reads(k.b, k.b.size() - c.short_by, {c.orientation, c.found, c.at, c.n},
                         std::string(c.what) + (big ? " (MM)" : " (II)"));
        }
}

// Not an EXIF block: no thumbnail, upright.
TEST(Exif, ABlockThatIsNoneSaysNothing)
{
    struct Case {
        const char *what;
        size_t at;          // in the block
        const char *bytes;  // put there
        size_t n;           // the block's length; 0: all of it
    } cases[] = {
        {"as made", 0, "", 0},
        {"no Exif name", 3, "F", 0},
        {"a mixed byte order", 7, "M", 0},
        {"43 for 42", 8, "\x2B", 0},
        {"IFD0 in the header", 10, "\x04", 0},
        {"IFD0 at 4 GB less 1", 10, "\xFF\xFF\xFF\xFF", 0},
        {"the header only", 0, "", 14},
        {"13 bytes", 0, "", 13},
    };
    for (const Case &c : cases) {
        Block k = camera(false, 6);
        memcpy(&k.b[c.at], c.bytes, strlen(c.bytes));
        bool made = !strcmp(c.what, "as made");
        expect_reads(k.b, c.n ? c.n : k.b.size(), {made ? 6 : 1, made, 6 + THUMB, THUMB_N}, c.what);
    }
}
