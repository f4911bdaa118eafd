// View geometry: fit zooms, zoom clamping and steps, the zoom label, the
// centre kept across zoom and turn, the pan bounds, the choice of rotation
// for a new picture, and pictures too big for the 16-bit fields.
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "main/constants.h"
#include "main/display.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/prefs.h"
#include "main/startup.h"
#include "main/view.h"
#include "main/zoom.h"

namespace {

// A picture as the geometry sees it: only its size, its row length and its
// bytes per pixel are read, so no pixels are needed.
struct Picture {
    SDL_PixelFormat format{};
    SDL_Surface surface{};
    Picture(int w, int h, int bpp = 1)
    {
        format.BytesPerPixel = Uint8(bpp);
        format.BitsPerPixel = Uint8(bpp * 8);
        surface.format = &format;
        surface.w = w;
        surface.h = h;
        // SDL keeps the row length in 16 bits, rounded up to 4 bytes.
        surface.pitch = Uint16((w * bpp + 3) & ~3);
    }
};

class View : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(create_work_surfaces()); }
    void TearDown() override
    {
        free_work_surfaces();
        image = nullptr;
    }

    // The state at start-up, with p installed by the loader.
    void start_with(Picture &p)
    {
        zoom = inv_zoom = 0x10000;
        fit_inside_zoom = fit_outside_zoom = 0;
        rotation = 0;
        view = nullptr;
        scaled_w = scaled_h = 0;
        view_rect = {0, 0, 0, 0};
        pan_x = pan_y = 0;
        last_drawn = {0, 0, 0, 0};
        image = &p.surface;
        image_ready = 1;
    }

    // A picture shown at zoom z (rotation 0), as after fit_new_image.
    void show(Picture &p, Uint32 z)
    {
        start_with(p);
        set_rotation(0);
        zoom_to(z);
    }
};

struct Geometry {
    Uint32 zoom, inv_zoom, fit_inside_zoom, fit_outside_zoom;
    int rotation;
    SDL_Surface *view;
    Uint16 scaled_w, scaled_h;
    SDL_Rect view_rect;
    Sint16 pan_x, pan_y;
    DrawnGeometry last_drawn;
    char zoom_label[LABEL_TEXT_SIZE];
};

Geometry snapshot()
{
    Geometry g{zoom, inv_zoom, fit_inside_zoom, fit_outside_zoom, rotation, view, scaled_w, scaled_h,
               view_rect, pan_x, pan_y, last_drawn, {}};
    memcpy(g.zoom_label, label_text[ZOOM_LABEL], LABEL_TEXT_SIZE);
    return g;
}

// Field by field: the padding between them holds whatever it held.
bool operator==(const Geometry &a, const Geometry &b)
{
    auto fields = [](const Geometry &g) {
        const SDL_Rect &r = g.view_rect;
        const DrawnGeometry &d = g.last_drawn;
        return std::make_tuple(g.zoom, g.inv_zoom, g.fit_inside_zoom, g.fit_outside_zoom, g.rotation, g.view,
                               g.scaled_w, g.scaled_h, r.x, r.y, r.w, r.h, g.pan_x, g.pan_y, d.pan_x, d.pan_y,
                               d.scaled_w, d.scaled_h, std::string(g.zoom_label, sizeof g.zoom_label));
    };
    return fields(a) == fields(b);
}

}  // namespace

TEST_F(View, ZoomLabelTextsAndTiming)
{
    struct Case {
        Uint32 z;
        const char *text;
    } cases[] = {
        {0x10000, "640x480 100%"}, {0xCCCC, "640x480 80%"},  {7034, "640x480 11%"},
        {6553, "640x480 10%"},     {6552, "640x480 10.0%"}, {5627, "640x480 8.6%"},
        {655, "640x480 1.0%"},     {0xFFFF, "640x480 100%"}, {ZOOM_MAX, "640x480 400%"},
    };
    Picture p(640, 480);
    for (const Case &c : cases) {
        show(p, 0x20000);
        label_flags[ZOOM_LABEL] = LABEL_IN_MENU;
        label_expiry[ZOOM_LABEL] = 1234;
        zoom_to(c.z);
        EXPECT_STREQ(label_text[ZOOM_LABEL], c.text) << c.z;
        EXPECT_EQ(label_flags[ZOOM_LABEL], LABEL_IN_MENU | LABEL_TIMED) << c.z;
        EXPECT_EQ(label_expiry[ZOOM_LABEL], 0u) << c.z;
    }
}

