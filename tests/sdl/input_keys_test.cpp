// glintbox-keys: joystick buttons that mean nothing, and the display it asks for.
#include <gtest/gtest.h>

#include "main/display.h"
#include "main/input.h"
#include "profile/profile.h"
#include "support/events.h"
#include "support/fixtures.h"

TEST(KeysProfile, JoystickButtonsChangeNothing)
{
    start_dummy_display();
    input_init();
    // The range takes in buttons 8 to 15, which send command codes in the joystick program, and
    // 18, its about button.
    for (int b = 0; b < 20; b++)
        push_button(b);
    // Cleared after the pushes, so a code found below can only come from this poll.
    pending_key = 0;
    poll_input();
    EXPECT_EQ(pending_key, 0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(held[i], 0);
    EXPECT_EQ(quit, 0);
    SDL_Quit();
}

TEST(KeysProfile, DisplayTakesTheCurrentSizeFullScreen)
{
    // SDL reads the driver's name in SDL_Init, so it has to be set before that.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    // 400x300 is not the 320x240 other tests draw on, so a fixed size would fail here.
    ASSERT_NE(SDL_SetVideoMode(400, 300, 16, 0), nullptr);   // the dummy's current size from now on
    SDL_Surface *s = open_video_mode();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 400);
    EXPECT_EQ(s->h, 300);
    EXPECT_EQ(screen_w, 400);
    EXPECT_EQ(screen_h, 300);
    EXPECT_EQ(video_flags, Uint32(SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN));
    SDL_Quit();
}
