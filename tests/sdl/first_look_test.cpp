// A camera JPEG that carries an EXIF thumbnail: the thumbnail shows at
// once, fitted to the view the picture is going to get, with "Loading..."
// and the picture's name, while the picture decodes; the decoded picture
// then replaces it with the screen it would have had without one. A step,
// or a decode that fails, leaves nothing of it. The decoder child is held
// once it has written the thumbnail, so the screen is read while it waits.
#include <signal.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/constants.h"
#include "main/frame.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/prefit.h"
#include "main/prefs.h"
#include "main/view.h"
#include "support/decoders.h"
#include "support/display_fixtures.h"
#include "support/jpegs.h"
#include "support/library_seams.h"
#include "support/surfaces.h"

namespace {

using Bytes = std::vector<unsigned char>;

Uint32 mix(Uint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    return x;
}

// A w x h JPEG by libjpeg at quality 95, written to path, and its bytes.
Bytes jpeg_of(const std::string &path, int w, int h, const JpegPixel &pixel)
{
    EXPECT_TRUE(write_test_jpeg(path, TestJpeg{w, h, JCS_RGB, JCS_UNKNOWN, 95}, pixel)) << path;
    return read_file(path);
}

// The photo: dark blue-green noise, no red in it.
Bytes photo(const std::string &dir)
{
    return jpeg_of(dir + "photo.jpg", 1280, 960, [](int x, int y, JSAMPLE *p) {
        Uint32 r = mix(Uint32(y) * 4096u + Uint32(x));
        p[0] = JSAMPLE(r & 31);
        p[1] = JSAMPLE(64 + (r >> 8 & 63));
        p[2] = JSAMPLE(128 + (r >> 16 & 127));
    });
}

// Its thumbnail, as stored (turned as the photo is): red, and white in
// the top-left 40x40.
Bytes thumbnail(const std::string &dir)
{
    return jpeg_of(dir + "thumbnail.jpg", 160, 120, [](int x, int y, JSAMPLE *p) {
        bool white = x < 40 && y < 40;
        p[0] = 255;
        p[1] = p[2] = white ? 255 : 0;
    });
}

Uint16 screen_at(int x, int y) { return pixel_at(screen, x, y); }

bool reddish(Uint16 p) { return p >> 11 >= 28 && (p >> 5 & 63) <= 8 && (p & 31) <= 4; }
bool whitish(Uint16 p) { return p >> 11 >= 28 && (p >> 5 & 63) >= 56 && (p & 31) >= 28; }

int red_pixels()
{
    int n = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            n += reddish(screen_at(x, y));
    return n;
}

std::vector<Uint16> screen_pixels()
{
    std::vector<Uint16> s;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            s.push_back(screen_at(x, y));
    return s;
}

int run_pass(void *cache)
{
    loader_pass(*static_cast<LoaderCache *>(cache));
    return 0;
}

bool always(int) { return true; }

class FirstLook : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        fit_inside(false);
        jpeg_of(dir + "b.jpg", 64, 48, [](int, int, JSAMPLE *p) { p[0] = p[1] = p[2] = 128; });
    }
    void TearDown() override
    {
        stop_holding_decodes();
        let_held_decode_go();
        if (loader)
            SDL_WaitThread(loader, nullptr);
        CacheTest::TearDown();
    }
    // The viewer as it starts, on a.jpg as given.
    void start_on(const Bytes &a)
    {
        loader_release(c);
        c = LoaderCache{};
        image_ready = load_busy = image_changed = 0;
        image_installed = image_sharpened = false;
        image_size = {};
        zoom = inv_zoom = 0x10000;
        rotation = 0;
        view = nullptr;
        scaled_w = scaled_h = 0;
        view_rect = {};
        pan_x = pan_y = 0;
        last_drawn = {};
        memset(label_text, 0, sizeof label_text);
        label_flags[NAME_LABEL] = label_flags[ZOOM_LABEL] = LABEL_IN_MENU;
        label_flags[STATUS_LABEL] = 0;
        memset(label_expiry, 0, sizeof label_expiry);
        write_file(dir + "a.jpg", a);
        list(dir);
        ASSERT_EQ(file_index, 1);
    }
    // A pass on the loader's own thread, its decoder child held once the
    // first look is written; returns once the look is handed over.
    bool pass_held_at_look()
    {
        hold_decodes_after_first_look();
        loader = SDL_CreateThread(run_pass, &c);
        bool held = a_held_decode_waits(20000);
        stop_holding_decodes();
        return held && wait_until([] {
            lock_display();
            bool handed = prefit_look(nullptr) != nullptr;
            unlock_display();
            return handed;
        }, 20000);
    }
    void end_pass()
    {
        let_held_decode_go();
        SDL_WaitThread(loader, nullptr);
        loader = nullptr;
    }
    // The frame's part once the loader has news: labels, fit, drawing.
    void draw_news()
    {
        lock_display();
        if (image_changed)
            take_loader_news();
        draw_frame();
        unlock_display();
    }
    SDL_Thread *loader = nullptr;
    ScratchDir made;  // the pictures made, outside the folder listed
};

}  // namespace