TEST_F(View, SameZoomLeavesTheLabelButRecomputesAndInvalidates)
{
    Picture p(640, 480);
    show(p, 0x10000);
    strcpy(label_text[ZOOM_LABEL], "kept");
    label_flags[ZOOM_LABEL] = 0;
    label_expiry[ZOOM_LABEL] = 99;
    scaled_w = 1;
    pan_x = -40;
    last_drawn = {3, 4, 640, 480};

    zoom_to(0x10000);

    EXPECT_STREQ(label_text[ZOOM_LABEL], "kept");
    EXPECT_EQ(label_flags[ZOOM_LABEL], 0u);
    EXPECT_EQ(label_expiry[ZOOM_LABEL], 99u);
    EXPECT_EQ(scaled_w, 640);
    EXPECT_EQ(pan_x, 0);
    EXPECT_EQ(last_drawn.scaled_w, 0);
    EXPECT_EQ(last_drawn.scaled_h, 0);
    EXPECT_EQ(last_drawn.pan_x, 3);  // only the sizes mark it invalid
}

TEST_F(View, ZoomIsClampedAndInverted)
{
    struct Case {
        Uint32 in, zoom, inv;
    } cases[] = {
        {0, 655, 6557201},           {654, 655, 6557201},       {655, 655, 6557201},
        {0x10000, 0x10000, 0x10000}, {0xCCCC, 0xCCCC, 81921}, {0x3FFFF, 0x3FFFF, 0x4000},
        {ZOOM_MAX, ZOOM_MAX, 0x4000}, {0xFFFFFFFF, ZOOM_MAX, 0x4000},
    };
    Picture p(640, 480);
    for (const Case &c : cases) {
        show(p, c.in);
        EXPECT_EQ(zoom, c.zoom) << c.in;
        EXPECT_EQ(inv_zoom, c.inv) << c.in;
        EXPECT_LE(Uint64(zoom) * inv_zoom, Uint64(1) << 32) << c.in;
    }
}

TEST_F(View, ZoomStepsRoundDown)
{
    Picture p(640, 480);
    show(p, 0x10000);
    zoom_by(ZOOM_OUT_STEP);
    EXPECT_EQ(zoom, 0xCCCCu);
    zoom_by(ZOOM_IN_STEP);
    EXPECT_EQ(zoom, 0xFFFFu);
    EXPECT_STREQ(label_text[ZOOM_LABEL], "640x480 100%");

    show(p, 0x10000);
    for (int i = 0; i < 5; i++)
        zoom_by(ZOOM_OUT_STEP);
    for (int i = 0; i < 5; i++)
        zoom_by(ZOOM_IN_STEP);
    EXPECT_EQ(zoom, 0xFFF6u);
}

TEST_F(View, ZoomKeepsTheCentreOfTheShownPart)
{
    struct Case {
        Uint32 from, to;
        Sint16 pan_x, pan_y;        // before, in range
        Sint16 want_x, want_y;
    } cases[] = {
        // centre (660, 420) scaled by 1.25: (825, 525)
        {0x10000, 0x14000, 500, 300, 825 - 160, 525 - 120},
        // by 0xCCCC/0x10000: 660 * 0.7999 = 527.99 -> 527, 420 -> 335
        {0x10000, 0xCCCC, 500, 300, 527 - 160, 335 - 120},
        // to 400%: only the lower bound is applied
        {0x10000, ZOOM_MAX, 0, 0, 160 * 4 - 160, 120 * 4 - 120},
        // towards the corner: held at 0
        {0x10000, 0x4000, 10, 10, 0, 0},
    };
    Picture p(2000, 1000);
    for (const Case &c : cases) {
        show(p, c.from);
        pan_x = c.pan_x;
        pan_y = c.pan_y;
        set_zoom(c.to);
        EXPECT_EQ(pan_x, c.want_x) << c.to;
        EXPECT_EQ(pan_y, c.want_y) << c.to;
    }
}

