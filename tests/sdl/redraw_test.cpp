// Redraw on real surfaces: every render path is compared with a direct
// scaler call for the whole shown part at the same pan, so the tests hold
// whatever the scalers compute. Also the quarter turns, the placing on the
// display, and pictures too big for the 16-bit geometry.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "main/constants.h"
#include "main/display.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/prefit.h"
#include "main/prefs.h"
#include "main/redraw.h"
#include "main/startup.h"
#include "main/view.h"
#include "main/zoom.h"
#include "scale/scale.h"
#include "support/fixtures.h"

namespace {

constexpr Uint16 MARKER = 0x1234;

Uint32 noise_state = 12345;
Uint8 noise()
{
    noise_state = noise_state * 1103515245u + 12345u;
    return Uint8(noise_state >> 16);
}

// A picture of bpp bytes per pixel in the layout the scalers read, filled
// with noise so that any misplaced pixel shows.
SDL_Surface *noise_picture(int w, int h, int bpp)
{
    static constexpr Uint32 masks[5][4] = {{}, {0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F, 0},
                                           {0xFF, 0xFF00, 0xFF0000, 0},
                                           {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
    const Uint32 *m = masks[bpp];
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp * 8, m[0], m[1], m[2], m[3]);
    if (!s)
        return nullptr;
    if (bpp == 1) {
        SDL_Color colors[256];
        for (SDL_Color &c : colors)
            c = {noise(), noise(), noise(), 0};
        SDL_SetColors(s, colors, 0, 256);
    }
    Uint8 *p = static_cast<Uint8 *>(s->pixels);
    for (int i = 0; i < s->pitch * h; i++)
        p[i] = noise();
    return s;
}

Uint16 pixel(const SDL_Surface *s, int x, int y)
{
    return static_cast<const Uint16 *>(s->pixels)[y * (s->pitch / 2) + x];
}

void fill(SDL_Surface *s, Uint16 colour) { SDL_FillRect(s, nullptr, colour); }

class Redraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        auto_fit = 0;
        auto_rotate = 0;
    }

    void TearDown() override
    {
        if (image)
            SDL_FreeSurface(image);
        image = nullptr;
        if (reference)
            SDL_FreeSurface(reference);
        free_work_surfaces();
        SDL_Quit();
    }

    // Installs the picture and shows it at rotation r and zoom z, as a new
    // picture would be (the geometry starts afresh).
    void show(SDL_Surface *picture, int r, Uint32 z)
    {
        ASSERT_NE(picture, nullptr);
        if (image)
            SDL_FreeSurface(image);
        image = picture;
        image_ready = 1;
        zoom = inv_zoom = 0x10000;
        view_rect = {0, 0, 0, 0};
        pan_x = pan_y = 0;
        set_rotation(r);
        set_zoom(z);
    }

    // The shown part at pan (px, py) rendered whole by the scaler itself,
    // into a surface shaped like view.
    void render_reference(int px, int py)
    {
        if (reference && reference->w != view->w) {
            SDL_FreeSurface(reference);
            reference = nullptr;
        }
        if (!reference)
            reference = SDL_CreateRGBSurface(SDL_SWSURFACE, view->w, view->h, 16, 0, 0, 0, 0);
        fill(reference, MARKER);
        SDL_Rect r = view_rect;
        scalers[image->format->BytesPerPixel](image, reference, Uint32(px) * inv_zoom,
                                              Uint32(py) * inv_zoom, &r, zoom, inv_zoom);
    }

    // Pixels of the shown part where view and the reference differ.
    int differences()
    {
        int blank = 0;
        for (int y = 0; y < view_rect.h; y++)
            for (int x = 0; x < view_rect.w; x++)
                blank += pixel(reference, x, y) == MARKER;
        if (blank && blank == view_rect.w * view_rect.h)
            ADD_FAILURE() << "the scaler drew nothing";
        int n = 0;
        for (int y = 0; y < view_rect.h; y++)
            for (int x = 0; x < view_rect.w; x++)
                n += pixel(view, x, y) != pixel(reference, x, y);
        return n;
    }

    SDL_Surface *reference = nullptr;
};

}  // namespace

