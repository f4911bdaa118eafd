// A picture too big for the memory at its own size, held reduced, shown at
// 100%: the loader holds a band of it around the view at its own size, and
// the view shows the picture's own pixels (those of a whole decode made
// here with memory enough); a pan or a turn past the band decodes another,
// and meanwhile the view shows the reduced picture enlarged, no key waiting.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/jpeg.h"
#include "decoder/png.h"
#include "decoder/webp.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/loader.h"
#include "main/prefs.h"
#include "main/redraw.h"
#include "main/view.h"
#include "main/zoom.h"
#include "support/decoders.h"
#include "support/display_fixtures.h"
#include "support/jpegs.h"
#include "support/pngs.h"
#include "support/library_seams.h"

namespace {

constexpr int OWN_W = 2000, OWN_H = 1600;  // upright

struct Picture {
    const char *what;
    const char *name;
    size_t budget_mb;        // too little for it whole at its own size
    int orientation;         // a JPEG's EXIF orientation
    bool progressive;
    const char *convert;     // a PNG made by ImageMagick; none: a JPEG by libjpeg
    const char *format;
};

// Fine detail everywhere, so that a pixel out of place shows.
void noise(int x, int y, JSAMPLE *s)
{
    Uint32 h = Uint32(x) * 2654435761u ^ Uint32(y) * 40503u;
    h ^= h >> 13;
    s[0] = JSAMPLE(h);
    s[1] = JSAMPLE(x + (h >> 8));
    s[2] = JSAMPLE(y ^ (h >> 16));
}

int run_pass(void *cache)
{
    loader_pass(*static_cast<LoaderCache *>(cache));
    return 0;
}

class Band : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        fit_inside(false);
    }
    // The picture and a small neighbour, listed in a folder of their own;
    // the first fitted and held reduced.
    void open(const Picture &p)
    {
        loader_release(c);
        c = LoaderCache{};
        dir = make_temp_dir();
        pic = p;
        std::string path = dir + p.name;
        if (p.convert) {
            make_picture(path, p.convert, p.format);
        } else {
            TestJpeg j;
            bool turned = p.orientation >= 5;
            j.w = turned ? OWN_H : OWN_W;
            j.h = turned ? OWN_W : OWN_H;
            j.quality = 90;
            j.progressive = p.progressive;
            j.orientation = p.orientation;
            ASSERT_TRUE(write_test_jpeg(path, j, noise));
        }
        make_picture(dir + "z.jpg", "-size 64x48 xc:blue");
        list(dir);
        full = whole_decode(path);
        EXPECT_EQ(whole.w, OWN_W);
        EXPECT_EQ(whole.h, OWN_H);
        picture_budget = p.budget_mb << 20;
        loader_pass(c);
        ASSERT_NE(image, nullptr);
        take_loader_news();
        ASSERT_GT(image_size.shift, 0) << "held whole: the test needs less memory";
        ASSERT_EQ(image_size.w, OWN_W);
        ASSERT_EQ(image_size.h, OWN_H);
    }
    std::vector<Uint8> whole_decode(const std::string &path)
    {
        std::vector<Uint8> px(size_t(128) << 20);
        FILE *f = fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        const std::string ext = path.substr(path.rfind('.'));
        auto decode = ext == ".png" ? decode_png : ext == ".webp" ? decode_webp : decode_jpeg;
        JpegRequest r = {px.data(), px.size(), px.size(), nullptr, [](size_t) {}, nullptr};
        EXPECT_TRUE(f && decode(f, r, whole));
        if (f)
            fclose(f);
        return px;
    }
    // The rows of the view that are not the picture's own at the pan: those
    // of the whole decode, or of own_row where the test knows them.
    int rows_unlike_own() const
    {
        int differ = 0;
        std::vector<Uint16> row(view_rect.w);
        for (int y = 0; y < view_rect.h; y++) {
            const Uint8 *shown = static_cast<Uint8 *>(view->pixels) + size_t(y) * view->pitch;
            const Uint8 *want = full.data() + size_t(pan_y + y) * whole.pitch + size_t(pan_x) * 2;
            if (own_row) {
                own_row(pan_x, pan_y + y, row);
                want = reinterpret_cast<const Uint8 *>(row.data());
            }
            differ += memcmp(shown, want, size_t(view_rect.w) * 2) != 0;
        }
        return differ;
    }
    // Panned to (x, y) at 100%: the reduced picture shows enlarged at once
    // where no band covers the view, and after the loader's pass its own
    // pixels.
    void expect_own_pixels_at(int x, int y, const std::string &where)
    {
        SCOPED_TRACE(std::string(pic.what) + ", " + where);
        pan_x = Sint16(x);
        pan_y = Sint16(y);
        Uint32 asked = band_asked;
        redraw();
        want_band();  // as the frame the view moved in does
        EXPECT_EQ(band_asked.load(), asked) << "a band asked for while the view moves";
        want_band();  // the next frame, the view at rest
        EXPECT_NE(band_asked.load(), asked) << "no band asked for";
        if (!own_row) {
            EXPECT_GT(rows_unlike_own(), 0) << "the reduced picture would show the same";
        }
        // A picture whose whole fits the memory is first decoded finer.
        auto held = [] { return band && band_covers(band_rect, shown_part(image_size.w, image_size.h)); };
        for (int pass = 0; pass < 2 && !held(); pass++) {
            loader_pass(c);
            EXPECT_EQ(int(image_changed), 1);
            take_loader_news();
            redraw();  // as the frames do with news
            want_band();
            want_band();
        }
        ASSERT_TRUE(held()) << "no band of the view installed";
        EXPECT_EQ(zoom, 0x10000u) << "the view was fitted anew";
        redraw();
        EXPECT_EQ(pan_x, x);
        EXPECT_EQ(pan_y, y);
        EXPECT_EQ(rows_unlike_own(), 0) << "not the picture's own pixels";
        EXPECT_GT(image_size.shift, 0) << "the picture held reduced went";
    }
    Picture pic{};
    SavedLimits saved;
    JpegOut whole{};
    std::vector<Uint8> full;
    std::function<void(int x, int y, std::vector<Uint16> &row)> own_row;
};

