// glintbox-keys cannot set a mode of no size: the start-failure with 108.
#include <cstdlib>

#include <gtest/gtest.h>

#include "main/startup.h"

TEST(KeysStartFailure, AModeThatCannotBeSetPrintsTheMessageWithOneHundredEight)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);  // reports a current size of 0x0
    char name[] = "glintbox-keys";
    char *argv[] = {name, nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(start_up(1, argv));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "src/main/startup.cpp:108\n");
}