TEST_F(Redraw, FullRenderAfterSetZoomForEveryPixelSize)
{
    for (int bpp = 1; bpp <= 4; bpp++) {
        show(noise_picture(500, 400, bpp), 0, 0xCCCC);
        pan_x = 37;
        pan_y = 55;
        last_drawn = {37, 55, 0, 0};  // the pan is that of the last redraw, but set_zoom came after
        fill(view, MARKER);
        redraw();
        render_reference(37, 55);
        EXPECT_EQ(differences(), 0) << bpp << " bytes per pixel";
        EXPECT_EQ(last_drawn.pan_x, 37);
        EXPECT_EQ(last_drawn.pan_y, 55);
        EXPECT_EQ(last_drawn.scaled_w, scaled_w);
        EXPECT_EQ(last_drawn.scaled_h, scaled_h);
    }
}

TEST_F(Redraw, PanIsBroughtIntoRange)
{
    struct Case {
        int w, h;
        Sint16 pan_x, pan_y, want_x, want_y;
    } cases[] = {
        {500, 400, -20, -1, 0, 0},
        {500, 400, 181, 161, 180, 160},
        {500, 400, 32767, 32767, 180, 160},
        {100, 50, 5, 7, 0, 0},  // smaller than view
        {500, 50, 200, -3, 180, 0},
    };
    for (const Case &c : cases) {
        show(noise_picture(c.w, c.h, 3), 0, 0x10000);
        pan_x = c.pan_x;
        pan_y = c.pan_y;
        redraw();
        EXPECT_EQ(pan_x, c.want_x) << c.pan_x;
        EXPECT_EQ(pan_y, c.want_y) << c.pan_y;
        render_reference(c.want_x, c.want_y);
        EXPECT_EQ(differences(), 0) << c.pan_x << "," << c.pan_y;
    }
}

// Only a shown part larger than the scaled picture gives a negative upper
// bound; the lower bound, applied last, still wins.
TEST_F(Redraw, PanLowerBoundWinsOverANegativeUpperBound)
{
    show(noise_picture(100, 50, 3), 0, 0x10000);
    scaled_w = 60;
    scaled_h = 10;
    pan_x = 5;
    pan_y = -5;
    redraw();
    EXPECT_EQ(pan_x, 0);
    EXPECT_EQ(pan_y, 0);
}

TEST_F(Redraw, UnchangedPanRendersNothing)
{
    show(noise_picture(500, 400, 3), 0, 0x10000);
    pan_x = 40;
    redraw();
    fill(view, MARKER);
    redraw();
    EXPECT_EQ(pixel(view, 0, 0), MARKER);
    EXPECT_EQ(pixel(view, 319, 239), MARKER);
    EXPECT_EQ(pixel(screen, 160, 120), MARKER);  // but the display is drawn again
}

// After a pan, view equals a whole render at the new pan; the blit of view
// onto itself must copy correctly in every direction.
TEST_F(Redraw, ScrollEqualsAFullRenderAtTheNewPan)
{
    struct Move {
        int dx, dy;
    } moves[] = {{20, 0}, {-20, 0}, {0, 20}, {0, -20}, {20, 20}, {-20, 20}, {20, -20},
                 {-20, -20}, {7, -13}, {-1, 1}, {319, 0}, {0, -239}, {-150, 100}};
    for (int r = 0; r < 3; r++) {
        for (const Move &m : moves) {
            show(noise_picture(1000, 800, 2), r, 0x10000);
            pan_x = 300;
            pan_y = 300;
            redraw();
            pan_x = Sint16(300 + m.dx);
            pan_y = Sint16(300 + m.dy);
            redraw();
            EXPECT_EQ(last_drawn.pan_x, pan_x);
            render_reference(pan_x, pan_y);
            EXPECT_EQ(differences(), 0) << "rotation " << r << " move " << m.dx << "," << m.dy;
        }
    }
}

