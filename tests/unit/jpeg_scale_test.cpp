// The scale a JPEG is decoded at for the view it is going to get: the
// smallest whose picture still covers what the view shows of it, and the
// fit made from that picture measured against the exact area average of
// the full decode, on photo-like pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "decoder/jpeg.h"
#include "main/view.h"
#include "scale/rgb565.h"
#include "scale/scale.h"
#include "support/fixtures.h"
#include "support/jpegs.h"

namespace {

constexpr ViewPlan INSIDE = {320, 240, 0, 1, 1};

ViewPlan at_zoom(Uint32 z)
{
    return ViewPlan{320, 240, z, 0, 1};
}

}  // namespace

// Held at 1/2^s a side is its own size divided and rounded up; the shift
// is the largest at which both sides still hold half as many pixels again
// as the scaled size.
TEST(JpegScale, TheSmallestScaleThatCoversWhatIsShownHalfAgain)
{
    const ViewPlan outside = {320, 240, 0, 2, 1}, no_turn = {320, 240, 0, 1, 0};
    struct Case {
        int w, h;
        ViewPlan plan;
        int shift;
    } cases[] = {
        {4000, 3000, INSIDE, 3},        // 500x375 for 320x240
        {3840, 2880, INSIDE, 3},        // exactly 480x360 at 1/8
        {3848, 2886, INSIDE, 3},
        {3832, 2874, INSIDE, 2},        // 479x360 at 1/8: a column short
        {2560, 1920, INSIDE, 2},        // 320x240 at 1/8 would only just cover it
        {2000, 1500, INSIDE, 2},
        {640, 480, INSIDE, 0},
        {960, 720, INSIDE, 1},
        {320, 240, INSIDE, 0},
        {100, 80, INSIDE, 0},           // enlarged: all of it
        {8192, 6144, INSIDE, 3},        // 1/16 would cover it, but the library stops at 1/8
        {3000, 4000, INSIDE, 3},        // portrait, turned: 240x320 shown
        {3000, 4000, no_turn, 3},       // not turned: 180x240 shown
        {4000, 1000, outside, 1},       // fitted outside: 960x240
        {4000, 3000, at_zoom(0x10000), 0},
        {4000, 3000, at_zoom(0x5556), 1},   // a third: 1333x1000, 2000x1500 exactly 3 for 2
        {4000, 3000, at_zoom(0x556C), 0},   // 1334x1001: 1/2 is short
        {4000, 3000, at_zoom(0x8000), 0},
        {4000, 3000, at_zoom(0x40000), 0},
    };
    for (const Case &c : cases) {
        Uint32 w, h;
        planned_size(c.plan, Uint32(c.w), Uint32(c.h), &w, &h);
        int s = planned_shift(&c.plan, c.w, c.h);
        EXPECT_EQ(s, c.shift) << c.w << "x" << c.h << " shown " << w << "x" << h;
        EXPECT_GE(Uint32((c.w + (1 << s) - 1) >> s), w) << "every pixel shown from one held";
        EXPECT_GE(Uint32((c.h + (1 << s) - 1) >> s), h);
    }
    EXPECT_EQ(planned_shift(nullptr, 4000, 3000), 0) << "no plan: full size";
}

