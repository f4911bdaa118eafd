// Start-up: which directory the command line lists, which picture becomes
// current, when the selector opens, and the start-failure message.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/selector.h"
#include "main/startup.h"
#include "profile/profile.h"
#include "support/display_fixtures.h"

namespace {

// Each test gets a scratch folder with three picture names, a text file and an empty subfolder.
// start runs choose_first_dir on a made-up command line, and the tests read the globals it leaves:
// current_dir, file_index, browser_open and start_note.
class FirstDir : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        dir = make_temp_dir();
        for (const char *n : {"a.jpg", "b.png", "c.gif"})
            write_file(dir + n, {});
        write_file(dir + "notes.txt", {});
        mkdir((dir + "sub").c_str(), 0755);
    }
    void start(const char *arg)
    {
        free(current_dir);  // the program chooses once; these tests choose again
        current_dir = nullptr;
        start_note[0] = '\0';
        char name[] = "glintbox";
        // Ends in a null as main's argv does; with no argument the null already comes at argv[1]
        // and the count passed is 1.
        char *argv[] = {name, const_cast<char *>(arg), nullptr};
        choose_first_dir(arg ? 2 : 1, argv);
    }
    // Index 0 stands for no current picture, so it gives an empty name and file_list[0] is not
    // read.
    const char *current_name() { return file_index ? file_list[file_index] : ""; }
    std::string dir;
};

}  // namespace

TEST_F(FirstDir, APictureOpensItsDirectoryWithThatPictureCurrent)
{
    start((dir + "b.png").c_str());
    EXPECT_EQ(std::string(current_dir), dir);
    EXPECT_STREQ(current_name(), "b.png");
    EXPECT_EQ(browser_open, 0);
}

TEST_F(FirstDir, ABareNameListsTheWorkingDirectory)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    start("c.gif");
    EXPECT_STREQ(current_dir, "./");
    EXPECT_STREQ(current_name(), "c.gif");
    EXPECT_EQ(browser_open, 0);
}

TEST_F(FirstDir, APictureInTheRootListsTheRoot)
{
    std::string path = "/glintbox-start-" + std::to_string(getpid()) + ".png";
    write_file(path, {});
    // write_file reports no failure, so an unwritable root shows only by the file not being there.
    if (!file_exists(path))
        GTEST_SKIP() << "cannot write to /";
    start(path.c_str());
    unlink(path.c_str());
    EXPECT_STREQ(current_dir, "/");
    EXPECT_STREQ(current_name(), path.c_str() + 1);
}

TEST_F(FirstDir, ADirectoryOpensTheSelectorOnItWithOrWithoutTheSlash)
{
    // make_temp_dir ends its path in a slash; this drops it, and both spellings must give a
    // current_dir with the slash.
    std::string bare = dir.substr(0, dir.size() - 1);
    for (const std::string &arg : {bare, dir}) {
        start(arg.c_str());
        EXPECT_EQ(std::string(current_dir), dir) << arg;
        EXPECT_EQ(browser_open, 1) << arg;
        EXPECT_EQ(selector_cursor, file_index) << arg;
        EXPECT_STREQ(file_list[selector_cursor], "a.jpg") << "the first picture";
        // Closes the selector, which holds the list lock while open, before the next start lists
        // again.
        file_selector_toggle();
    }
}

