// libjpeg's decode run on this thread, as a decoder child runs it, with the
// library made to give up partway through as it does on a fatal error: the
// memory of the decode must go with it.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "decoder/jpeg.h"
#include "scale/rgb565.h"
#include "support/fixtures.h"
#include "support/jpegs.h"
#include "support/library_seams.h"

namespace {

// A w x h JPEG of stripes, with an EXIF Orientation tag unless upright.
void write_jpeg(const std::string &path, int w, int h, int orientation)
{
    TestJpeg s;
    s.w = w;
    s.h = h;
    s.orientation = orientation;
    ASSERT_TRUE(write_test_jpeg(path, s, [](int x, int y, JSAMPLE *px) {
        for (int i = 0; i < 3; i++)
            px[i] = JSAMPLE((x * 5 + y * 3) & 0xFF);
    }));
}

// What malloc has handed out and not had back, in its heap and mapped alone.
long long heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

void announce_nothing(size_t) {}

bool decode_file(const std::string &path, std::vector<Uint8> &pixels)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    JpegOut out;
    bool done = decode_jpeg(f, {pixels.data(), pixels.size(), size_t(64) << 20, nullptr, announce_nothing, nullptr}, out);
    fclose(f);
    return done;
}

}  // namespace

// Upright pictures go through one band of rows (where the library does not
// write 5-6-5 itself), turned ones through a second band as well. Twenty
// failed decodes of a 1600 pixels wide picture would leave 2 to 3 MB.
TEST(Jpeg, ADecodeTheLibraryGivesUpLeavesNoMemoryBehind)
{
    std::string dir = make_temp_dir();
    for (int orientation : {1, 6}) {
        std::string path = dir + "stripes.jpg";
        write_jpeg(path, 1600, 64, orientation);
        std::vector<Uint8> pixels(rgb565_pitch(1600) * 64);  // as many bytes either way up
        ASSERT_TRUE(decode_file(path, pixels)) << orientation;
        long long before = heap_in_use();
        for (int i = 0; i < 20; i++) {
            jpeg_reads_until_failure = 1;
            EXPECT_FALSE(decode_file(path, pixels)) << orientation;
            jpeg_reads_until_failure = -1;
        }
        EXPECT_LT(heap_in_use() - before, 64 * 1024) << "orientation " << orientation;
        remove(path.c_str());
    }
    remove(dir.c_str());
}
