// glintbox-keys on a display that reports no size of its own (SDL's dummy
// driver): it takes the handheld's 320x240, full screen, and runs. On one
// that reports a size it takes that, and a second buffer only where the
// display's memory holds two frames of that size.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "main/display.h"
#include "main/frame.h"
#include "main/startup.h"
#include "support/events.h"
#include "support/fixtures.h"
#include "support/video_modes.h"

TEST(KeysRun, ADisplayOfNoSizeGetsThreeHundredTwentyByTwoHundredForty)
{
    std::string dir = make_temp_dir();
    make_picture(dir + "a.png", "-size 32x16 xc:red");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    char name[] = "glintbox-keys";
    std::string arg = dir + "a.png";
    char *argv[] = {name, const_cast<char *>(arg.c_str()), nullptr};
    ASSERT_TRUE(start_up(2, argv));
    EXPECT_EQ(screen_w, 320);
    EXPECT_EQ(screen_h, 240);
    EXPECT_EQ(screen->w, 320);
    EXPECT_EQ(screen->h, 240);
    EXPECT_EQ(view_surfaces[1]->w, 240);
    EXPECT_EQ(view_surfaces[1]->h, 320);
    EXPECT_NE(video_flags & SDL_FULLSCREEN, 0u);
    push_key(SDLK_ESCAPE);
    frame_loop();
    shut_down();
    EXPECT_EQ(read_file(dir + "glintbox.pref"), (std::vector<unsigned char>{0, 1, 0, 1, 0}));
}

TEST(KeysRun, ADisplayWithMemoryForOneFrameOfItsOwnSizeIsAskedSingleBuffered)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    reported = {true, 480, 640, 600};   // a 480x640x16 frame, twice a 320x240 one
    char name[] = "glintbox-keys";
    char *argv[] = {name, const_cast<char *>(dir.c_str()), nullptr};
    ASSERT_TRUE(start_up(2, argv));
    EXPECT_EQ(modes_asked, 1);
    EXPECT_EQ(video_flags & SDL_DOUBLEBUF, 0u);
    EXPECT_EQ(screen->w, 480);
    EXPECT_EQ(screen->h, 640);
    push_key(SDLK_ESCAPE);
    frame_loop();
    shut_down();
}
