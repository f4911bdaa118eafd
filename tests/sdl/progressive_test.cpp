// Progressive JPEGs at 1/8: what shows is libjpeg's own 1/8 decode of the
// file, bit for bit, in memory where libjpeg's own decode would not fit;
// big photos show within the device's memory; damaged files do no harm.
#include <setjmp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "decoder/dcscan.h"
#include "decoder/decoder.h"
#include "decoder/exif.h"
#include "decoder/jpeg.h"
#include "support/fixtures.h"
#include "support/jpegs.h"

namespace {

bool always(int) { return true; }

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ x >> 16;
}

struct Kind {
    const char *name;
    int w, h;
    int y_h = 2, y_v = 2;                 // luma (and K) sampling
    J_COLOR_SPACE stored = JCS_YCbCr;     // JCS_GRAYSCALE, JCS_CMYK or JCS_YCCK too
    int restart_rows = 0, restart_mcus = 0;
    const jpeg_scan_info *script = nullptr;  // the scans, if not libjpeg's default
    int scans = 0;
    int orientation = 1;                  // EXIF
    int noise = 60;                       // of 255, on smooth ramps
};

// DC scans of single components, one with successive approximation and one
// without, AC bands split and refined, DC refinements after the AC.
const jpeg_scan_info OWN_SCRIPT[] = {
    {1, {0}, 0, 0, 0, 1}, {1, {1}, 0, 0, 0, 0}, {1, {2}, 0, 0, 0, 1}, {1, {0}, 1, 5, 0, 2},
    {1, {2}, 1, 63, 0, 1}, {1, {1}, 1, 9, 0, 0}, {1, {1}, 10, 63, 0, 0}, {1, {0}, 6, 63, 0, 2},
    {1, {0}, 0, 0, 1, 0}, {1, {0}, 1, 63, 2, 1}, {1, {2}, 1, 63, 1, 0}, {1, {2}, 0, 0, 1, 0},
    {1, {0}, 1, 63, 1, 0},
};
const int OWN_SCANS = int(sizeof OWN_SCRIPT / sizeof OWN_SCRIPT[0]);
// The chroma's DC in one scan without the luma, on the frame's MCUs.
const jpeg_scan_info CHROMA_DC_SCRIPT[] = {
    {1, {0}, 0, 0, 0, 0}, {2, {1, 2}, 0, 0, 0, 1}, {1, {1}, 1, 63, 0, 0},
    {1, {2}, 1, 63, 0, 0}, {2, {1, 2}, 0, 0, 1, 0}, {1, {0}, 1, 63, 0, 0},
};
const int CHROMA_DC_SCANS = int(sizeof CHROMA_DC_SCRIPT / sizeof CHROMA_DC_SCRIPT[0]);

// A progressive JPEG by libjpeg itself: ramps with noise, so that every
// band of every component has terms to code.
void write_progressive(const std::string &path, const Kind &k)
{
    bool grey = k.stored == JCS_GRAYSCALE, four = k.stored == JCS_CMYK || k.stored == JCS_YCCK;
    TestJpeg s;
    s.w = k.w;
    s.h = k.h;
    s.in = grey ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
    s.stored = k.stored;
    s.quality = 95;
    s.y_h = k.y_h;
    s.y_v = k.y_v;
    s.restart_rows = k.restart_rows;
    s.restart_mcus = k.restart_mcus;
    s.progressive = true;
    s.script = k.script;
    s.scans = k.scans;
    s.orientation = k.orientation;
    int n = grey ? 1 : four ? 4 : 3;
    ASSERT_TRUE(write_test_jpeg(path, s, [&k, n](int x, int y, JSAMPLE *px) {
        uint32_t r = hash(uint32_t(y) * 65536u + uint32_t(x));
        for (int i = 0; i < n; i++) {
            int ramp = i == 0 ? x * 255 / k.w : i == 1 ? y * 255 / k.h : 64 + 32 * i;
            px[i] = JSAMPLE((ramp + int(r >> (8 * i) & 255) * k.noise / 255) & 255);
        }
    }));
}

struct Picture {
    int w = 0, h = 0;
    std::vector<Uint16> px;
};