TEST_F(FirstLook, TheThumbnailShowsFittedThenThePictureAsWithoutIt)
{
    // Upright, fitted 320x240 from 160x120; stored sideways (6), the photo
    // is 960x1280 upright, fitted 180x240 from x 70, the thumbnail turned
    // with it: its white corner at the top right.
    struct Case {
        int orientation;
        int white_x, white_y, red_x, red_y;  // on screen
        int left, right;                     // the picture's columns
    } cases[] = {{1, 40, 40, 200, 120, 0, 320}, {6, 220, 30, 100, 30, 70, 250}};
    const Bytes jpeg = photo(made.path), thumb = thumbnail(made.path);
    for (const Case &k : cases) {
        SCOPED_TRACE("orientation " + std::to_string(k.orientation));
        start_on(with_app1(jpeg, exif_app1(k.orientation, {})));
        loader_pass(c);
        draw_news();
        ASSERT_NE(image, nullptr);
        std::vector<Uint16> without = screen_pixels();

        start_on(with_app1(jpeg, exif_app1(k.orientation, thumb)));
        ASSERT_TRUE(pass_held_at_look()) << "no first look was handed over";
        draw_news();
        EXPECT_TRUE(whitish(screen_at(k.white_x, k.white_y))) << std::hex << screen_at(k.white_x, k.white_y);
        EXPECT_TRUE(reddish(screen_at(k.red_x, k.red_y))) << std::hex << screen_at(k.red_x, k.red_y);
        EXPECT_TRUE(reddish(screen_at(k.left + 2, 120)));
        EXPECT_TRUE(reddish(screen_at(k.right - 3, 120)));
        if (k.left) {
            EXPECT_EQ(screen_at(k.left - 1, 120), 0) << "the look is wider than the picture's view";
        }
        EXPECT_STREQ(label_text[STATUS_LABEL], "Loading...");
        EXPECT_TRUE(label_flags[STATUS_LABEL] & LABEL_ALWAYS);
        EXPECT_STREQ(label_text[NAME_LABEL], "a.jpg 1/2");
        EXPECT_TRUE(label_flags[NAME_LABEL] & LABEL_TIMED);
        lock_display();
        EXPECT_EQ(image, nullptr) << "the thumbnail is no picture";
        unlock_display();

        end_pass();
        draw_news();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(red_pixels(), 0);
        EXPECT_TRUE(screen_pixels() == without) << "the screen differs from the one without a thumbnail";
    }
}

