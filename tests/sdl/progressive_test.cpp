// Progressive JPEGs at 1/8: what shows is libjpeg's own 1/8 decode of the
// file (without the smoothing it gives blocks whose terms are missing), bit
// for bit, in memory where libjpeg's own decode would not fit; big photos
// show within the device's memory; damaged and cut files read as libjpeg
// reads them; too many scans are damage.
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

// Who decodes a file at 1/8 in this process: the small path, or libjpeg
// itself without the smoothing it gives blocks whose AC terms are missing
// (the small path has none).
enum class Reader { small_path, libjpeg_unsmoothed };

// The file at 1/8 (or 1/denom) as RGB (CMYK as such), or none where it fails. A picture
// comes back whole or not at all.
bool decode_eighth(const std::vector<unsigned char> &bytes, std::vector<JSAMPLE> &rgb, Reader reader,
                   unsigned denom = 8)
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
    bool four = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = four ? JCS_CMYK : JCS_RGB;
    c.scale_num = 1;
    c.scale_denom = denom;
    c.do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(&c);
    bool done = reader == Reader::libjpeg_unsmoothed || (dcscan_bytes(c) && dcscan_take_over(c, f, 0));
    if (done) {
        jpeg_start_decompress(&c);
        size_t row = size_t(c.output_width) * c.output_components;
        rgb.resize(row * c.output_height);
        while (c.output_scanline < c.output_height) {
            JSAMPROW r = rgb.data() + c.output_scanline * row;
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

bool small_path_decode(const std::vector<unsigned char> &bytes, std::vector<JSAMPLE> &rgb)
{
    return decode_eighth(bytes, rgb, Reader::small_path);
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
        const size_t reserve = size_t(12) << 20;
        picture_budget = memory_limit > 2 * reserve ? memory_limit - reserve : memory_limit / 2;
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
    // 36 MB for the third, whatever the scale. The first's chroma, scaled
    // by 2x2 IDCTs, is held at the 25 terms those read: the first shows
    // with 16 MB for pictures and decodes, the third with 8.
    struct Case {
        Kind kind;
        int memory_mb;
        long min_file_bytes;
    } cases[] = {
        {{"6000x4000", 6000, 4000}, 28, 0},
        {{"16 MB, 5640x3172", 5640, 3172, 2, 2, JCS_YCbCr, 0, 0, nullptr, 0, 1, 120}, 64, 15L << 20},
        {{"4000x3000", 4000, 3000}, 16, 0},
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

TEST_F(Progressive, DamagedOrCutFilesDecodeAsLibjpegDoes)
{
    // Odd counts of blocks, so that MCUs hang over the right and the bottom.
    const Kind kinds[] = {
        {"4:2:0, restarts", 331, 247, 2, 2, JCS_YCbCr, 0, 3},
        {"4:2:0", 343, 231},
        {"4:4:4, own scans", 133, 91, 1, 1, JCS_YCbCr, 0, 0, OWN_SCRIPT, OWN_SCANS},
        {"4:2:0, own scans", 133, 91, 2, 2, JCS_YCbCr, 0, 0, OWN_SCRIPT, OWN_SCANS},
    };
    for (const Kind &k : kinds) {
        // The small path at 1/4 takes 4:2:0 alone.
        bool quarter = k.y_h == 2 && k.y_v == 2;
        write_progressive(dir + "p.jpg", k);
        std::vector<unsigned char> file = read_file(dir + "p.jpg"), cut;
        std::vector<JSAMPLE> got, want;
        // Cut anywhere: in a segment, a scan's header, an MCU.
        for (size_t n = 0; n <= file.size(); n += 1 + file.size() / 397) {
            cut.assign(file.begin(), file.begin() + ptrdiff_t(n));
            bool done = decode_eighth(cut, got, Reader::small_path);
            EXPECT_EQ(done, decode_eighth(cut, want, Reader::libjpeg_unsmoothed)) << k.name << " cut at " << n;
            EXPECT_TRUE(got == want) << k.name << " cut at " << n;
            // At 1/4, from the blocks' first terms, as far as libjpeg goes.
            EXPECT_EQ(decode_eighth(cut, got, Reader::small_path, 4), quarter && done)
                << k.name << " at 1/4 cut at " << n;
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
        // Bytes changed anywhere, markers made in the data among them:
        // restarts out of place, tables and scan headers broken.
        uint32_t r = 1;
        for (int i = 0; i < 1000; i++) {
            std::vector<unsigned char> bad = file;
            for (int j = 0; j < 1 + i % 4; j++) {
                r = hash(r + uint32_t(i));
                size_t at = 2 + r % (bad.size() - 2);
                bad[at] = i % 3 ? Uint8(r >> 8) : 0xFF;
            }
            bool done = decode_eighth(bad, got, Reader::small_path);
            EXPECT_EQ(done, decode_eighth(bad, want, Reader::libjpeg_unsmoothed)) << k.name << " damage " << i;
            EXPECT_TRUE(got == want) << k.name << " damage " << i;
            EXPECT_EQ(decode_eighth(bad, got, Reader::small_path, 4), quarter && done)
                << k.name << " at 1/4, damage " << i;
        }
    }
}

namespace {

// Where the n-th (from 1) scan's header starts.
size_t scan_at(const std::vector<unsigned char> &file, int n)
{
    for (size_t i = 0; i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] == 0xDA && --n == 0)
            return i;
    return file.size();
}

std::vector<unsigned char> inserted(std::vector<unsigned char> file, size_t at, std::vector<unsigned char> bytes)
{
    file.insert(file.begin() + ptrdiff_t(at), bytes.begin(), bytes.end());
    return file;
}

// A segment: its marker, then its length and body.
std::vector<unsigned char> segment(unsigned char marker, const std::vector<unsigned char> &body)
{
    std::vector<unsigned char> s = {0xFF, marker, Uint8((body.size() + 2) >> 8), Uint8(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// A Huffman table of count values (255 to 510), of codes 15 and 16 bits long.
std::vector<unsigned char> huffman_table(int which, int count)
{
    std::vector<unsigned char> body(17, 0);
    body[0] = Uint8(which);
    body[15] = Uint8(count - 255);
    body[16] = 255;
    body.resize(17 + size_t(count), 0x01);
    return body;
}

}  // namespace

TEST_F(Progressive, DamageReadAsLibjpegReadsIt)
{
    write_progressive(dir + "p.jpg", {"4:2:0", 343, 231});
    const std::vector<unsigned char> file = read_file(dir + "p.jpg");
    const size_t first_data = scan_at(file, 1) + 2 + 12, second = scan_at(file, 2);
    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        // Sixteen 1s are no code: libjpeg reads a 17th bit before it gives up.
        {"no such Huffman code", inserted(file, first_data, {0xFF, 0x00, 0xFF, 0x00})},
        // libjpeg reads the MCU the data end in to its end, with zeros.
        {"data ending within an MCU", {file.begin(), file.begin() + ptrdiff_t((first_data + second) / 2)}},
        {"a TEM marker, which has no length", inserted(file, second, {0xFF, 0x01})},
    };
    for (const Case &c : cases) {
        std::vector<JSAMPLE> got, want;
        ASSERT_TRUE(decode_eighth(c.bytes, want, Reader::libjpeg_unsmoothed)) << c.name;
        EXPECT_TRUE(decode_eighth(c.bytes, got, Reader::small_path)) << c.name;
        EXPECT_TRUE(got == want) << c.name;
    }
}

TEST_F(Progressive, ScanHeadersPastTheFirstAreCheckedAsLibjpegChecksThem)
{
    write_progressive(dir + "p.jpg", {"4:2:0", 343, 231});
    const std::vector<unsigned char> ycc = read_file(dir + "p.jpg");
    write_progressive(dir + "p.jpg", {"CMYK", 131, 97, 1, 1, JCS_CMYK});
    const std::vector<unsigned char> cmyk = read_file(dir + "p.jpg");
    // Each inserted before the second scan: out of bounds, and the same in
    // bounds, which both read.
    struct Case {
        const char *name;
        const std::vector<unsigned char> &file;
        std::vector<unsigned char> bad, good;
    } cases[] = {
        {"AC table number 4", ycc, segment(0xDA, {1, 1, 0x04, 1, 5, 0}), segment(0xDA, {1, 1, 0x00, 1, 5, 0})},
        {"DC table number 4", ycc, segment(0xDA, {1, 2, 0x40, 0, 0, 0}), segment(0xDA, {1, 2, 0x10, 0, 0, 0})},
        {"257 Huffman values", ycc, segment(0xC4, huffman_table(0x13, 257)), segment(0xC4, huffman_table(0x13, 256))},
        {"5 components", cmyk, segment(0xDA, {5, 'C', 0, 'M', 0, 'Y', 0, 'K', 0, 'C', 0, 0, 0, 0}),
         segment(0xDA, {4, 'C', 0, 'M', 0, 'Y', 0, 'K', 0, 0, 0, 0})},
        {"spectral end 64", ycc, segment(0xDA, {1, 1, 0, 1, 64, 0}), segment(0xDA, {1, 1, 0, 1, 63, 0})},
    };
    std::vector<JSAMPLE> rgb;
    for (const Case &c : cases) {
        const size_t second = scan_at(c.file, 2);
        std::vector<unsigned char> bad = inserted(c.file, second, c.bad), good = inserted(c.file, second, c.good);
        EXPECT_FALSE(decode_eighth(bad, rgb, Reader::libjpeg_unsmoothed)) << c.name;
        EXPECT_FALSE(decode_eighth(bad, rgb, Reader::small_path)) << c.name;
        EXPECT_TRUE(decode_eighth(good, rgb, Reader::libjpeg_unsmoothed)) << c.name;
        EXPECT_TRUE(decode_eighth(good, rgb, Reader::small_path)) << c.name;
    }
}

TEST_F(Progressive, WithoutTheirACTermsShowLibjpegsEighthUnsmoothed)
{
    // libjpeg smooths blocks whose AC terms it has not got; at 1/8, where a
    // pixel is a block's mean, the small path shows the means as they are.
    const jpeg_scan_info dc_only[] = {{3, {0, 1, 2}, 0, 0, 0, 0}};
    const jpeg_scan_info dc_in_part[] = {{3, {0, 1, 2}, 0, 0, 0, 1}, {1, {1}, 1, 63, 0, 0}};
    const Kind kinds[] = {
        {"DC alone", 343, 231, 2, 2, JCS_YCbCr, 0, 0, dc_only, 1},
        {"DC without its last bit, one chroma's AC", 343, 231, 2, 2, JCS_YCbCr, 0, 0, dc_in_part, 2},
    };
    for (const Kind &k : kinds) {
        write_progressive(dir + "p.jpg", k);
        std::vector<unsigned char> file = read_file(dir + "p.jpg");
        std::vector<JSAMPLE> got, want, smoothed;
        ASSERT_TRUE(decode_eighth(file, want, Reader::libjpeg_unsmoothed)) << k.name;
        EXPECT_TRUE(decode_eighth(file, got, Reader::small_path)) << k.name;
        EXPECT_TRUE(got == want) << k.name;
        read_test_jpeg(dir + "p.jpg", [](J_COLOR_SPACE) { return JCS_RGB; }, 8,
                       [&](const jpeg_decompress_struct &c, int, const JSAMPLE *row) {
                           smoothed.insert(smoothed.end(), row, row + c.output_width * 3);
                       });
        EXPECT_FALSE(smoothed == want) << k.name << ": libjpeg smoothed nothing";
    }
}

TEST_F(Progressive, MoreThan500ScansAreDamage)
{
    write_progressive(dir + "p.jpg", {"grey", 64, 64, 1, 1, JCS_GRAYSCALE});
    std::vector<unsigned char> file = read_file(dir + "p.jpg");
    int scans = 0;
    while (scan_at(file, scans + 1) < file.size())
        scans++;
    // Empty refinements of the DC, each a walk over every block.
    const std::vector<unsigned char> empty_scan = segment(0xDA, {1, 1, 0, 0, 0, 0x10});
    const ViewPlan small = {2, 2, 0, 1, 0};  // held at 1/8
    for (int total : {500, 501}) {
        std::vector<unsigned char> many = file;
        for (int i = scans; i < total; i++)
            many.insert(many.end() - 2, empty_scan.begin(), empty_scan.end());
        write_file(dir + "many.jpg", many);
        for (const ViewPlan *plan : {&small, static_cast<const ViewPlan *>(nullptr)}) {
            Decoded d = decode_picture({(dir + "many.jpg").c_str(), true, picture_budget, 1, always, nullptr, plan});
            const char *path = plan ? "the small path" : "libjpeg";
            if (total <= JPEG_MAX_SCANS) {
                EXPECT_NE(d.surface, nullptr) << total << " scans, " << path;
                EXPECT_EQ(d.size.shift, plan ? 3 : 0) << total << " scans, " << path;
            } else {
                EXPECT_EQ(d.surface, nullptr) << total << " scans, " << path;
                EXPECT_EQ(d.fault, FAULT_DAMAGED) << total << " scans, " << path;
            }
            release_picture(d.surface);
        }
    }
}