// Only the strips a pan uncovered are scaled: whole shown width or height,
// so a diagonal move scales the corner in both.
TEST_F(Redraw, ScrollScalesOnlyTheUncoveredStrips)
{
    struct Move {
        int dx, dy;
    } moves[] = {{-20, 0}, {20, 0}, {0, -20}, {0, 20}, {20, 20}, {-20, -20}, {13, -7}};
    for (const Move &m : moves) {
        show(noise_picture(1000, 800, 3), 0, 0x10000);
        pan_x = pan_y = 300;
        redraw();
        fill(view, MARKER);
        pan_x = Sint16(300 + m.dx);
        pan_y = Sint16(300 + m.dy);
        redraw();
        render_reference(pan_x, pan_y);
        int w = view_rect.w, h = view_rect.h, wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool strip = (m.dx < 0 && x < -m.dx) || (m.dx > 0 && x >= w - m.dx) ||
                             (m.dy < 0 && y < -m.dy) || (m.dy > 0 && y >= h - m.dy);
                Uint16 want = strip ? pixel(reference, x, y) : MARKER;
                wrong += pixel(view, x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << "move " << m.dx << "," << m.dy;
    }
}

TEST_F(Redraw, JumpAsWideAsTheShownPartRendersEverything)
{
    for (int dx : {320, -320, 700}) {
        show(noise_picture(1400, 300, 1), 0, 0x10000);
        pan_x = 400;
        redraw();
        pan_x = Sint16(400 + dx);
        redraw();
        render_reference(pan_x, pan_y);
        EXPECT_EQ(differences(), 0) << dx;
    }
}

// Where view pixel (i, j) lands in view_surfaces[0] after the turn.
void turned(int r, int i, int j, int &x, int &y)
{
    const int W = screen_w, H = screen_h;
    switch (r) {
    case 1: x = W - 1 - j; y = i; break;
    case 2: x = W - 1 - i; y = H - 1 - j; break;
    case 3: x = j; y = H - 1 - i; break;
    default: x = i; y = j; break;
    }
}

TEST_F(Redraw, RotateTurnsTheWholeView)
{
    // The turn is sized by the display, whatever size that is.
    struct Size {
        int w, h;
    } sizes[] = {{320, 240}, {7, 5}, {5, 7}};
    for (const Size &s : sizes) {
        free_work_surfaces();
        screen_w = s.w;
        screen_h = s.h;
        ASSERT_TRUE(create_work_surfaces());
        for (int r = 1; r <= 3; r++) {
            rotation = r;
            view = view_surfaces[r];
            Uint16 *p = static_cast<Uint16 *>(view->pixels);
            for (int k = 0; k < view->w * view->h; k++)
                p[k] = Uint16(k * 40503u + r);
            fill(view_surfaces[0], MARKER);
            rotate();
            int wrong = 0;
            for (int j = 0; j < view->h; j++)
                for (int i = 0; i < view->w; i++) {
                    int x, y;
                    turned(r, i, j, x, y);
                    wrong += pixel(view_surfaces[0], x, y) != pixel(view, i, j);
                }
            EXPECT_EQ(wrong, 0) << s.w << "x" << s.h << " rotation " << r;
        }
    }
}

TEST_F(Redraw, TurnedShownPartIsCentredOnBlack)
{
    struct Case {
        int w, h, r;
        SDL_Rect src;
        Sint16 dst_x, dst_y;
    } cases[] = {
        {100, 50, 0, {0, 0, 100, 50}, 110, 95},
        {100, 50, 1, {270, 0, 50, 100}, 135, 70},
        {100, 50, 2, {220, 190, 100, 50}, 110, 95},
        {100, 50, 3, {0, 140, 50, 100}, 135, 70},
        {640, 480, 0, {0, 0, 320, 240}, 0, 0},
        {640, 480, 1, {0, 0, 320, 240}, 0, 0},
        {640, 480, 2, {0, 0, 320, 240}, 0, 0},
        {640, 480, 3, {0, 0, 320, 240}, 0, 0},
        {33, 21, 1, {299, 0, 21, 33}, 149, 103},
    };
    for (const Case &c : cases) {
        show(noise_picture(c.w, c.h, 4), c.r, 0x10000);
        fill(screen, 0xFFFF);
        redraw();
        EXPECT_EQ(out_src_rect.x, c.src.x) << c.w << " rotation " << c.r;
        EXPECT_EQ(out_src_rect.y, c.src.y) << c.w << " rotation " << c.r;
        EXPECT_EQ(out_src_rect.w, c.src.w) << c.w << " rotation " << c.r;
        EXPECT_EQ(out_src_rect.h, c.src.h) << c.w << " rotation " << c.r;
        EXPECT_EQ(out_dst_rect.x, c.dst_x) << c.w << " rotation " << c.r;
        EXPECT_EQ(out_dst_rect.y, c.dst_y) << c.w << " rotation " << c.r;

        // The display: black, with the turned render of the shown part.
        render_reference(0, 0);
        std::vector<Uint16> want(320 * 240, 0);
        for (int j = 0; j < view_rect.h; j++)
            for (int i = 0; i < view_rect.w; i++) {
                int x, y;
                turned(c.r, i, j, x, y);
                want[(y - c.src.y + c.dst_y) * 320 + x - c.src.x + c.dst_x] = pixel(reference, i, j);
            }
        int wrong = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++)
                wrong += pixel(screen, x, y) != want[y * 320 + x];
        EXPECT_EQ(wrong, 0) << c.w << " rotation " << c.r;
    }
}

