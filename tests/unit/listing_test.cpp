// The directory listing: grouping, order, extensions, the cut of a folder
// too big for the list, the picture kept past it, what the notes read
// (entry count, names left out), buffer reuse and the wrap rule.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "support/fixtures.h"

namespace {

// The names are copied out of file_list, so a list taken before another load_file_list keeps its
// text even when the entry buffers are filled again. Only the slots below file_max belong to the
// current listing; older names may still stand past it.
std::vector<std::string> listed()
{
    std::vector<std::string> names;
    for (int i = 0; i < file_max; i++)
        names.push_back(file_list[i]);
    return names;
}

// The files are empty, so a test that finds one listed as a picture shows that its name and type
// were enough.
void touch(const std::string &path) { write_file(path, {}); }

// "../", then the first subdirectories and pictures of the names that
// make_names gives: d00000/, d00001/, ..., p00000.png, ...
std::vector<std::string> first_names(int dirs, int pictures)
{
    // The parent takes a slot of its own, so first_names(0, 10000) gives 10001 names, which is
    // just what a full list holds.
    std::vector<std::string> names = {"../"};
    for (int i = 0; i < dirs; i++)
        names.push_back(numbered("d", i, "/"));
    for (int i = 0; i < pictures; i++)
        names.push_back(numbered("p", i, ".png"));
    return names;
}

}  // namespace

TEST(Listing, GroupsDirectoriesThenPicturesEachSortedBytewise)
{
    std::string d = make_temp_dir();
    // The names are chosen for the bytes around the slash that ends a directory's entry: '.' is
    // 0x2E, '/' 0x2F and '0' 0x30. So "a.b/" comes before "a/" and "a0/" after it, while sorting
    // the bare names would put "a" first.
    for (const char *sub : {"b", "A", "a.b", "a", "a0", ".hidden"})
        ASSERT_EQ(mkdir((d + sub).c_str(), 0755), 0);
    for (const char *f : {"b.png", "B.png", "a.png", "._photo.jpg", "notes.txt", "x.Jpe"})
        touch(d + f);
    // Both names end in .png, yet neither is expected below: a picture found by reading the
    // directory has to be a regular file, not a link or a pipe.
    ASSERT_EQ(symlink((d + "a.png").c_str(), (d + "link.png").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "pipe.png").c_str(), 0644), 0);

    load_file_list(d.c_str(), true);

    std::vector<std::string> want = {"../", ".hidden/", "A/", "a.b/", "a/", "a0/", "b/",
                                     "._photo.jpg", "B.png", "a.png", "b.png", "x.Jpe"};
    EXPECT_EQ(listed(), want);
    // The parent and six subdirectories fill slots 0 to 6, so the pictures start at 7 and the five
    // of them end before 12.
    EXPECT_EQ(file_min, 7);
    EXPECT_EQ(file_max, 12);
    EXPECT_EQ(file_index, 7);  // the first picture in sorted order
}

TEST(Listing, WithoutFilterEveryRegularFileIsListed)
{
    std::string d = make_temp_dir();
    touch(d + "notes.txt");
    touch(d + "a.png");
    load_file_list(d.c_str(), false);
    EXPECT_EQ(listed(), (std::vector<std::string>{"../", "a.png", "notes.txt"}));
}