// Stepped on while the picture decodes: its decode and its look go, and
// the next picture shows with nothing of either.
TEST_F(FirstLook, AStepAbandonsTheDecodeAndTheThumbnail)
{
    start_on(with_app1(photo(made.path), exif_app1(1, thumbnail(made.path))));
    ASSERT_TRUE(pass_held_at_look());
    draw_news();
    ASSERT_GT(red_pixels(), 1000);

    // The loader gives the held decode up of itself, the child never let go.
    file_index = 2;
    SDL_WaitThread(loader, nullptr);
    loader = nullptr;
    let_held_decode_go();
    EXPECT_EQ(c.cur.index, 0) << "the decode was not given up";
    draw_news();
    EXPECT_EQ(red_pixels(), 0) << "the look stayed after the step";
    EXPECT_STREQ(label_text[STATUS_LABEL], "Loading...");
    EXPECT_FALSE(label_flags[NAME_LABEL] & LABEL_TIMED) << "the name of the picture left stayed";

    loader_pass(c);
    draw_news();
    EXPECT_EQ(c.cur.index, 2);
    EXPECT_STREQ(label_text[NAME_LABEL], "b.jpg 2/2");
    EXPECT_EQ(red_pixels(), 0);
    EXPECT_EQ(screen_at(160, 120), 0x8410) << "not b's grey";
}

// The child dies after the look was shown: the failure shows as any.
TEST_F(FirstLook, ADecodeThatFailsAfterTheLookShowsNothingToDisplay)
{
    start_on(with_app1(photo(made.path), exif_app1(1, thumbnail(made.path))));
    ASSERT_TRUE(pass_held_at_look());
    draw_news();
    ASSERT_GT(red_pixels(), 1000);

    std::set<int> children = decoder_processes(true);
    ASSERT_EQ(children.size(), 1u);
    kill(*children.begin(), SIGKILL);
    SDL_WaitThread(loader, nullptr);
    loader = nullptr;
    draw_news();
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(int(image_ready), 1);
    EXPECT_STREQ(label_text[STATUS_LABEL], "Nothing to display!");
    EXPECT_EQ(red_pixels(), 0);
}

// A thumbnail that is not where IFD1 says, or is no JPEG, is no look, and
// the picture decodes as it does without one.
TEST_F(FirstLook, ABadThumbnailIsNoneAndThePictureIsAsWithout)
{
    static int looks;
    static PartialPicture told;
    auto rows = [](const PartialPicture &p) {
        if (p.look) {
            looks++;
            told = p;
        }
    };
    ViewPlan plan = planned_view();
    const Bytes jpeg = photo(made.path), thumb = thumbnail(made.path);
    // The picture decoded from the file without any EXIF block.
    const std::string plain_path = made.path + "photo.jpg";
    Decoded plain = decode_picture({plain_path.c_str(), true, size_t(64) << 20, 1, always, nullptr, &plan});
    ASSERT_NE(plain.surface, nullptr);
    auto decode = [&](const Bytes &file, bool *same) {
        write_file(dir + "t.jpg", file);
        looks = 0;
        Decoded d = decode_picture({(dir + "t.jpg").c_str(), true, size_t(64) << 20, 1, always, rows, &plan});
        EXPECT_NE(d.surface, nullptr);
        *same = d.surface && d.surface->h == plain.surface->h &&
                !memcmp(d.surface->pixels, plain.surface->pixels, size_t(d.surface->h) * d.surface->pitch);
        release_picture(d.surface);
    };
    struct Case {
        const char *what;
        Bytes app1;
        int looks;
    } cases[] = {
        {"where it says", exif_app1(1, thumb), 1},
        {"past the end", exif_app1(1, thumb, ExifPointer{70000, 0}), 0},
        {"running past the end", exif_app1(1, thumb, ExifPointer{0, 10}), 0},
        {"of length 0", exif_app1(1, thumb, ExifPointer{0, -long(thumb.size())}), 0},
        {"not a JPEG", exif_app1(1, Bytes(600, 'x')), 0},
        {"cut short", exif_app1(1, Bytes(thumb.begin(), thumb.begin() + 200)), 0},
    };
    for (const Case &k : cases) {
        bool same = false;
        decode(with_app1(jpeg, k.app1), &same);
        EXPECT_EQ(looks, k.looks) << k.what;
        EXPECT_TRUE(same) << k.what << ": the picture is not as without a look";
        if (k.looks) {
            EXPECT_EQ(told.w, 160) << k.what;
            EXPECT_EQ(told.h, 120) << k.what;
            EXPECT_EQ(told.size.w, 1280) << k.what;
            EXPECT_EQ(told.size.h, 960) << k.what;
        }
    }
    release_picture(plain.surface);
}
