// glintbox-joy on displays of other sizes: its 320x240 in the middle of a
// bigger one, on black; the display itself where it is 320x240 or smaller.
#include <gtest/gtest.h>

#include "main/display.h"
#include "main/startup.h"
#include "support/fixtures.h"

namespace {

struct DisplayCase {
    const char *name;
    int current_w, current_h;      // the display's size before the viewer opens it
    int display_w, display_h;      // the mode the viewer sets, 0 for its own 320x240
};

class JoyDisplay : public ::testing::TestWithParam<DisplayCase> {
protected:
    void TearDown() override { SDL_Quit(); }
};

// The dummy driver reports the size of the last mode set as its current size.
void start_on_a_display_of(int w, int h)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(w, h, 16, 0), nullptr);
}

Uint16 pixel(SDL_Surface *s, int x, int y)
{
    return static_cast<Uint16 *>(s->pixels)[y * (s->pitch / 2) + x];
}

}  // namespace

TEST_P(JoyDisplay, TheViewerDrawsItsOwnSizeAndTheModeIsTheDisplays)
{
    const DisplayCase &c = GetParam();
    start_on_a_display_of(c.current_w, c.current_h);
    screen = open_video_mode();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 320);
    EXPECT_EQ(screen->h, 240);
    EXPECT_EQ(screen_w, 320);
    EXPECT_EQ(screen_h, 240);
    EXPECT_EQ(screen->format->BitsPerPixel, 16);
    if (!c.display_w) {
        EXPECT_EQ(display_surface, nullptr);
        EXPECT_EQ(screen, SDL_GetVideoSurface());
        EXPECT_EQ(video_flags & SDL_FULLSCREEN, 0u);
        return;
    }
    ASSERT_NE(display_surface, nullptr);
    EXPECT_EQ(display_surface, SDL_GetVideoSurface());
    EXPECT_EQ(display_surface->w, c.display_w);
    EXPECT_EQ(display_surface->h, c.display_h);
    EXPECT_NE(video_flags & SDL_FULLSCREEN, 0u);

    // Shown: screen's pixels in the middle, black around them, however
    // the display was filled before.
    SDL_FillRect(display_surface, nullptr, 0xFFFF);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            static_cast<Uint16 *>(screen->pixels)[y * (screen->pitch / 2) + x] = Uint16(x * 7 + y * 131 + 1);
    show_screen();
    const int left = (c.display_w - 320) / 2, top = (c.display_h - 240) / 2;
    int wrong = 0;
    for (int y = 0; y < c.display_h; y++)
        for (int x = 0; x < c.display_w; x++) {
            const bool inside = x >= left && x < left + 320 && y >= top && y < top + 240;
            const Uint16 want = inside ? Uint16((x - left) * 7 + (y - top) * 131 + 1) : 0;
            if (pixel(display_surface, x, y) != want && ++wrong < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << pixel(display_surface, x, y) << ", not " << want;
        }
    EXPECT_EQ(wrong, 0);
    SDL_FreeSurface(screen);
    screen = display_surface = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Sizes, JoyDisplay,
                         ::testing::Values(DisplayCase{"Its320x240", 320, 240, 0, 0},
                                           DisplayCase{"Bigger640x480", 640, 480, 640, 480},
                                           DisplayCase{"WiderOnly", 400, 240, 400, 240},
                                           DisplayCase{"OddlyBigger", 321, 243, 321, 243},
                                           DisplayCase{"Smaller", 160, 120, 0, 0}),
                         [](const ::testing::TestParamInfo<DisplayCase> &c) { return c.param.name; });