TEST(Listing, RecognisesPictureExtensionsIgnoringCase)
{
    // What counts is the text after the last dot, and the dot has to be there: ".png" is a
    // picture, "png" is not, and "photo.jpeg.bak" goes by its "bak".
    struct Case {
        const char *name;
        bool picture;
    } cases[] = {
        {"PHOTO.JPG", true}, {"scan.TIFF", true}, {"x.Jpe", true}, {"a.jpeg", true},
        {".png", true}, {"a.tif", true}, {"b.tga", true}, {"c.gif", true}, {"d.bmp", true},
        {"e.pcx", true}, {"f.pnm", true}, {"g.xpm", true}, {"h.xcf", true}, {"i.lbm", true},
        {"a.ppm", true}, {"b.PGM", true}, {"c.pbm", true}, {".Ppm", true},
        {"photo.jpeg.bak", false}, {"a.jp", false}, {"png", false}, {"tiff", false},
        {"", false}, {"a.pam", false}, {"ppm", false}, {"jpeg", false}, {"webp", false},
        {".jpeg", true}, {"a.webp", true}, {"PHONE.WEBP", true}, {"a.webp.part", false},
        {"a.dng", true}, {"B.NEF", true}, {"c.cr2", true}, {"d.arw", true}, {"e.orf", true},
        {"f.rw2", true}, {"g.raf", true}, {"h.pef", true}, {"i.raw", false}, {"j.heic", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(is_image_file(c.name), c.picture) << c.name;
}

TEST(Listing, EmptyDirectoryHoldsOnlyTheParent)
{
    std::string d = make_temp_dir();
    load_file_list(d.c_str(), true);
    EXPECT_EQ(listed(), std::vector<std::string>{"../"});
    EXPECT_EQ(file_min, 1);
    EXPECT_EQ(file_index, 0);
    // With file_min equal to file_max there are no pictures to turn through, and a remainder by
    // that length would divide by zero. Whatever the index, the answer is 0, the parent's slot.
    for (int x : {-5, 0, 1, 2, 1000})
        EXPECT_EQ(wrap_file_index(x, true), 0);
}

TEST(Listing, DirectoryThatCannotBeOpenedLeavesTheParentAndNoPicture)
{
    std::string d = make_temp_dir();
    touch(d + "a.png");
    // A good listing comes first so that file_index is 1; the failed loads below then have an old
    // name and an old index to clear.
    load_file_list(d.c_str(), true);
    ASSERT_EQ(file_index, 1);

    for (std::string bad : {d + "missing/", d + "a.png/"}) {
        load_file_list(bad.c_str(), true);
        EXPECT_EQ(listed(), std::vector<std::string>{"../"}) << bad;
        EXPECT_EQ(file_index, 0) << bad;
    }
}

// Folders too big for the list are made in a shuffled order, so that the
// directory yields their names in no order of theirs.

TEST(Listing, AFolderOfMorePicturesThanTheListHoldsKeepsTheFirstInSortOrder)
{
    ScratchDir d;
    make_names(d.path, "p", 10003, ".png");
    touch(d.path + "notes.txt");
    load_file_list(d.path.c_str(), true);
    // The lists are compared inside EXPECT_TRUE so that a failure prints a size and the last name
    // instead of ten thousand names.
    EXPECT_TRUE(listed() == first_names(0, 10000)) << listed().size() << " up to " << listed().back();
    // Of 10003 pictures 10000 fit beside the parent. notes.txt is one of the 10004 entries, but
    // the filter dropped it, so it is not among those left out.
    EXPECT_EQ(file_left_out, 3);
    EXPECT_EQ(dir_entry_count, 10004);
    EXPECT_EQ(file_index, 1);

    // A picture to keep takes the place of the last one kept, in sort order.
    load_file_list(d.path.c_str(), true, "p10002.png");
    // p09999.png gives up its slot, so the names left out are now p09999, p10000 and p10001: still
    // three.
    std::vector<std::string> want = first_names(0, 9999);
    want.push_back("p10002.png");
    EXPECT_TRUE(listed() == want) << listed().size() << " up to " << listed().back();
    EXPECT_EQ(file_left_out, 3);
    load_file_list(d.path.c_str(), true, "p05000.png");  // among the first anyway
    EXPECT_TRUE(listed() == first_names(0, 10000)) << listed().size() << " up to " << listed().back();
    EXPECT_EQ(file_left_out, 3);

    for (const char *gone : {"p10000.png", "p10001.png", "p10002.png"})
        ASSERT_EQ(unlink((d.path + gone).c_str()), 0);
    load_file_list(d.path.c_str(), true);  // exactly full
    EXPECT_EQ(file_max, FILE_LIST_SIZE);
    EXPECT_EQ(file_left_out, 0);
}

TEST(Listing, SubdirectoriesComeFirstInAFullFolder)
{
    ScratchDir d;
    make_names(d.path, "d", 10002, "", true);
    make_names(d.path, "p", 20, ".png");
    load_file_list(d.path.c_str(), true);
    EXPECT_TRUE(listed() == first_names(10000, 0)) << listed().size() << " up to " << listed().back();
    // Two subdirectories and all 20 pictures find no room. With no picture listed, file_index
    // falls back to 0.
    EXPECT_EQ(file_left_out, 22);
    EXPECT_EQ(file_index, 0);

    // A picture to keep takes the place of the last subdirectory.
    load_file_list(d.path.c_str(), true, "p00007.png");
    // d09999/ makes way, leaving the parent and 9999 subdirectories in slots 0 to 9999 and the
    // picture at 10000. Left out are 3 subdirectories and 19 pictures, again 22.
    std::vector<std::string> want = first_names(9999, 0);
    want.push_back("p00007.png");
    EXPECT_TRUE(listed() == want) << listed().size() << " up to " << listed().back();
    EXPECT_EQ(file_min, 10000);
    EXPECT_EQ(file_left_out, 22);

    // The pictures fill what room the subdirectories leave.
    for (int i = 9990; i < 10002; i++)
        ASSERT_EQ(rmdir((d.path + numbered("d", i, "")).c_str()), 0);
    // Twelve subdirectories are gone, so 9990 remain and 10 of the 20 pictures fit. The entry
    // count is 9990 + 20.
    load_file_list(d.path.c_str(), true);
    EXPECT_TRUE(listed() == first_names(9990, 10)) << listed().size() << " up to " << listed().back();
    EXPECT_EQ(file_left_out, 10);
    EXPECT_EQ(dir_entry_count, 10010);
}

TEST(Listing, APictureToKeepThatTheFolderListsUnderNoTypeIsListedToo)
{
    // A link named on the command line: the directory reports it as a link.
    std::string d = make_temp_dir();
    touch(d + "b.png");
    ASSERT_EQ(symlink((d + "b.png").c_str(), (d + "a.png").c_str()), 0);
    // Without the third argument the link would be skipped, as link.png is in the first test. Here
    // there is room, so it displaces nothing and takes its sorted place before b.png.
    load_file_list(d.c_str(), true, "a.png");
    EXPECT_EQ(listed(), (std::vector<std::string>{"../", "a.png", "b.png"}));
    EXPECT_EQ(file_left_out, 0);
}

TEST(Listing, CountsWhatTheFolderHoldsForTheNotes)
{
    std::string d = make_temp_dir();
    load_file_list(d.c_str(), true);
    EXPECT_EQ(dir_entry_count, 0);
    touch(d + "notes.txt");
    ASSERT_EQ(mkdir((d + "sub").c_str(), 0755), 0);
    load_file_list(d.c_str(), true);
    // The filter hides notes.txt from the list, but the count still includes it; "." and ".." are
    // not counted, as the empty folder's 0 shows.
    EXPECT_EQ(dir_entry_count, 2);
    EXPECT_EQ(file_left_out, 0);
    load_file_list((d + "missing/").c_str(), true);
    // -1 tells a folder that could not be opened from an empty one, which gives 0.
    EXPECT_EQ(dir_entry_count, -1);
    EXPECT_EQ(file_left_out, 0);
}

TEST(Listing, EntryBuffersSurviveAShorterListingAndAreReused)
{
    std::string big = make_temp_dir(), small = make_temp_dir();
    for (const char *f : {"a.png", "b.png", "c.png", "d.png"})
        touch(big + f);
    touch(small + "z.png");

    load_file_list(big.c_str(), true);
    // The address is kept, not the text: EXPECT_EQ on two char pointers compares addresses,
    // EXPECT_STREQ compares characters. The shorter listing has to leave both as they are.
    char *tail = file_list[4];
    ASSERT_STREQ(tail, "d.png");

    load_file_list(small.c_str(), true);
    EXPECT_EQ(file_max, 2);
    EXPECT_STREQ(file_list[1], "z.png");
    EXPECT_EQ(file_list[4], tail);  // past file_max: neither freed nor rewritten
    EXPECT_STREQ(file_list[4], "d.png");

    load_file_list(big.c_str(), true);
    EXPECT_EQ(listed(), (std::vector<std::string>{"../", "a.png", "b.png", "c.png", "d.png"}));
    EXPECT_STREQ(file_list[0], "../");
}

TEST(Listing, WrapBringsAnIndexBackByWholeTurns)
{
    // Pictures turn within min up to max, everything within 0 up to max. In 3..8 the turn is 5 for
    // files only, so 23 becomes 23 - 20 = 3; otherwise it is 8, so -10 becomes -10 + 16 = 6. A
    // plain C++ remainder would give -2 there, hence the negative cases.
    struct Case {
        int min, max, index;
        bool files_only;
        int want;
    } cases[] = {
        {3, 8, 8, true, 3},    {3, 8, 2, true, 7},     {3, 8, 5, true, 5},
        {3, 8, -10, false, 6}, {3, 8, 15, false, 7},   {3, 8, 23, true, 3},
        {1, 12, 5 - 10, false, 7}, {1, 12, 9 + 10, false, 7},
        {3, 3, 7, true, 0},    {3, 3, 2, false, 2},
    };
    for (const Case &c : cases) {
        // The bounds are set by hand, with no listing behind them, and stay as the last case
        // leaves them; a test that needs real ones has to load a folder first.
        file_min = c.min;
        file_max = c.max;
        EXPECT_EQ(wrap_file_index(c.index, c.files_only), c.want)
            << c.min << ".." << c.max << " index " << c.index << " files_only " << c.files_only;
    }
}