TEST_F(Redraw, ShownPartOfNoWidthLeavesTheDisplayBlack)
{
    for (int r = 0; r < 4; r++) {
        show(noise_picture(1, 100, 3), r, ZOOM_MIN);
        ASSERT_EQ(view_rect.w, 0);
        fill(screen, 0xFFFF);
        redraw();
        int lit = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++)
                lit += pixel(screen, x, y) != 0;
        EXPECT_EQ(lit, 0) << "rotation " << r;
    }
}

namespace {

// A 1-byte picture whose own pixels are greys and whose every byte beyond
// them (row padding, rows past 65535, memory after the picture) maps to
// red: a read outside shows as red above blue in the result.
constexpr Uint8 OUTSIDE = 255;

struct Guarded {
    std::vector<Uint8> block;
    SDL_Surface *surface;
};

Guarded guarded_picture(int w, int h, int addressable_w, int addressable_h)
{
    Guarded g;
    int row = (w + 3) & ~3;  // as SDL lays out its own surfaces
    g.block.assign(size_t(row) * h + 4096, OUTSIDE);
    g.surface = SDL_CreateRGBSurfaceFrom(g.block.data(), w, h, 8, row, 0, 0, 0, 0);
    SDL_Color colors[256];
    for (int i = 0; i < 256; i++)
        colors[i] = {Uint8(i), Uint8(i), Uint8(i), 0};
    colors[OUTSIDE] = {255, 0, 0, 0};
    SDL_SetColors(g.surface, colors, 0, 256);
    int pitch = g.surface->pitch;  // as SDL recorded it, possibly cut to 16 bits
    for (int y = 0; y < addressable_h; y++)
        for (int x = 0; x < addressable_w; x++)
            g.block[size_t(y) * pitch + x] = Uint8((x * 7 + y * 13) % 255);
    return g;
}

int reddish_pixels(const SDL_Surface *s, int w, int h)
{
    int n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Uint16 p = pixel(s, x, y);
            n += (p >> 11) != (p & 0x1F);
        }
    return n;
}

}  // namespace

// Every zoom from the largest allowed down to ZOOM_MIN, with the pan at the
// far corner and scrolled both ways: the scaler is never asked to read
// outside the picture, and the sizes stay within a signed 16-bit pan.
TEST_F(Redraw, BigPicturesAreNeverReadOutside)
{
    struct Case {
        int w, h, addressable_w, addressable_h;
    } cases[] = {
        {70000, 4, 70000 & 0xFFFF, 4},  // SDL keeps the row length 70000 as 4464
        {4, 70000, 4, 65535},
        {16381, 3, 16381, 3},           // 3 bytes of row padding at the right
    };
    for (const Case &c : cases) {
        Guarded g = guarded_picture(c.w, c.h, c.addressable_w, c.addressable_h);
        ASSERT_NE(g.surface, nullptr);
        show(g.surface, 0, ZOOM_MAX);
        for (int step = 0; step < 40; step++) {
            EXPECT_LE(scaled_w, 32767);
            EXPECT_LE(scaled_h, 32767);
            for (Sint16 px : {Sint16(32767), Sint16(32747), Sint16(32767), Sint16(0), Sint16(32767)}) {
                pan_x = px;
                pan_y = 32767;
                redraw();
                EXPECT_LE((Uint64(pan_x) + view_rect.w) * inv_zoom, Uint64(c.addressable_w) << 16);
                EXPECT_LE((Uint64(pan_y) + view_rect.h) * inv_zoom, Uint64(c.addressable_h) << 16);
                EXPECT_EQ(reddish_pixels(view, view_rect.w, view_rect.h), 0)
                    << c.w << "x" << c.h << " zoom " << zoom << " pan " << pan_x;
            }
            if (zoom == ZOOM_MIN)
                break;
            zoom_by(ZOOM_OUT_STEP);
        }
        EXPECT_EQ(zoom, ZOOM_MIN);
        image = nullptr;
        SDL_FreeSurface(g.surface);
    }
}

