// The preferences file: what each content reads as, and what is written back.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/menu.h"
#include "main/prefs.h"
#include "support/fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;

class Prefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void reset()
    {
        fit_mode = 0;
        auto_fit = 1;
        auto_rotate = 0;
        reset_to_top = 1;
    }
    Bytes values() { return {fit_mode, auto_fit, auto_rotate, reset_to_top}; }
    std::string dir;
};

}  // namespace

TEST_F(Prefs, ReadsEachContentAndWritesItBackNormalised)
{
    struct Case {
        const char *what;
        bool present;
        Bytes file, read, written;
    } cases[] = {
        {"no file", false, {}, {0, 1, 0, 1}, {0, 1, 0, 1}},
        {"switches normalised", true, {1, 5, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}},
        {"two bytes", true, {1, 0}, {1, 0, 1, 1}, {1, 0, 1, 1}},
        {"empty", true, {}, {0xFF, 1, 1, 1}, {0xFF, 1, 1, 1}},
        {"fit mode kept as it is", true, {7, 0, 1, 1}, {7, 0, 1, 1}, {7, 0, 1, 1}},
        {"bytes after the fourth ignored", true, {1, 0, 1, 0, 9, 9}, {1, 0, 1, 0}, {1, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        reset();
        unlink(prefs_file_name);
        if (c.present)
            write_file(prefs_file_name, c.file);
        load_preferences();
        EXPECT_EQ(values(), c.read) << c.what;
        save_preferences();
        EXPECT_EQ(read_file(prefs_file_name), c.written) << c.what;
    }
}

TEST_F(Prefs, SomethingThatCannotBeReadOrWrittenChangesNothing)
{
    ASSERT_EQ(mkdir(prefs_file_name, 0755), 0);  // stands in the file's place
    reset();
    auto_rotate = 1;
    load_preferences();
    EXPECT_EQ(values(), (Bytes{0, 1, 1, 1}));
    save_preferences();  // must not fail loudly or crash
    struct stat st;
    ASSERT_EQ(stat(prefs_file_name, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

namespace {

// Every name in the working directory.
std::vector<std::string> names_here()
{
    std::vector<std::string> names;
    DIR *d = opendir(".");
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(Prefs, ASymbolicLinkIsReplacedNeverWrittenThrough)
{
    write_file("target", {9, 9, 9, 9, 9});
    for (const char *to : {"target", "dangling"}) {
        unlink(prefs_file_name);
        ASSERT_EQ(symlink(to, prefs_file_name), 0);
        reset();
        save_preferences();
        struct stat st;
        ASSERT_EQ(lstat(prefs_file_name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << to;
        EXPECT_EQ(read_file(prefs_file_name), (Bytes{0, 1, 0, 1})) << to;
        EXPECT_EQ(read_file("target"), (Bytes{9, 9, 9, 9, 9})) << to;
        EXPECT_FALSE(file_exists("dangling")) << to;
    }
}

TEST_F(Prefs, AFailedSaveLeavesNothingBehind)
{
    ASSERT_EQ(mkdir(prefs_file_name, 0755), 0);  // the new file cannot take the name
    save_preferences();
    EXPECT_EQ(names_here(), (std::vector<std::string>{prefs_file_name}));
}

TEST_F(Prefs, TheNewFileHasTheUsualPermissions)
{
    mode_t mask = umask(022);
    save_preferences();
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(prefs_file_name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(names_here(), (std::vector<std::string>{prefs_file_name}));
}
