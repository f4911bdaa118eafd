// The preferences file: what each content reads as, and what is written back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/menu.h"
#include "main/prefs.h"
#include "support/fixtures.h"
#include "support/library_seams.h"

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
        thumbnails = 0;
    }
    Bytes values() { return {fit_mode, auto_fit, auto_rotate, reset_to_top, thumbnails}; }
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
        {"no file", false, {}, {0, 1, 0, 1, 0}, {0, 1, 0, 1, 0}},
        {"switches normalised", true, {1, 5, 0, 0, 3}, {1, 1, 0, 0, 1}, {1, 1, 0, 0, 1}},
        {"four bytes, from before the thumbnails", true, {1, 1, 0, 1}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}},
        {"two bytes", true, {1, 0}, {1, 0, 1, 1, 0}, {1, 0, 1, 1, 0}},
        {"empty", true, {}, {0xFF, 1, 1, 1, 0}, {0xFF, 1, 1, 1, 0}},
        {"fit mode kept as it is", true, {7, 0, 1, 1, 0}, {7, 0, 1, 1, 0}, {7, 0, 1, 1, 0}},
        {"bytes after the fifth ignored", true, {1, 0, 1, 0, 1, 9}, {1, 0, 1, 0, 1}, {1, 0, 1, 0, 1}},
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
    EXPECT_EQ(values(), (Bytes{0, 1, 1, 1, 0}));
    ::testing::internal::CaptureStderr();
    save_preferences();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "glintbox: cannot save preferences to glintbox.pref: Is a directory\n");
    struct stat st;
    ASSERT_EQ(stat(prefs_file_name, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A full card fails the write (a seam stands in for it): the old file
// stays, and one line says why.
TEST_F(Prefs, AFullCardKeepsTheOldFileAndSaysSo)
{
    write_file(prefs_file_name, {1, 0, 1, 0});
    reset();
    write_fails_with = ENOSPC;
    ::testing::internal::CaptureStderr();
    save_preferences();
    write_fails_with = 0;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "glintbox: cannot save preferences to glintbox.pref: No space left on device\n");
    EXPECT_EQ(read_file(prefs_file_name), (Bytes{1, 0, 1, 0}));
    // With room again the save goes through, without a word.
    ::testing::internal::CaptureStderr();
    save_preferences();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(prefs_file_name), (Bytes{0, 1, 0, 1, 0}));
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
        EXPECT_EQ(read_file(prefs_file_name), (Bytes{0, 1, 0, 1, 0})) << to;
        EXPECT_EQ(read_file("target"), (Bytes{9, 9, 9, 9, 9})) << to;
        EXPECT_FALSE(file_exists("dangling")) << to;
    }
}

TEST_F(Prefs, AFailedSaveLeavesNothingBehind)
{
    ASSERT_EQ(mkdir(prefs_file_name, 0755), 0);  // the new file cannot take the name
    ::testing::internal::CaptureStderr();
    save_preferences();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names_here(), (std::vector<std::string>{prefs_file_name}));
    write_fails_with = ENOSPC;  // and nothing of a write that failed
    ::testing::internal::CaptureStderr();
    save_preferences();
    write_fails_with = 0;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names_here(), (std::vector<std::string>{prefs_file_name}));
}

// A save killed before its new file took the name leaves that file, with
// up to five bytes in it; the next start removes it, and nothing else.
TEST_F(Prefs, TheNewFileOfASaveKilledPartwayGoesAtTheNextStart)
{
    for (const char *left : {"glintbox.pref.a1B2c3", "glintbox.pref.ZZZZZZ"})
        write_file(left, {1, 0});
    write_file("glintbox.pref.000000", {});
    write_file("glintbox.pref.XyZ789", {0, 1, 0, 1});
    // Names a save never makes, all regular files of up to five bytes.
    std::vector<std::string> kept = {
        "glintbox.pref.abcde", "glintbox.pref.abcdefg", "glintbox.pref.abc-de", "glintbox.pref.abc.de",
        "glintbox.prefXabcdef", "xglintbox.pref.abcdef", "glintbox.pref.abcdef~", "glintbox.tmp.abcdef",
    };
    for (const std::string &name : kept)
        write_file(name, {1});
    // The right name on what a save never leaves.
    write_file("glintbox.pref.Big123", {1, 0, 0, 0, 0, 0});  // longer than the preferences
    write_file("target", {9});
    EXPECT_EQ(symlink("target", "glintbox.pref.Lnk123"), 0);      // a link, to a file that would pass
    EXPECT_EQ(symlink("nowhere", "glintbox.pref.Lnk456"), 0);
    write_file("glintbox.pref.Two123", {1});
    EXPECT_EQ(link("glintbox.pref.Two123", "second-name"), 0);    // a file with another name too
    EXPECT_EQ(mkdir("glintbox.pref.Dir123", 0755), 0);
    EXPECT_EQ(mkfifo("glintbox.pref.Fif123", 0644), 0);
    // The new file of a save under way in another viewer: it holds the lock.
    write_file("glintbox.pref.Busy12", {0, 1});
    int busy = open("glintbox.pref.Busy12", O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);
    // Another user's (where we may give it away).
    write_file("glintbox.pref.Other1", {1});
    if (chown("glintbox.pref.Other1", 65534, 65534) == 0)
        kept.push_back("glintbox.pref.Other1");
    else
        unlink("glintbox.pref.Other1");
    write_file(prefs_file_name, {1, 0, 1, 0});
    kept.insert(kept.end(), {"glintbox.pref.Big123", "target", "glintbox.pref.Lnk123", "glintbox.pref.Lnk456",
                             "glintbox.pref.Two123", "second-name", "glintbox.pref.Dir123", "glintbox.pref.Fif123",
                             "glintbox.pref.Busy12", prefs_file_name});
    std::sort(kept.begin(), kept.end());

    reset();
    load_preferences();
    EXPECT_EQ(names_here(), kept);
    EXPECT_EQ(values(), (Bytes{1, 0, 1, 0, 0}));
    EXPECT_EQ(read_file("target"), (Bytes{9}));
    EXPECT_EQ(read_file("glintbox.pref.Busy12"), (Bytes{0, 1}));
    close(busy);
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
