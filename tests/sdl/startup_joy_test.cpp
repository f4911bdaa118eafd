// glintbox-joy from start to end in one process: start-up, frames, the quit
// command and the shutdown order, with the selector open or closed.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "decoder/sandbox.h"
#include "files/listing.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/selector.h"
#include "main/startup.h"
#include "support/decoders.h"
#include "support/events.h"
#include "support/fixtures.h"
#include "support/video_modes.h"

namespace {

std::string run_until_quit(const char *arg)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    char name[] = "glintbox-joy";
    char *argv[] = {name, const_cast<char *>(arg), nullptr};
    EXPECT_TRUE(start_up(2, argv));
    EXPECT_TRUE(display_held);
    EXPECT_EQ(screen->w, 320);
    EXPECT_EQ(screen->format->BitsPerPixel, 16);
    EXPECT_EQ(view_surfaces[1]->w, 240);
    EXPECT_EQ(view_surfaces[1]->h, 320);
    EXPECT_EQ(view_surfaces[3], view_surfaces[1]);
    for (int i = 0; i < 5; i++)
        frame();
    push_key(SDLK_ESCAPE);
    frame_loop();
    EXPECT_EQ(quit, 1);
    shut_down();
    return std::string(current_dir);
}

// A run started on a picture made for it in a new folder, the working one.
bool start_on_picture(const char *file, const char *convert_args)
{
    std::string dir = make_temp_dir();
    make_picture(dir + file, convert_args);
    if (chdir(dir.c_str()) != 0)
        return false;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    char name[] = "glintbox-joy";
    std::string arg = dir + file;
    char *argv[] = {name, const_cast<char *>(arg.c_str()), nullptr};
    image_ready = 0;
    loader_stop = 0;
    quit = 0;
    browser_open = 0;  // as a run starts, whatever an earlier test left
    return start_up(2, argv);
}

}  // namespace

TEST(JoyRun, APictureIsShownAndTheEscapeKeyEndsTheRunNormally)
{
    std::string dir = make_temp_dir();
    make_picture(dir + "a.png", "-size 32x16 xc:red");
    make_picture(dir + "b.png", "-size 32x16 xc:blue");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    run_until_quit((dir + "b.png").c_str());
    EXPECT_EQ(file_index, 2);
    EXPECT_EQ(read_file(dir + "glintbox.pref"), (std::vector<unsigned char>{0, 1, 0, 1, 0}));
    EXPECT_EQ(loader_stop, 1);
    EXPECT_EQ(image, nullptr);  // the loader let go of everything
}

// On a bigger display it sets the display's own size, to show its 320x240
// in the middle, so a second buffer is asked for only where the memory
// holds two frames of that (a 480x640x16 frame is 600 KB).
class JoyBiggerDisplay : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(JoyBiggerDisplay, IsAskedDoubleBufferedOnlyWithMemoryForTwoOfItsFrames)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    reported = {true, 480, 640, Uint32(GetParam().first)};
    run_until_quit(dir.c_str());
    EXPECT_EQ(modes_asked, 1);
    EXPECT_EQ((video_flags & SDL_DOUBLEBUF) != 0, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(VideoMemoryKb, JoyBiggerDisplay,
                         ::testing::Values(std::make_pair(1200, true), std::make_pair(1199, false),
                                           std::make_pair(600, false)));

TEST(JoyRun, QuittingWithTheSelectorOpenReleasesTheList)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // With the selector open the loader waits for the list; shutdown must
    // release it before waiting for the loader, or this never returns.
    EXPECT_EQ(run_until_quit(dir.c_str()), dir);
    EXPECT_EQ(browser_open, 1);
    EXPECT_TRUE(file_exists(dir + "glintbox.pref"));
}

TEST(JoyRun, NothingIsInstalledBeforeTheFirstFrameSleeps)
{
    ASSERT_TRUE(start_on_picture("a.png", "-size 4x4 xc:red"));
    // Once the picture's decoder has ended the loader has the picture; a
    // loader free to install would have done so within the 100 ms waited
    // then (nothing to wait for: what is tested is that nothing happens).
    EXPECT_TRUE(wait_until([] { return sandbox_children_made() > 0 && decoder_processes(true).empty(); }));
    SDL_Delay(100);
    EXPECT_EQ(image, nullptr);  // it waits for display_lock, held since before it started
    EXPECT_EQ(int(image_ready), 0);
    quit = 1;
    frame_loop();
    shut_down();
}

// The picture named begins decoding before the display opens, planned for
// the preferences the run starts with, and the loader's first decode of it
// takes that decode over even when it asks only after the preferences are
// read (held back here until start-up is done): one child, whatever the
// order.
TEST(JoyRun, TheNamedPictureIsDecodedEarlyAndOnceOnly)
{
    Uint32 before = sandbox_children_made();
    list_wanted = 1;  // the loader's passes wait
    ASSERT_TRUE(start_on_picture("a.jpg", "-size 400x300 xc:red"));
    EXPECT_EQ(sandbox_children_made() - before, 1u) << "not decoded early";
    list_wanted = 0;
    for (int frames = 0; !(image_ready && image) && frames < 2000; frames++)
        frame();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(sandbox_children_made() - before, 1u) << "decoded again";
    quit = 1;
    frame_loop();
    shut_down();
}