TEST_F(View, SetZoomBoundsThePanOnlyFromBelow)
{
    Picture p(2000, 1000);
    show(p, 0x10000);
    pan_x = 1680;  // right edge: centre 1840
    set_zoom(0xCCCC);
    EXPECT_EQ(scaled_w, 1599);
    EXPECT_EQ(pan_x, 1471 - 160);  // beyond scaled_w - view_w = 1279; redraw brings it back
}

TEST_F(View, FirstZoomShowsTheTopLeftCorner)
{
    Picture p(2000, 1000);
    start_with(p);
    set_rotation(0);
    pan_x = 700;
    pan_y = 300;
    set_zoom(0x10000);
    EXPECT_EQ(pan_x, 0);
    EXPECT_EQ(pan_y, 0);
    EXPECT_EQ(view_rect.w, 320);
    EXPECT_EQ(view_rect.h, 240);
}

TEST_F(View, ShownPartIsTheScaledPictureWithinTheView)
{
    struct Case {
        int w, h;
        Uint32 z;
        int rot;
        Uint16 scaled_w, scaled_h, view_w, view_h;
    } cases[] = {
        {100, 50, 0x10000, 0, 100, 50, 100, 50},
        {640, 480, 0x10000, 0, 640, 480, 320, 240},
        {640, 480, 0x10000, 1, 640, 480, 240, 320},  // portrait view
        {640, 480, 0x8000, 0, 320, 240, 320, 240},
        {1, 100, ZOOM_MIN, 0, 0, 0, 0, 0},           // less than one pixel
        {3, 3, 0x15555, 0, 3, 3, 3, 3},              // (3 * 0x15555) >> 16 = 3.99..
    };
    for (const Case &c : cases) {
        Picture p(c.w, c.h);
        start_with(p);
        set_rotation(c.rot);
        set_zoom(c.z);
        EXPECT_EQ(scaled_w, c.scaled_w) << c.w << "x" << c.h;
        EXPECT_EQ(scaled_h, c.scaled_h) << c.w << "x" << c.h;
        EXPECT_EQ(view_rect.w, c.view_w) << c.w << "x" << c.h;
        EXPECT_EQ(view_rect.h, c.view_h) << c.w << "x" << c.h;
        EXPECT_EQ(view_rect.x, 0);
        EXPECT_EQ(view_rect.y, 0);
    }
}

TEST_F(View, TurnKeepsTheCentreAndSelectsTheView)
{
    auto_fit = 0;
    Picture p(2000, 1000);
    show(p, 0x10000);
    pan_x = 500;
    pan_y = 300;  // centre (660, 420)
    turn_view(1);
    EXPECT_EQ(rotation, 1);
    EXPECT_EQ(view, view_surfaces[1]);
    EXPECT_EQ(zoom, 0x10000u);
    EXPECT_EQ(pan_x, 660 - 120);
    EXPECT_EQ(pan_y, 420 - 160);
    EXPECT_EQ(last_drawn.scaled_w, 0);
    turn_view(3);  // back to 0 through 4
    EXPECT_EQ(rotation, 0);
    EXPECT_EQ(view, view_surfaces[0]);
    EXPECT_EQ(pan_x, 500);
    EXPECT_EQ(pan_y, 300);
    turn_view(3);
    EXPECT_EQ(rotation, 3);
    EXPECT_EQ(view, view_surfaces[3]);
}

