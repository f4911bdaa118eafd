// Displays stricter than SDL's dummy driver: one that refuses a second
// buffer (as a framebuffer driver refuses SDL's own double-scan timings)
// still gets the viewer, single-buffered; one that refuses every mode gets
// the start-failure message; one whose memory holds no second frame is never
// asked for one (SDL's framebuffer driver would take it and draw past the
// memory's end).
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "main/display.h"
#include "main/frame.h"
#include "main/startup.h"
#include "support/events.h"
#include "support/fixtures.h"
#include "support/video_modes.h"

namespace {

struct StrictCase {
    Refused refused;
    bool double_buffered;   // what the viewer ends up with
    int modes_asked;
};

class StrictDisplay : public ::testing::TestWithParam<StrictCase> {};

bool start_on(const std::string &arg)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    char name[] = "glintbox";
    char *argv[] = {name, const_cast<char *>(arg.c_str()), nullptr};
    return start_up(2, argv);
}

}  // namespace

TEST_P(StrictDisplay, TheViewerStartsRunsAndEndsNormally)
{
    std::string dir = make_temp_dir();
    make_picture(dir + "a.png", "-size 32x16 xc:red");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    refused = GetParam().refused;
    ASSERT_TRUE(start_on(dir + "a.png"));
    EXPECT_EQ(modes_asked, GetParam().modes_asked);
    EXPECT_EQ((video_flags & SDL_DOUBLEBUF) != 0, GetParam().double_buffered);
    EXPECT_NE(video_flags & SDL_HWSURFACE, 0u);
    EXPECT_EQ(screen->w, 320);
    EXPECT_EQ(screen->h, 240);
    EXPECT_EQ(screen->format->BitsPerPixel, 16);
    for (int i = 0; i < 5; i++)
        frame();
    push_key(SDLK_ESCAPE);
    frame_loop();
    EXPECT_EQ(quit, 1);
    shut_down();
    EXPECT_EQ(read_file(dir + "glintbox.pref"), (std::vector<unsigned char>{0, 1, 0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Displays, StrictDisplay,
                         ::testing::Values(StrictCase{Refused::NOTHING, true, 1},
                                           StrictCase{Refused::DOUBLE_BUFFER, false, 2}),
                         [](const ::testing::TestParamInfo<StrictCase> &c) {
                             return c.param.refused == Refused::NOTHING ? "TakingASecondBuffer"
                                                                        : "RefusingASecondBuffer";
                         });

struct MemoryCase {
    const char *name;
    Uint32 video_mem;      // KB
    bool double_buffered;
};

class VideoMemory : public ::testing::TestWithParam<MemoryCase> {};

// A 320x240 display, whose mode both programs take: a frame is 150 KB.
TEST_P(VideoMemory, ASecondBufferIsAskedForOnlyWhereTwoFramesFit)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    reported = {true, 320, 240, GetParam().video_mem};
    ASSERT_TRUE(start_on(dir));
    EXPECT_EQ(modes_asked, 1);
    EXPECT_EQ((video_flags & SDL_DOUBLEBUF) != 0, GetParam().double_buffered);
    EXPECT_EQ(screen->w, 320);
    EXPECT_EQ(screen->h, 240);
    push_key(SDLK_ESCAPE);
    frame_loop();
    shut_down();
}

INSTANTIATE_TEST_SUITE_P(Displays, VideoMemory,
                         ::testing::Values(MemoryCase{"OneFrame", 150, false},
                                           MemoryCase{"TwoFramesLessOneKilobyte", 299, false},
                                           MemoryCase{"TwoFrames", 300, true},
                                           MemoryCase{"FourGigabytes", 4u << 20, true},
                                           MemoryCase{"NotKnown", 0, true}),
                         [](const ::testing::TestParamInfo<MemoryCase> &c) { return c.param.name; });

TEST(StartFailure, ADisplayThatRefusesEveryModePrintsTheMessageWithOneHundredEight)
{
    refused = Refused::EVERY_MODE;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(start_on(make_temp_dir()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "src/main/startup.cpp:108\n");
    EXPECT_EQ(modes_asked, 2);   // with the second buffer and without
}
