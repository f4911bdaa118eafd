// Sizes read from pictures' headers, for the memory budget: the bytes of
// the surface SDL_image would make, or 0 where the header does not say.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/headers.h"

namespace {

using Bytes = std::vector<unsigned char>;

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