namespace {

// A w x h JPEG whose every block is flat: the frame (sof: 0xC0 baseline,
// 0xC2 progressive, 0xCA progressive and arithmetic-coded) with a component
// for each sampling given (h << 4 | v), a first scan of all of them (DC only
// where progressive), then `data` bytes of zeros. In a baseline grey file
// these are two bits a block, a DC difference of 0 and the end of the block,
// a one-bit code each: a picture far larger than any view in a small file
// that decodes at once.
std::vector<unsigned char> flat_jpeg(Uint8 sof, int w, int h, const std::vector<Uint8> &sampling, size_t data)
{
    std::vector<unsigned char> f = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    f.insert(f.end(), 64, 1);
    Uint8 n = Uint8(sampling.size());
    f.insert(f.end(), {0xFF, sof, 0, Uint8(8 + 3 * n), 8, Uint8(h >> 8), Uint8(h), Uint8(w >> 8), Uint8(w), n});
    for (Uint8 i = 0; i < n; i++)
        f.insert(f.end(), {Uint8(i + 1), sampling[i], 0});
    for (Uint8 table_class : {0x00, 0x10}) {
        f.insert(f.end(), {0xFF, 0xC4, 0, 20, table_class, 1});
        f.insert(f.end(), 16, 0);  // the one code's length is 1, its value 0
    }
    f.insert(f.end(), {0xFF, 0xDA, 0, Uint8(6 + 2 * n), n});
    for (Uint8 i = 0; i < n; i++)
        f.insert(f.end(), {Uint8(i + 1), 0x00});
    f.insert(f.end(), {0, Uint8(sof == 0xC0 ? 63 : 0), 0});
    f.insert(f.end(), data, 0);
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

std::vector<unsigned char> flat_grey_jpeg(int w, int h)
{
    size_t blocks = size_t((w + 7) / 8) * size_t((h + 7) / 8);
    return flat_jpeg(0xC0, w, h, {0x11}, (blocks * 2 + 7) / 8);
}

bool decode_at(const std::string &path, std::vector<Uint8> &room, size_t budget, const ViewPlan *plan, JpegOut &o)
{
    FILE *f = fopen(path.c_str(), "rb");
    EXPECT_TRUE(f) << path;
    bool done = f && decode_jpeg(f, {room.data(), room.size(), budget, plan, [](size_t) {}, nullptr}, o);
    if (f)
        fclose(f);
    return done;
}

}  // namespace

// Shown far smaller than it is, a picture is still held at no less than
// 1/8, the library's least, with its own size told; at a budget 1/8 does not
// fit, it is too big, and told what 1/8 takes.
TEST(JpegScale, APictureFarLargerThanItsViewIsHeldAtOneEighthAtTheLeast)
{
    std::string dir = make_temp_dir(), path = dir + "huge.jpg";
    write_file(path, flat_grey_jpeg(8192, 6144));
    std::vector<Uint8> room(rgb565_pitch(1024) * 768);
    auto decode = [&](size_t budget, JpegOut &o) { return decode_at(path, room, budget, &INSIDE, o); };
    JpegOut o;
    ASSERT_TRUE(decode(size_t(64) << 20, o));
    ASSERT_EQ(o.shift, 3);
    EXPECT_EQ(o.w, 1024);
    EXPECT_EQ(o.h, 768);
    EXPECT_EQ(o.pitch, int(rgb565_pitch(1024)));
    EXPECT_EQ(o.full_w, 8192);
    EXPECT_EQ(o.full_h, 6144);
    auto grey = [&](int x, int y) {
        Uint16 p;
        memcpy(&p, &room[size_t(y) * size_t(o.pitch) + size_t(x) * 2], 2);
        return p == 0x8410;  // 128 in each channel
    };
    EXPECT_TRUE(grey(0, 0) && grey(1023, 767)) << "every row decoded";

    EXPECT_FALSE(decode(1, o));
    EXPECT_TRUE(o.too_big);
    size_t need = o.need;
    EXPECT_GT(need, room.size());
    EXPECT_FALSE(decode(need - 1, o)) << "a byte short of what 1/8 takes";
    EXPECT_TRUE(o.too_big);
    EXPECT_EQ(o.need, need);
    EXPECT_TRUE(decode(need, o)) << "what 1/8 takes";
    EXPECT_EQ(o.shift, 3);
    EXPECT_EQ(o.full_w, 8192);
    remove(path.c_str());
    remove(dir.c_str());
}

// What a progressive file keeps for the whole picture runs to gigabytes
// for a large enough header (past 4 GB in the library's coefficients), and
// must not come back small on a 32-bit size_t: such a file is too big, and
// takes all the memory there is (or more).
TEST(JpegScale, AProgressiveFileTakingPast4GbIsTooBig)
{
    struct Case {
        const char *what;
        Uint8 sof;
        int w, h;
        std::vector<Uint8> sampling;
        size_t budget;
        Uint64 least;  // what it takes at the least
    } cases[] = {
        // 3 x 8189 x 1366 blocks of 128 bytes: 4 GB and 512 KB
        {"the library's coefficients", 0xCA, 65500, 10920, {0x11, 0x11, 0x11}, size_t(64) << 20, Uint64(4) << 30},
        // each chroma component 4094 x 4094 blocks of 25 terms and their
        // bits, the luma 8188 x 8188 of one: 2.2 GB, with what the rest
        // of the decode takes added to it
        {"the small path's", 0xC2, 65500, 65500, {0x22, 0x11, 0x11}, size_t(200) << 20, Uint64(2) << 30},
    };
    std::string dir = make_temp_dir(), path = dir + "huge.jpg";
    std::vector<Uint8> no_room;
    for (const Case &c : cases) {
        write_file(path, flat_jpeg(c.sof, c.w, c.h, c.sampling, 0));
        JpegOut o;
        EXPECT_FALSE(decode_at(path, no_room, c.budget, nullptr, o)) << c.what;
        EXPECT_TRUE(o.too_big) << c.what;
        EXPECT_GE(Uint64(o.need), std::min(Uint64(SIZE_MAX), c.least)) << c.what;
    }
    remove(path.c_str());
    remove(dir.c_str());
}

namespace {

struct Rgb {
    int w = 0, h = 0;
    std::vector<Uint8> px;  // 3 bytes a pixel
};

Rgb decode_rgb(const std::string &path)
{
    Rgb out;
    read_test_jpeg(path, [](J_COLOR_SPACE) { return JCS_RGB; }, 1,
                   [&out](const jpeg_decompress_struct &c, int y, const JSAMPLE *row) {
                       out.w = int(c.output_width);
                       out.h = int(c.output_height);
                       out.px.resize(size_t(out.w) * out.h * 3);
                       memcpy(out.px.data() + size_t(y) * out.w * 3, row, size_t(out.w) * 3);
                   });
    return out;
}

// The view of the picture fitted inside 320x240, from the viewer's decode
// for plan (none: full size) and its scaler, as the redraw makes it.
SDL_Surface *screen_of(const std::string &path, const ViewPlan *plan, Uint32 zoom, int *shift)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    static std::vector<Uint8> room(size_t(64) << 20);
    JpegOut o;
    bool done = decode_jpeg(f, {room.data(), room.size(), room.size(), plan, [](size_t) {}, nullptr}, o);
    fclose(f);
    if (!done)
        return nullptr;
    *shift = o.shift;
    SDL_Surface *held = SDL_CreateRGBSurfaceFrom(room.data(), o.w, o.h, 16, o.pitch, 0xF800, 0x07E0, 0x001F, 0);
    Uint32 inv = Uint32((Uint64(1) << 32) / zoom);
    SDL_Rect r = {0, 0, Uint16((Uint64(o.full_w) * zoom) >> 16), Uint16((Uint64(o.full_h) * zoom) >> 16)};
    SDL_Surface *view = SDL_CreateRGBSurface(SDL_SWSURFACE, r.w, r.h, 16, 0xF800, 0x07E0, 0x001F, 0);
    fixed_scale_16(held, view, 0, 0, &r, zoom << o.shift, inv >> o.shift);
    SDL_FreeSurface(held);
    return view;
}

// The exact area average of the full decode over each view pixel's box,
// and how far the screen is from it: PSNR over the three channels, and the
// mean error of each (in 8-bit steps, the screen's 5 and 6 bits widened by
// repeating their top bits, as the display shows them).
struct Quality {
    double psnr;
    double mean[3];
};

Quality measure(const Rgb &full, const SDL_Surface *screen, Uint32 zoom)
{
    Uint32 inv = Uint32((Uint64(1) << 32) / zoom);
    int vw = int((Uint64(full.w) * zoom) >> 16), vh = int((Uint64(full.h) * zoom) >> 16);
    double sq = 0, sum[3] = {0, 0, 0};
    for (int y = 0; y < vh; y++) {
        double y0 = y * double(inv) / 65536, y1 = (y + 1) * double(inv) / 65536;
        for (int x = 0; x < vw; x++) {
            double x0 = x * double(inv) / 65536, x1 = (x + 1) * double(inv) / 65536;
            double acc[3] = {0, 0, 0}, area = 0;
            for (int sy = int(y0); sy < y1 && sy < full.h; sy++) {
                double wy = std::fmin(y1, sy + 1) - std::fmax(y0, sy);
                for (int sx = int(x0); sx < x1 && sx < full.w; sx++) {
                    double wgt = wy * (std::fmin(x1, sx + 1) - std::fmax(x0, sx));
                    const Uint8 *p = &full.px[(size_t(sy) * full.w + sx) * 3];
                    for (int k = 0; k < 3; k++)
                        acc[k] += wgt * p[k];
                    area += wgt;
                }
            }
            Uint16 v = reinterpret_cast<const Uint16 *>(static_cast<const Uint8 *>(screen->pixels) + size_t(y) * screen->pitch)[x];
            int r = v >> 11, g = v >> 5 & 63, b = v & 31;
            double shown[3] = {r * 8 + 3.5, g * 4 + 1.5, b * 8 + 3.5};
            for (int k = 0; k < 3; k++) {
                double e = shown[k] - acc[k] / area;
                sq += e * e;
                sum[k] += e;
            }
        }
    }
    double n = double(vw) * vh;
    return Quality{10 * std::log10(255.0 * 255.0 / (sq / (3 * n))), {sum[0] / n, sum[1] / n, sum[2] / n}};
}

// The file fitted inside the view from its decode for the view (held at
// 1/2^shift) against the exact area average of its full decode: at least
// 38 dB, within 1.5 dB of the fit from the full decode, and no channel off
// on average by more than one 8-bit step. The figures are printed.
void expect_fit_as_full(const std::string &path, const ViewPlan &view, int shift, const std::string &what)
{
    Rgb full = decode_rgb(path);
    ASSERT_GT(full.w, 0) << what;
    bool turned = view.auto_rotate && full.h > full.w;
    Uint32 zoom = fit_zooms(Uint32(full.w), Uint32(full.h), turned ? view.view_h : view.view_w,
                            turned ? view.view_w : view.view_h)
                      .inside;
    int shift_full = -1, got = -1;
    SDL_Surface *whole = screen_of(path, nullptr, zoom, &shift_full);
    SDL_Surface *reduced = screen_of(path, &view, zoom, &got);
    ASSERT_TRUE(whole && reduced) << what;
    EXPECT_EQ(shift_full, 0) << what;
    EXPECT_EQ(got, shift) << what;
    Quality q_full = measure(full, whole, zoom), q = measure(full, reduced, zoom);
    printf("%s at 1/%d: %.2f dB, mean error %+.3f %+.3f %+.3f; full decode %.2f dB, %+.3f %+.3f %+.3f\n",
           what.c_str(), 1 << got, q.psnr, q.mean[0], q.mean[1], q.mean[2], q_full.psnr, q_full.mean[0],
           q_full.mean[1], q_full.mean[2]);
    EXPECT_GE(q.psnr, 38.0) << what;
    EXPECT_GE(q.psnr, q_full.psnr - 1.5) << what;
    for (double m : q.mean)
        EXPECT_LE(std::fabs(m), 1.0) << what;
    SDL_FreeSurface(whole);
    SDL_FreeSurface(reduced);
}

}  // namespace

