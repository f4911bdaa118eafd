// The device is 32-bit ARM: when these tests run there (under qemu), make
// sure they really are running on its data model.
#include <climits>

#include <gtest/gtest.h>

TEST(Platform, ArmBuildRunsOnTheDevicesDataModel)
{
#if defined(__arm__)
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(sizeof(void *), 4u);
    EXPECT_EQ(CHAR_MIN, 0) << "plain char is unsigned on the device";
#else
    GTEST_SKIP() << "not an ARM build";
#endif
}