TEST_F(View, FitZoomsFromTheViewAndPictureSizes)
{
    struct Case {
        int w, h, rot;
        Uint32 inside, outside;
    } cases[] = {
        {10, 10, 0, 0x180000, 0x200000},            // 24.0 and 32.0
        {640, 480, 0, 0x8000, 0x8000},
        {1000, 500, 0, 20972, 31458},               // 320 * 65536 / 1000 and 240 * 65536 / 500, rounded up
        {1000, 500, 1, 15729, 41944},
        {0, 10, 0, 240 * 65536 / 10, 320 * 65536},  // an empty picture divides by 1
        {10, 0, 0, 320 * 65536 / 10, 240 * 65536},
        {0, 0, 0, 240 * 65536, 320 * 65536},
    };
    for (const Case &c : cases) {
        Picture p(c.w, c.h);
        start_with(p);
        set_rotation(c.rot);
        EXPECT_EQ(fit_inside_zoom, c.inside) << c.w << "x" << c.h << " rot " << c.rot;
        EXPECT_EQ(fit_outside_zoom, c.outside) << c.w << "x" << c.h << " rot " << c.rot;
    }
    Picture tiny(10, 10);
    start_with(tiny);
    set_rotation(0);
    set_zoom(fit_inside_zoom);
    EXPECT_EQ(zoom, ZOOM_MAX);  // the fit zooms are clamped only when applied
}

// The fits fill the view: inside, the limiting side scales to exactly the
// view's size and the other to no more than the view's; outside, one side
// exactly and the other at least. Each is the first zoom that does so, and
// the shown part then never reaches outside the picture.
TEST(FitZooms, FitsFillTheViewExactlyOnTheLimitingSide)
{
    struct Case {
        Uint32 w, h, vw, vh;
        Uint32 inside, outside;      // when stated by hand (0: not)
        Uint16 in_w, in_h;           // scaled size at inside
    } cases[] = {
        {1920, 1080, 320, 240, 10923, 14564, 320, 180},
        {1920, 1080, 240, 320, 8192, 19419, 240, 135},   // the turned view
        {6028, 3391, 320, 240, 3480, 4639, 320, 180},
        {6028, 3391, 240, 320, 2610, 6185, 240, 135},
        {4000, 3000, 320, 240, 5243, 5243, 320, 240},
        {4000, 3000, 240, 320, 3933, 6991, 240, 180},
        {640, 480, 320, 240, 0x8000, 0x8000, 320, 240},
        {640, 480, 240, 320, 24576, 43691, 240, 180},
        {100, 50, 320, 240, 209716, 314573, 320, 160},
        {1, 1, 320, 240, 240 << 16, 320 << 16, 240, 240},
        {3, 7, 320, 240, 0, 0, 102, 240},
        {1, 1000, 320, 240, 0, 0, 0, 240},
        {65535, 65535, 320, 240, 241, 321, 240, 240},     // below the smallest zoom, which set_zoom applies
        {65535, 1, 320, 240, 321, 240 << 16, 320, 0},
        {20000, 3, 240, 320, 0, 0, 240, 0},
        {1280, 960, 640, 480, 0x8000, 0x8000, 640, 480},  // another display size
        {1920, 1080, 1024, 600, 0, 0, 1024, 576},
    };
    auto scaled = [](Uint32 size, Uint32 z) { return Uint32((Uint64(size) * z) >> 16); };
    for (const Case &c : cases) {
        const FitZooms f = fit_zooms(c.w, c.h, c.vw, c.vh);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " in " +
                                 std::to_string(c.vw) + "x" + std::to_string(c.vh);
        if (c.inside) {
            EXPECT_EQ(f.inside, c.inside) << what;
            EXPECT_EQ(f.outside, c.outside) << what;
        }
        EXPECT_EQ(scaled(c.w, f.inside), c.in_w) << what;
        EXPECT_EQ(scaled(c.h, f.inside), c.in_h) << what;
        // inside: within the view, and exactly its size on one side
        EXPECT_LE(scaled(c.w, f.inside), c.vw) << what;
        EXPECT_LE(scaled(c.h, f.inside), c.vh) << what;
        EXPECT_TRUE(scaled(c.w, f.inside) == c.vw || scaled(c.h, f.inside) == c.vh) << what;
        // outside: covering it, and exactly its size on one side
        EXPECT_GE(scaled(c.w, f.outside), c.vw) << what;
        EXPECT_GE(scaled(c.h, f.outside), c.vh) << what;
        EXPECT_TRUE(scaled(c.w, f.outside) == c.vw || scaled(c.h, f.outside) == c.vh) << what;
        // the first such zooms: one less leaves the filled side a pixel short
        EXPECT_TRUE(scaled(c.w, f.inside - 1) < c.vw && scaled(c.h, f.inside - 1) < c.vh) << what;
        EXPECT_TRUE(scaled(c.w, f.outside - 1) < c.vw || scaled(c.h, f.outside - 1) < c.vh) << what;
        // the boxes of the whole scaled picture stay inside it
        for (Uint32 z : {f.inside, f.outside}) {
            const Uint64 inv = (Uint64(1) << 32) / z;
            EXPECT_LE(scaled(c.w, z) * inv, Uint64(c.w) << 16) << what;
            EXPECT_LE(scaled(c.h, z) * inv, Uint64(c.h) << 16) << what;
        }
    }
}