// libjpeg's own decode of the file at 1/8, in this process, cut to 5-6-5
// (CMYK as printed ink, Adobe's inverted) and turned upright.
Picture libjpeg_eighth(const std::string &path, int orientation)
{
    Picture p;
    auto output = [](J_COLOR_SPACE stored) {
        return stored == JCS_CMYK || stored == JCS_YCCK ? JCS_CMYK : JCS_EXT_RGBX;
    };
    read_test_jpeg(path, output, 8, [&](const jpeg_decompress_struct &c, int y, const JSAMPLE *row) {
        int w = int(c.output_width), h = int(c.output_height);
        bool cmyk = c.out_color_space == JCS_CMYK;
        bool turned = orientation >= 5;
        p.w = turned ? h : w;
        p.h = turned ? w : h;
        p.px.resize(size_t(w) * h);
        for (int x = 0; x < w; x++) {
            unsigned v[4];
            for (int i = 0; i < 4; i++)
                v[i] = row[size_t(x) * 4 + i];
            if (cmyk) {
                if (!c.saw_Adobe_marker)
                    for (unsigned &e : v)
                        e = 255 - e;
                for (int i = 0; i < 3; i++)
                    v[i] = (v[i] * v[3] + 127) / 255;
            }
            auto [ux, uy] = orient_point(orientation, w, h, x, y);
            p.px[size_t(uy) * p.w + ux] = Uint16((v[0] >> 3) << 11 | (v[1] >> 2) << 5 | v[2] >> 3);
        }
    });
    return p;
}

struct Quiet {
    jpeg_error_mgr mgr;
    jmp_buf back;
};

void quiet_exit(j_common_ptr c)
{
    longjmp(reinterpret_cast<Quiet *>(c->err)->back, 1);
}

void no_message(j_common_ptr) {}

// The small path on its own, in this process: the file at 1/8 as RGB, or
// none where it fails. A picture comes back whole or not at all.
bool small_path_decode(const std::vector<unsigned char> &bytes, std::vector<JSAMPLE> &rgb)
{
    FILE *f = fmemopen(const_cast<unsigned char *>(bytes.data()), bytes.size(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct c;
    Quiet err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = quiet_exit;
    err.mgr.output_message = no_message;
    rgb.clear();
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&c);
        fclose(f);
        rgb.clear();
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_RGB;
    c.scale_num = 1;
    c.scale_denom = 8;
    jpeg_calc_output_dimensions(&c);
    bool done = dcscan_bytes(c) && dcscan_take_over(c, f);
    if (done) {
        jpeg_start_decompress(&c);
        rgb.resize(size_t(c.output_width) * c.output_height * 3);
        while (c.output_scanline < c.output_height) {
            JSAMPROW r = rgb.data() + size_t(c.output_scanline) * c.output_width * 3;
            if (!jpeg_read_scanlines(&c, &r, 1))
                break;
        }
        done = c.output_scanline == c.output_height;
        jpeg_finish_decompress(&c);
    }
    jpeg_destroy_decompress(&c);
    fclose(f);
    return done;
}

class Progressive : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        saved_limit = memory_limit;
        saved_budget = picture_budget;
    }
    void TearDown() override
    {
        memory_limit = saved_limit;
        picture_budget = saved_budget;
        SDL_Quit();
    }
    // The memory GLINTBOX_MEMORY_MB=mb gives, as decoder_init sets it.
    static void device_memory(int mb)
    {
        memory_limit = size_t(mb) << 20;
        picture_budget = memory_limit - (size_t(12) << 20);
    }
    // The viewer's contained decode against libjpeg's own at 1/8.
    void expect_libjpeg_eighth(const std::string &path, const Kind &k)
    {
        Decoded d = decode_picture({path.c_str(), true, picture_budget, 1, always});
        ASSERT_NE(d.surface, nullptr) << k.name;
        EXPECT_EQ(d.size.shift, 3) << k.name;
        Picture want = libjpeg_eighth(path, k.orientation);
        ASSERT_EQ(d.surface->w, want.w) << k.name;
        ASSERT_EQ(d.surface->h, want.h) << k.name;
        bool turned = k.orientation >= 5;
        EXPECT_EQ(d.size.w, turned ? k.h : k.w) << k.name;
        int off = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < want.h; y++) {
            const Uint16 *row = reinterpret_cast<const Uint16 *>(static_cast<const Uint8 *>(d.surface->pixels) +
                                                                 size_t(y) * d.surface->pitch);
            for (int x = 0; x < want.w; x++)
                if (row[x] != want.px[size_t(y) * want.w + x] && off++ == 0) {
                    first_x = x;
                    first_y = y;
                }
        }
        EXPECT_EQ(off, 0) << k.name << ": first at " << first_x << "," << first_y;
        release_picture(d.surface);
    }

    ScratchDir scratch;  // pictures of up to 16 MB, removed after
    const std::string &dir = scratch.path;
    size_t saved_limit, saved_budget;
};

}  // namespace