constexpr Picture pictures[] = {
    {"a JPEG", "a.jpg", 4, 1, false, nullptr, nullptr},
    {"a JPEG turned by its EXIF", "a.jpg", 4, 6, false, nullptr, nullptr},
    {"a JPEG mirrored and turned by its EXIF", "a.jpg", 4, 7, false, nullptr, nullptr},
    // whose coefficients (9.6 MB) fit where the picture does not
    {"a progressive JPEG", "a.jpg", 16, 1, true, nullptr, nullptr},
    {"a PNG", "a.png", 4, 1, false, "-seed 3 -size 2000x1600 plasma:fractal +noise Gaussian", "png24"},
    {"an interlaced PNG", "a.png", 4, 1, false, "-seed 3 -size 2000x1600 plasma:fractal +noise Gaussian -interlace PNG",
     "png24"},
    {"a PNG with alpha", "a.png", 4, 1, false,
     "-seed 3 -size 2000x1600 plasma:fractal +noise Gaussian -alpha set -channel A -fx 'i/w' +channel", "png32"},
};

}  // namespace

TEST_F(Band, At100PercentTheViewShowsThePicturesOwnPixelsWhereverItIsPanned)
{
    for (const Picture &p : pictures) {
        open(p);
        if (HasFatalFailure())
            return;
        zoom_to(0x10000);
        // The band's top left on the edge of a row of blocks, where a crop begins.
        expect_own_pixels_at(356, 260, "near the top left");
        // A pan within the band: no new band, the same pixels.
        Uint32 asked = band_asked;
        pan_x = Sint16(pan_x + 40);
        redraw();
        want_band();
        want_band();
        EXPECT_EQ(band_asked.load(), asked) << p.what << ": a band asked for inside the one held";
        EXPECT_EQ(rows_unlike_own(), 0) << p.what << ": panned inside the band";
        expect_own_pixels_at(OWN_W - 320, OWN_H - 240, "at the bottom right corner");
        expect_own_pixels_at(0, 0, "at the top left corner");
        // Turned, the view is as tall as it was wide.
        set_rotation(1);
        set_zoom(0x10000);
        expect_own_pixels_at(OWN_W - 240, 900, "turned");
    }
}

// A band no format or memory gives keeps today's view: the picture held
// reduced, enlarged, and the loader goes on to the neighbours.
TEST_F(Band, WhereNoBandComesThePictureHeldReducedStays)
{
    const Picture none[] = {
        // its coefficients alone (9.6 MB) are more than the memory
        {"a progressive JPEG", "a.jpg", 8, 1, true, nullptr, nullptr},
        {"a WebP", "a.webp", 4, 1, false, "-seed 3 -size 2000x1600 plasma:fractal +noise Gaussian", "webp"},
    };
    for (const Picture &p : none) {
        SCOPED_TRACE(p.what);
        open(p);
        if (HasFatalFailure())
            return;
        zoom_to(0x10000);
        redraw();
        want_band();
        want_band();
        for (int pass = 0; pass < 4; pass++)
            loader_pass(c);  // the band, the finer whole, the neighbour
        EXPECT_EQ(band, nullptr);
        EXPECT_EQ(c.band_refused, c.cur.index);
        EXPECT_EQ(c.next.index, index_of("z.jpg")) << "the loader stayed on the band";
        take_loader_news();
        redraw();
        EXPECT_GT(image_size.shift, 0);
    }
}