TEST_F(View, FitsFillTheViewAtEveryRotation)
{
    // Applied through set_zoom: the limiting side's shown part is the whole
    // view side, so nothing of the view is left black there.
    struct Case {
        int w, h, rot;
        Uint8 fit_mode;
        Uint16 view_w, view_h, scaled_w, scaled_h;
    } cases[] = {
        {1920, 1080, 0, 0, 320, 180, 320, 180},
        {1920, 1080, 1, 0, 240, 135, 240, 135},
        {1920, 1080, 0, 1, 320, 240, 426, 240},
        {1920, 1080, 3, 1, 240, 320, 568, 320},
        {4000, 3000, 0, 0, 320, 240, 320, 240},
        {4000, 3000, 2, 1, 320, 240, 320, 240},
        {6028, 3391, 0, 0, 320, 180, 320, 180},
        {3391, 6028, 3, 0, 180, 320, 180, 320},
        {10, 10, 0, 0, 40, 40, 40, 40},                 // held at 400%
        {65532, 65532, 0, 0, 320, 240, 654, 654},       // held at the smallest zoom
    };
    auto_fit = 1;
    for (const Case &c : cases) {
        Picture p(c.w, c.h);
        start_with(p);
        fit_mode = c.fit_mode;
        set_rotation(c.rot);
        apply_preferred_zoom();
        EXPECT_EQ(view_rect.w, c.view_w) << c.w << "x" << c.h << " rot " << c.rot;
        EXPECT_EQ(view_rect.h, c.view_h) << c.w << "x" << c.h << " rot " << c.rot;
        EXPECT_EQ(scaled_w, c.scaled_w) << c.w << "x" << c.h << " rot " << c.rot;
        EXPECT_EQ(scaled_h, c.scaled_h) << c.w << "x" << c.h << " rot " << c.rot;
    }
    fit_mode = 0;
}

TEST_F(View, FitZoomsFollowTheDisplaySize)
{
    free_work_surfaces();
    screen_w = 640;
    screen_h = 480;
    ASSERT_TRUE(create_work_surfaces());
    Picture p(1280, 960);
    show(p, 0x10000);
    EXPECT_EQ(fit_inside_zoom, 0x8000u);
    EXPECT_EQ(view_rect.w, 640);
    EXPECT_EQ(view_rect.h, 480);
    screen_w = 320;
    screen_h = 240;
}

TEST_F(View, PreferredZoomFollowsFitModeAndAutoFit)
{
    struct Case {
        Uint8 auto_fit, fit_mode;
        Uint32 want;  // 0: the zoom in force
    } cases[] = {
        {1, 0, 20972}, {1, 1, 31458}, {1, 2, 20972}, {0, 1, 0}, {0, 0, 0},
    };
    Picture p(1000, 500);  // fit zooms 20972 and 31458
    for (const Case &c : cases) {
        show(p, 0x12345);
        auto_fit = c.auto_fit;
        fit_mode = c.fit_mode;
        last_drawn.scaled_w = 7;
        apply_preferred_zoom();
        EXPECT_EQ(zoom, c.want ? c.want : 0x12345u) << int(c.auto_fit) << int(c.fit_mode);
        EXPECT_EQ(last_drawn.scaled_w, 0);
    }
}

