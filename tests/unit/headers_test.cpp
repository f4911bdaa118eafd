// Sizes read from pictures' headers, for the memory budget: the bytes of
// the surface SDL_image would make, or 0 where the header does not say.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/headers.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put_le(Bytes &b, unsigned long v, int n)
{
    for (int i = 0; i < n; i++)
        b.push_back((unsigned char)(v >> (8 * i)));
}

Bytes riff(const char *fourcc, const Bytes &payload)
{
    Bytes b = {'R', 'I', 'F', 'F'};
    put_le(b, 4 + 8 + payload.size(), 4);
    b.insert(b.end(), {'W', 'E', 'B', 'P'});
    b.insert(b.end(), fourcc, fourcc + 4);
    put_le(b, payload.size(), 4);
    b.insert(b.end(), payload.begin(), payload.end());
    b.resize(b.size() + 16);  // the frame's data would follow
    return b;
}

Bytes vp8(unsigned w, unsigned h, unsigned char start = 0x9D)
{
    Bytes p = {0x30, 0x05, 0x00, start, 0x01, 0x2A};
    put_le(p, w, 2);
    put_le(p, h, 2);
    return riff("VP8 ", p);
}

Bytes vp8l(unsigned w, unsigned h, bool alpha, unsigned char signature = 0x2F)
{
    Bytes p = {signature};
    put_le(p, (w - 1) | (h - 1) << 14 | unsigned(alpha) << 28, 4);
    return riff("VP8L", p);
}

Bytes vp8x(unsigned long w, unsigned long h)
{
    Bytes p = {0x10, 0, 0, 0};
    put_le(p, w - 1, 3);
    put_le(p, h - 1, 3);
    return riff("VP8X", p);
}

uint64_t bytes_of(const Bytes &b, const char *name)
{
    FILE *f = fmemopen(const_cast<unsigned char *>(b.data()), b.size(), "rb");
    if (!f)
        return uint64_t(-1);
    uint64_t n = decoded_bytes_from_header(f, name);
    long at = ftell(f);
    fclose(f);
    return at == 0 ? n : uint64_t(-1);  // left where it was
}

}  // namespace

TEST(Headers, WebpSizesComeFromTheFirstChunk)
{
    Bytes short_one = vp8(37, 23);
    short_one.resize(29);
    Bytes avi = vp8(37, 23);
    avi[8] = 'A';
    struct Case {
        const char *what;
        Bytes header;
        uint64_t bytes;
    } cases[] = {
        {"lossy: RGB, rows padded to 4 bytes", vp8(37, 23), 112 * 23},
        {"lossy: the scale bits are no part of the size", vp8(37 | 3 << 14, 23 | 1 << 14), 112 * 23},
        {"lossy, the largest", vp8(16383, 16383), size_t(49152) * 16383},
        {"lossy without its start code", vp8(37, 23, 0x9C), 0},
        {"lossless, opaque", vp8l(100, 50, false), 300 * 50},
        {"lossless with alpha", vp8l(100, 50, true), 400 * 50},
        {"lossless, the largest", vp8l(16384, 16384, true), size_t(65536) * 16384},
        {"lossless without its signature", vp8l(100, 50, false, 0x2E), 0},
        {"extended: the canvas, 4 bytes a pixel", vp8x(1000, 2000), 4000 * 2000},
        {"extended, past any surface", vp8x(1ul << 24, 1), 0},
        {"cut inside the chunk header", short_one, 0},
        {"a RIFF of another kind", avi, 0},
        {"a chunk that is no frame", riff("ALPH", Bytes(10)), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bytes_of(c.header, "a.webp"), c.bytes) << c.what;
    EXPECT_EQ(bytes_of(vp8(37, 23), "a.WEBP"), uint64_t(112 * 23)) << "the extension in any case";
}

TEST(Headers, ATgaHeaderSdlImageWouldRefuseSaysNothing)
{
    Bytes tga(18);
    tga[2] = 2;    // uncompressed true colour
    tga[12] = 10;  // 10 x 3
    tga[14] = 3;
    tga[16] = 24;
    EXPECT_EQ(bytes_of(tga, "a.tga"), uint64_t(32 * 3));
    std::string text = "not a picture at all\n";
    EXPECT_EQ(bytes_of(Bytes(text.begin(), text.end()), "a.tga"), 0u);
    for (int type : {0, 4, 12}) {
        Bytes t = tga;
        t[2] = (unsigned char)type;
        EXPECT_EQ(bytes_of(t, "a.tga"), 0u) << "type " << type;
    }
    Bytes odd_bits = tga;
    odd_bits[16] = 12;
    EXPECT_EQ(bytes_of(odd_bits, "a.tga"), 0u);
}