// With a line that names the path and says why it did not open.
TEST_F(FirstDir, AnythingElseOpensTheSelectorOnTheCardRootAndSaysWhy)
{
    mkfifo((dir + "pipe.jpg").c_str(), 0644);
    write_file(dir + "photo.HEIC", {});
    // The link points to itself, so following it fails with ELOOP.
    symlink("loop.png", (dir + "loop.png").c_str());
    const std::string long_name = "holiday-at-the-seaside-with-everyone.jpg";  // 40 characters
    const std::string too_long(300, 'x');
    struct Case {
        std::string arg;
        std::string note;
    } cases[] = {
        {"notes.txt", "Cannot open notes.txt: not a picture"},
        {"missing.jpg", "Cannot open missing.jpg: no such file"},
        {"notes.txt/a.jpg", "Cannot open a.jpg: no such file"},  // too long with its folder
        {"pipe.jpg", "Cannot open pipe.jpg: not a file"},
        {"/dev/null", "Cannot open /dev/null: not a file"},
        {"photo.HEIC", "Cannot open photo.HEIC: not supported"},
        {"loop.png", "Cannot open loop.png: link loop"},
        {too_long + ".jpg", "Cannot open xxxxxxx...pg: name too long"},
        // Too long alone: its start and its end.
        {dir + long_name, "Cannot open holiday...jpg: no such file"},
        {dir + long_name + "/", "Cannot open holiday...jpg: no such file"},
        {"", "Cannot open \"\": no such file"},
    };
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (const Case &c : cases) {
        start(c.arg.c_str());
        EXPECT_STREQ(current_dir, default_root) << c.arg;
        EXPECT_EQ(browser_open, 1) << c.arg;
        EXPECT_EQ(std::string(start_note), c.note);
        // The shortened notes just meet this limit: "Cannot open " is 12 characters,
        // "holiday...jpg" 13 and ": no such file" 14, which makes 39.
        EXPECT_LE(strlen(start_note), 39u) << c.arg;
        file_selector_toggle();
    }
    // No argument at all is not an error: the same folder and an open selector, but no note. The
    // empty string in the table above does get one.
    start(nullptr);
    EXPECT_STREQ(current_dir, default_root);
    EXPECT_EQ(browser_open, 1);
    EXPECT_STREQ(start_note, "");
}

TEST_F(FirstDir, APictureOrAFolderOpensWithoutAWord)
{
    for (const std::string &arg : {dir + "b.png", dir + "sub", dir}) {
        start(arg.c_str());
        EXPECT_STREQ(start_note, "") << arg;
        // Toggling a closed selector would open it, so the picture case is left alone.
        if (browser_open)
            file_selector_toggle();
    }
}

TEST_F(FirstDir, APicturePastWhatTheListHoldsIsShownAllTheSame)
{
    ScratchDir crowded;
    // Makes p00000.png to p10002.png, more than the list has room for. The picture asked for sorts
    // last, so filling the list in name order alone would leave it out.
    make_names(crowded.path, "p", 10003, ".png");
    start((crowded.path + "p10002.png").c_str());
    EXPECT_EQ(std::string(current_dir), crowded.path);
    EXPECT_STREQ(current_name(), "p10002.png");
    EXPECT_EQ(file_index, FILE_LIST_SIZE - 1);  // last, in sort order
    EXPECT_EQ(browser_open, 0);
}

TEST_F(FirstDir, AFolderThatExactlyFillsTheListIsListedWholeWithAPictureNamed)
{
    ScratchDir full;
    // One fewer than the list's size because slot 0 holds no picture: picture 5000 is expected at
    // index 5001.
    make_names(full.path, "p", FILE_LIST_SIZE - 1, ".png");
    for (int named : {5000, 9999, 0}) {
        start((full.path + numbered("p", named, ".png")).c_str());
        EXPECT_EQ(file_index, 1 + named) << named;
        EXPECT_STREQ(current_name(), numbered("p", named, ".png").c_str());
        // Fatal, since the loop below reads file_list right up to FILE_LIST_SIZE and needs those
        // entries filled.
        ASSERT_EQ(file_max, FILE_LIST_SIZE) << named;
        // Counted here and checked once, so a shifted list gives one failure instead of thousands.
        int wrong = 0;
        for (int i = 1; i < FILE_LIST_SIZE; i++)
            wrong += numbered("p", i - 1, ".png") != file_list[i];
        EXPECT_EQ(wrong, 0) << "entries not the folder's names in order, " << named << " named";
        EXPECT_EQ(file_left_out, 0) << named;
        EXPECT_EQ(list_note(), nullptr) << named;
    }
}

TEST(StartFailure, NoVideoDevicePrintsTheMessageWithEightyTwo)
{
    // SDL has no driver of this name, so video cannot start. The setting outlives the test;
    // start_dummy_display overwrites it for tests that use the dummy display.
    setenv("SDL_VIDEODRIVER", "nosuch", 1);
    char name[] = "glintbox";
    char *argv[] = {name, nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(start_up(1, argv));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "src/main/startup.cpp:82\n");
}