TEST_F(Progressive, ShowsLibjpegsOwnEighthWhereItsOwnDecodeWouldNotFit)
{
    // 1999x1501: libjpeg keeps 9 MB of coefficients for 4:2:0 and more for
    // the rest, at any scale; 6 MB holds the picture at 1/8 only this way.
    const Kind kinds[] = {
        {"4:2:0", 1999, 1501},
        {"4:2:2", 1999, 1501, 2, 1},
        {"4:4:4", 1999, 1501, 1, 1},
        {"grey", 1999, 1501, 1, 1, JCS_GRAYSCALE},
        {"grey sampled 2x2", 1999, 1501, 2, 2, JCS_GRAYSCALE},
        {"restart every MCU row", 1999, 1501, 2, 2, JCS_YCbCr, 1},
        {"restart every 7 MCUs", 1999, 1501, 2, 1, JCS_YCbCr, 0, 7},
        {"DC scans of one component", 1999, 1501, 2, 2, JCS_YCbCr, 0, 0, OWN_SCRIPT, OWN_SCANS},
        {"DC scans of one component, restarts", 1993, 1499, 1, 1, JCS_YCbCr, 0, 5, OWN_SCRIPT, OWN_SCANS},
        {"chroma's DC interleaved alone, restarts", 1999, 1501, 2, 2, JCS_YCbCr, 0, 3, CHROMA_DC_SCRIPT,
         CHROMA_DC_SCANS},
        {"CMYK", 1999, 1501, 1, 1, JCS_CMYK},
        {"YCCK, K sampled as luma", 1999, 1501, 2, 2, JCS_YCCK},
        {"turned a quarter (EXIF 6)", 1999, 1501, 2, 2, JCS_YCbCr, 0, 0, nullptr, 0, 6},
        {"mirrored (EXIF 2)", 1999, 1501, 2, 1, JCS_YCbCr, 0, 0, nullptr, 0, 2},
    };
    for (const Kind &k : kinds) {
        std::string path = dir + "p.jpg";
        write_progressive(path, k);
        picture_budget = size_t(6) << 20;
        expect_libjpeg_eighth(path, k);
    }
}

TEST_F(Progressive, BigPhotosShowWithinTheDevicesMemory)
{
    // libjpeg alone needs 72 MB for the first, 54 MB for the second and
    // 36 MB for the third, whatever the scale.
    struct Case {
        Kind kind;
        int memory_mb;
        long min_file_bytes;
    } cases[] = {
        {{"6000x4000", 6000, 4000}, 64, 0},
        {{"16 MB, 5640x3172", 5640, 3172, 2, 2, JCS_YCbCr, 0, 0, nullptr, 0, 1, 120}, 64, 15L << 20},
        {{"4000x3000", 4000, 3000}, 32, 0},
    };
    for (const Case &c : cases) {
        std::string path = dir + "big.jpg";
        write_progressive(path, c.kind);
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        fseek(f, 0, SEEK_END);
        long size = ftell(f);
        fclose(f);
        EXPECT_GE(size, c.min_file_bytes) << c.kind.name;
        device_memory(c.memory_mb);
        expect_libjpeg_eighth(path, c.kind);
    }
}

TEST_F(Progressive, DamagedFilesFailOrDecodeAsFarAsTheyGo)
{
    const Kind kinds[] = {
        {"4:2:0, restarts", 331, 247, 2, 2, JCS_YCbCr, 0, 3},
        {"4:4:4, own scans", 133, 91, 1, 1, JCS_YCbCr, 0, 0, OWN_SCRIPT, OWN_SCANS},
    };
    for (const Kind &k : kinds) {
        write_progressive(dir + "p.jpg", k);
        std::vector<unsigned char> file = read_file(dir + "p.jpg"), cut;
        std::vector<JSAMPLE> whole, got;
        ASSERT_TRUE(small_path_decode(file, whole)) << k.name;
        // The last scan of 4:2:0 refines luma's AC, which 1/8 never reads:
        // cut anywhere in it, the picture is the same.
        size_t last_scan = 0;
        for (size_t i = 0; i + 1 < file.size(); i++)
            if (file[i] == 0xFF && file[i + 1] == 0xDA)
                last_scan = i;
        for (size_t n = 0; n <= file.size(); n += 1 + file.size() / 97) {
            cut.assign(file.begin(), file.begin() + ptrdiff_t(n));
            bool done = small_path_decode(cut, got);
            if (k.restart_mcus && n > last_scan + 20) {
                EXPECT_TRUE(done && got == whole) << k.name << " cut at " << n;
            }
        }
        // A frame naming a quantisation table past the four: libjpeg
        // reads the header and finds out only at the first scan.
        std::vector<unsigned char> bad_table = file;
        for (size_t i = 0; i + 12 < bad_table.size(); i++)
            if (bad_table[i] == 0xFF && bad_table[i + 1] == 0xC2) {
                bad_table[i + 12] = 0xC2;
                break;
            }
        EXPECT_FALSE(small_path_decode(bad_table, got)) << k.name;
        uint32_t r = 1;
        for (int i = 0; i < 400; i++) {
            std::vector<unsigned char> bad = file;
            for (int j = 0; j < 1 + i % 4; j++) {
                r = hash(r + uint32_t(i));
                size_t at = 2 + r % (bad.size() - 2);
                bad[at] = i % 3 ? Uint8(r >> 8) : 0xFF;
            }
            small_path_decode(bad, got);
        }
    }
}