// While a band decodes, the view goes on with what is held; panned past the
// band being decoded, that decode is given up and the next one is of the
// view as it is then.
TEST_F(Band, KeysDoNotWaitForTheBandAndAPanPastItAsksAnother)
{
    open(pictures[0]);
    if (HasFatalFailure())
        return;
    zoom_to(0x10000);
    pan_x = 700;
    pan_y = 500;
    redraw();
    want_band();
    want_band();
    ASSERT_TRUE(hold_decodes());
    SDL_Thread *t = SDL_CreateThread(run_pass, &c);
    ASSERT_TRUE(a_held_decode_waits(20000)) << "no band decode began";
    stop_holding_decodes();

    // The child waits; the main thread pans and draws all the same.
    SDL_mutexP(display_lock);
    EXPECT_TRUE(band_covers(band_coming, shown_part(OWN_W, OWN_H)));
    Uint32 asked = band_asked;
    pan_x = Sint16(OWN_W - 320);
    pan_y = Sint16(OWN_H - 240);
    redraw();
    want_band();
    want_band();
    EXPECT_NE(band_asked.load(), asked) << "the pan past the band coming asked for none";
    EXPECT_EQ(band, nullptr);
    SDL_mutexV(display_lock);

    let_held_decode_go();
    SDL_WaitThread(t, nullptr);
    EXPECT_EQ(band, nullptr) << "the band given up was installed";
    loader_pass(c);
    ASSERT_NE(band, nullptr);
    take_loader_news();
    redraw();
    EXPECT_EQ(rows_unlike_own(), 0);
}

// A held pan moves the view every frame: no band is begun (to be given up
// at the next) until the view rests.
TEST_F(Band, AHeldPanAsksForNoBandUntilItRests)
{
    open(pictures[0]);
    if (HasFatalFailure())
        return;
    zoom_to(0x10000);
    Uint32 asked = band_asked;
    for (int frame = 0; frame < 60; frame++) {
        pan_x = Sint16(frame * 24);
        redraw();
        want_band();
    }
    EXPECT_EQ(band_asked.load(), asked) << "a band asked for while the pan went on";
    want_band();
    EXPECT_EQ(band_asked.load(), asked + 1) << "none asked once the view rested";
}

// In the device's memory, the largest pictures it takes: a 48 MP JPEG and a
// 20000x20000 PNG (800 MB whole) at 100%, their own pixels.
TEST_F(Band, InTheDevicesMemoryTheLargestPicturesShowTheirOwnPixels)
{
    memory_limit = size_t(64) << 20;
    picture_budget = size_t(52) << 20;
    decode_time_limit_ms = 600000;  // the size is tested, not the time
    const int jw = 8000, jh = 6000, pw = 20000, split = 10007;
    TestJpeg j;
    j.w = jw;
    j.h = jh;
    j.quality = 85;
    ASSERT_TRUE(write_test_jpeg(dir + "a.jpg", j, noise));
    write_two_grey_png((dir + "b.png").c_str(), pw, pw, split, 40, 200);
    list(dir);
    pic = Picture{"a 48 MP JPEG", "a.jpg", 52, 1, false, nullptr, nullptr};
    full = whole_decode(dir + "a.jpg");
    ASSERT_EQ(whole.w, jw);
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    take_loader_news();
    ASSERT_GT(image_size.shift, 0);
    zoom_to(0x10000);
    expect_own_pixels_at(jw / 2 + 333, jh / 2 - 77, "in the middle");
    expect_own_pixels_at(jw - 320, jh - 240, "at the bottom right corner");
    full.clear();

    file_index = index_of("b.png");
    pic = Picture{"a 20000x20000 PNG", "b.png", 52, 1, false, nullptr, nullptr};
    own_row = [](int, int y, std::vector<Uint16> &row) {
        Uint8 g = y < split ? 40 : 200;
        std::fill(row.begin(), row.end(), Uint16((g >> 3) << 11 | (g >> 2) << 5 | g >> 3));
    };
    loader_pass(c);
    ASSERT_EQ(image_size.w, pw);
    take_loader_news();
    ASSERT_GT(image_size.shift, 0);
    zoom_to(0x10000);
    expect_own_pixels_at(pw - 320, split - 100, "across the grey's edge");
    expect_own_pixels_at(77, pw - 240, "at the bottom");
}