#ifndef NDEBUG
TEST_F(Redraw, AssertsOnImpossibleValues)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    show(noise_picture(100, 50, 3), 0, 0x10000);
    image->format->BytesPerPixel = 5;
    EXPECT_DEATH(redraw(), "bpp >= 1 && bpp <= 4");
    image->format->BytesPerPixel = 3;
    rotation = 4;
    EXPECT_DEATH(rotate(), "rotation >= 0 && rotation <= 3");
    rotation = 0;
}
#endif

// The fit the loader makes while a picture decodes: fed the rows in uneven
// bands, as a decoder child writes them, it is what the first redraw after
// the install draws, provided the view came out as foreseen; after that,
// and for any other view, the picture is scaled as always. The picture is
// blanked after the fit is made, so the screen tells which was drawn.
TEST_F(Redraw, TheFitMadeWhileDecodingIsDrawnOnceAndOnlyForItsView)
{
    struct Case {
        const char *what;
        int w, h, shift;        // as held, and held at 1/2^shift
        Uint8 rotate, fill;     // the preferences when the picture is installed
        bool whole;             // all rows came in
        bool drawn;             // the fit is drawn
    } cases[] = {
        {"landscape", 1000, 750, 0, 1, 0, true, true},
        {"portrait, turned", 600, 900, 0, 1, 0, true, true},
        {"portrait, not turned", 600, 900, 0, 0, 0, true, true},
        {"held at half its size", 700, 420, 1, 1, 0, true, true},
        {"an odd size", 997, 389, 0, 1, 0, true, true},
        {"the rows not all in", 1000, 750, 0, 1, 0, false, false},
        {"filling the view instead", 1000, 700, 0, 1, 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto_fit = 1;
        auto_rotate = c.rotate;
        fit_mode = 0;
        publish_fit_policy();
        SDL_Surface *picture = noise_picture(c.w, c.h, 2);
        ASSERT_NE(picture, nullptr);
        PictureSize size = {Uint16(c.w << c.shift), Uint16(c.h << c.shift), Uint8(c.shift)};
        prefit_begin(1);
        int last = c.whole ? c.h : c.h - 1;
        for (int rows : {1, 7, c.h / 3, c.h / 3 + 1, c.h / 2, last})
            prefit_rows({static_cast<const Uint8 *>(picture->pixels), c.w, c.h, picture->pitch, size, rows, false});

        // Installed as the loader does it, fitted as the frame then does it.
        fit_mode = c.fill;
        publish_fit_policy();
        if (image)
            SDL_FreeSurface(image);
        image = picture;
        image_size = size;
        image_serial++;
        prefit_install(image);
        image_ready = 1;
        fit_installed_image();
        SDL_Surface *want = SDL_CreateRGBSurface(SDL_SWSURFACE, view->w, view->h, 16, 0, 0, 0, 0);
        SDL_Rect r = view_rect;
        fixed_scale_16(image, want, 0, 0, &r, zoom << c.shift, inv_zoom >> c.shift);
        if (reference)
            SDL_FreeSurface(reference);
        reference = want;
        fill(image, 0);

        // Drawn from the fit: the picture as it was; scaled: black.
        auto blank = [] {
            for (int y = 0; y < view_rect.h; y++)
                for (int x = 0; x < view_rect.w; x++)
                    if (pixel(view, x, y))
                        return false;
            return true;
        };
        redraw();
        EXPECT_EQ(differences() == 0, c.drawn) << differences() << " pixels differ";
        EXPECT_EQ(blank(), !c.drawn);
        last_drawn.scaled_w = 0;  // drawn anew
        redraw();
        EXPECT_TRUE(blank());
        image_size = PictureSize{};
    }
}
