// The directory listing: grouping, order, extensions, the 1000-entry cut,
// buffer reuse and the wrap rule.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "support/fixtures.h"

namespace {

std::vector<std::string> listed()
{
    std::vector<std::string> names;
    for (int i = 0; i < file_max; i++)
        names.push_back(file_list[i]);
    return names;
}

void touch(const std::string &path) { write_file(path, {}); }

}  // namespace

TEST(Listing, GroupsDirectoriesThenPicturesEachSortedBytewise)
{
    std::string d = make_temp_dir();
    for (const char *sub : {"b", "A", "a.b", "a", "a0", ".hidden"})
        ASSERT_EQ(mkdir((d + sub).c_str(), 0755), 0);
    for (const char *f : {"b.png", "B.png", "a.png", "._photo.jpg", "notes.txt", "x.Jpe"})
        touch(d + f);
    ASSERT_EQ(symlink((d + "a.png").c_str(), (d + "link.png").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "pipe.png").c_str(), 0644), 0);

    load_file_list(d.c_str(), true);

    std::vector<std::string> want = {"../", ".hidden/", "A/", "a.b/", "a/", "a0/", "b/",
                                     "._photo.jpg", "B.png", "a.png", "b.png", "x.Jpe"};
    EXPECT_EQ(listed(), want);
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
    struct Case {
        const char *name;
        bool picture;
    } cases[] = {
        {"PHOTO.JPG", true}, {"scan.TIFF", true}, {"x.Jpe", true}, {"a.jpeg", true},
        {".png", true}, {"a.tif", true}, {"b.tga", true}, {"c.gif", true}, {"d.bmp", true},
        {"e.pcx", true}, {"f.pnm", true}, {"g.xpm", true}, {"h.xcf", true}, {"i.lbm", true},
        {"photo.jpeg.bak", false}, {"a.jp", false}, {"png", false}, {"tiff", false},
        {"", false}, {"a.webp", false}, {"a.ppm", false}, {"jpeg", false}, {".jpeg", true},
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
    for (int x : {-5, 0, 1, 2, 1000})
        EXPECT_EQ(wrap_file_index(x, true), 0);
}

TEST(Listing, DirectoryThatCannotBeOpenedLeavesTheParentAndNoPicture)
{
    std::string d = make_temp_dir();
    touch(d + "a.png");
    load_file_list(d.c_str(), true);
    ASSERT_EQ(file_index, 1);

    for (std::string bad : {d + "missing/", d + "a.png/"}) {
        load_file_list(bad.c_str(), true);
        EXPECT_EQ(listed(), std::vector<std::string>{"../"}) << bad;
        EXPECT_EQ(file_index, 0) << bad;
    }
}

TEST(Listing, SubdirectoriesFillTheThousandEntriesFirst)
{
    std::string d = make_temp_dir();
    for (int i = 0; i < 1200; i++)
        ASSERT_EQ(mkdir((d + "d" + std::to_string(i)).c_str(), 0755), 0);
    touch(d + "a.png");
    load_file_list(d.c_str(), true);
    EXPECT_EQ(file_min, 1000);
    EXPECT_EQ(file_max, 1000);
    EXPECT_EQ(file_index, 0);
    for (int i = 1; i < 999; i++)
        EXPECT_LT(std::string(file_list[i]), std::string(file_list[i + 1]));
}

TEST(Listing, PicturesAreCutAtTheThousandthEntry)
{
    std::string d = make_temp_dir();
    for (int i = 0; i < 990; i++)
        ASSERT_EQ(mkdir((d + "d" + std::to_string(i)).c_str(), 0755), 0);
    for (int i = 0; i < 20; i++)
        touch(d + "p" + std::to_string(i) + ".png");
    load_file_list(d.c_str(), true);
    EXPECT_EQ(file_min, 991);
    EXPECT_EQ(file_max, 1000);
}

TEST(Listing, EntryBuffersSurviveAShorterListingAndAreReused)
{
    std::string big = make_temp_dir(), small = make_temp_dir();
    for (const char *f : {"a.png", "b.png", "c.png", "d.png"})
        touch(big + f);
    touch(small + "z.png");

    load_file_list(big.c_str(), true);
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
        file_min = c.min;
        file_max = c.max;
        EXPECT_EQ(wrap_file_index(c.index, c.files_only), c.want)
            << c.min << ".." << c.max << " index " << c.index << " files_only " << c.files_only;
    }
}