TEST_F(View, NewPictureStartsUnturnedOrTurnedWhenPortrait)
{
    struct Case {
        int w, h;
        Uint8 auto_rotate;
        int want;
    } cases[] = {
        {480, 640, 1, 3}, {640, 480, 1, 0}, {500, 500, 1, 0}, {480, 640, 0, 0},
    };
    auto_fit = 1;
    fit_mode = 0;
    for (const Case &c : cases) {
        Picture p(c.w, c.h);
        start_with(p);
        rotation = 1;  // a turn made for the previous picture
        auto_rotate = c.auto_rotate;
        fit_new_image();
        EXPECT_EQ(rotation, c.want) << c.w << "x" << c.h;
        EXPECT_EQ(view, view_surfaces[c.want]);
        EXPECT_EQ(zoom, fit_inside_zoom);
    }
}

TEST_F(View, NothingChangesWhileNoPictureIsShown)
{
    Picture p(640, 480);
    struct Case {
        Uint8 ready;
        bool present;
    } cases[] = {{0, true}, {1, false}, {0, false}};
    for (const Case &c : cases) {
        show(p, 0x10000);
        pan_x = 30;
        auto_rotate = 1;
        image_ready = c.ready;
        image = c.present ? &p.surface : nullptr;
        Geometry before = snapshot();
        set_zoom(0x20000);
        zoom_by(ZOOM_IN_STEP);
        set_rotation(1);
        turn_view(1);
        apply_preferred_zoom();
        fit_new_image();
        EXPECT_TRUE(snapshot() == before) << int(c.ready) << c.present;
    }
}

// Pictures whose scaled size would pass what a signed 16-bit pan reaches,
// or whose rows are longer than SDL's 16-bit row length can say.
TEST_F(View, BigPicturesStayWithinTheFields)
{
    struct Case {
        int w, h, bpp;
        Uint32 z;
        Uint32 want_zoom;
        Uint16 want_w, want_h;
    } cases[] = {
        {8191, 10, 1, ZOOM_MAX, ZOOM_MAX, 32764, 40},     // fits at 400%
        {8192, 10, 1, ZOOM_MAX, 262143, 32767, 39},        // just held back
        {10000, 10000, 3, ZOOM_MAX, 214748, 32767, 32767},
        {16383, 2, 4, 0x10000, 0x10000, 16383, 2},
        {4, 100000, 1, 0x10000, 32768, 2, 32767},          // rows past 65535 are not reached
        {70000, 4, 1, 0x10000, 0x10000, 4464, 4},          // a row of 70000 bytes wraps to 4464
        {100000, 100000, 1, ZOOM_MIN, ZOOM_MIN, (34464 * 655) >> 16, (65535 * 655) >> 16},
    };
    for (const Case &c : cases) {
        Picture p(c.w, c.h, c.bpp);
        show(p, c.z);
        EXPECT_EQ(zoom, c.want_zoom) << c.w << "x" << c.h;
        EXPECT_EQ(inv_zoom, Uint32((Uint64(1) << 32) / zoom));
        EXPECT_EQ(scaled_w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(scaled_h, c.want_h) << c.w << "x" << c.h;
        // the far corner of the scaled picture maps into the addressable rows and columns
        Uint64 cols = std::min(c.w, p.surface.pitch / c.bpp);
        Uint64 rows = std::min(c.h, 65535);
        EXPECT_LE(Uint64(scaled_w) * inv_zoom, cols << 16);
        EXPECT_LE(Uint64(scaled_h) * inv_zoom, rows << 16);
    }
}

TEST_F(View, BigPictureZoomsInNoFurtherThanItsLimit)
{
    Picture p(20000, 3);
    show(p, ZOOM_MAX);
    EXPECT_EQ(zoom, 107374u);  // (2^31 - 1) / 20000
    EXPECT_STREQ(label_text[ZOOM_LABEL], "20000x3 164%");
    zoom_by(ZOOM_IN_STEP);
    EXPECT_EQ(zoom, 107374u);
    zoom_by(ZOOM_OUT_STEP);
    EXPECT_EQ(zoom, Uint32((Uint64(107374) * ZOOM_OUT_STEP) >> 16));
    // the centre is kept within a signed 16-bit pan, never wrapped
    pan_x = 32000;
    set_zoom(ZOOM_MAX);
    EXPECT_GE(pan_x, 0);
}
