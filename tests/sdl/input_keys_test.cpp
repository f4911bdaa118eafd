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
    for (int b = 0; b < 20; b++)
        push_button(b);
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
    // The dummy driver reports no current size, so the mode cannot be set:
    // this is the start-failure path, and the flags still say full screen.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    EXPECT_EQ(open_video_mode(), nullptr);
    EXPECT_EQ(video_flags, Uint32(SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN));
    EXPECT_EQ(screen_w, 0);
    SDL_Quit();
}