// Photo-like pictures: fractal plasma, blurred to a photo's softness, with
// sensor noise, stored as cameras do (4:2:0, quality 90). Sizes where the
// scale held just covers the view (3 pixels for 2) and where it is finer.
// The screen's 5 and 6 bits are read as the middle of the 8-bit values each
// stands for (it is cut, not rounded, from the decode): the error measured
// is that of the scale and the fit, not of the display's depth.
TEST(JpegScale, AFitFromTheReducedDecodeLooksAsTheFullOne)
{
    std::string dir = make_temp_dir();
    struct Case {
        const char *size;
        int shift;
    } cases[] = {{"2000x1500", 2}, {"1920x1440", 2}, {"1900x1425", 1}, {"1000x750", 1}, {"1500x2000", 2}};
    int seed = 1;
    for (const Case &c : cases) {
        std::string path = dir + "photo.jpg";
        make_picture(path, "-seed " + std::to_string(seed++) + " -size " + c.size +
                               " plasma:fractal -blur 0x1.5 -attenuate 0.4 +noise Gaussian"
                               " -sampling-factor 2x2 -quality 90");
        expect_fit_as_full(path, INSIDE, c.shift, c.size);
        remove(path.c_str());
    }
    remove(dir.c_str());
}

// Fine grain, shown from barely two blocks a pixel (a 24 MP photo fitted to
// the screen, here at a sixteenth of its area for a view of 80x60): block
// means lose what a pixel shown takes of the blocks across its edges. A
// grainy progressive file is read at 1/4 from its blocks' first terms; a
// smooth one, which costs little to read, stays at 1/8.
TEST(JpegScale, AGrainyPhotoFitFromTheReducedDecodeLooksAsTheFullOne)
{
    std::string dir = make_temp_dir(), path = dir + "grain.jpg";
    const ViewPlan view = {80, 60, 0, 1, 1};
    struct Case {
        const char *what, *noise;
        int shift;
    } cases[] = {
        {"grainy", "-attenuate 2 +noise Gaussian -quality 95", 2},
        {"smooth", "-attenuate 0.4 +noise Gaussian -quality 85", 3},
        {"grainy grey", "-attenuate 2 +noise Gaussian -quality 95 -colorspace Gray", 2},
    };
    for (const Case &c : cases) {
        make_picture(path, std::string("-seed 5 -size 1410x793 plasma:fractal -blur 0x1.5 ") + c.noise +
                               " -sampling-factor 2x2 -interlace JPEG");
        expect_fit_as_full(path, view, c.shift, c.what);
    }
    // Its chroma as finely sampled as its luma, a grainy file stays at 1/8:
    // there the chroma's scans would be skipped with the luma's later ones.
    make_picture(path, "-seed 5 -size 1410x793 plasma:fractal -blur 0x1.5 -attenuate 2 +noise Gaussian -quality 95"
                       " -sampling-factor 1x1 -interlace JPEG");
    int shift = -1;
    SDL_Surface *held = screen_of(path, &view, 0x1000, &shift);
    EXPECT_EQ(shift, 3) << "4:4:4";
    SDL_FreeSurface(held);
    remove(path.c_str());
    remove(dir.c_str());
}
