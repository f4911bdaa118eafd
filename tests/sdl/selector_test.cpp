// The file selector: its lock, walking the tree and back, paging, picking,
// closing, what it draws, and its line about the list.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/menu.h"
#include "font/font.h"
#include "main/selector.h"
#include "profile/profile.h"
#include "support/display_fixtures.h"
#include "support/keys.h"
#include "support/surfaces.h"

namespace {

// Runs the selector without a real keyboard: a test lists a folder, opens the selector on it, then
// feeds it one command at a time and reads the globals it leaves behind. Each test gets a
// temporary folder of its own, whose path ends in a slash, so names are appended to it directly.
class Selector : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        root = make_temp_dir();
    }
    // The selector must be closed when this is called: the toggle would close an open one. The
    // folder is listed first, because opening takes list_lock and keeps it until the selector
    // closes.
    void open_on(const std::string &dir)
    {
        list_folder(dir);
        file_selector_toggle();
    }
    // Goes through the key table, so a command is tested by whatever key is bound to it. The input
    // handler only returns the change of state, and apply_change puts it into effect. The key is
    // cleared afterwards so that a later call does not act on it again.
    void press(Command command)
    {
        pending_key = key_for(selector_keys, command);
        // A zero means that no key is bound to the command. The assertion leaves this helper only,
        // not the test that called it.
        ASSERT_NE(pending_key, 0);
        apply_change(file_selector_input());
        pending_key = 0;
    }
    // The match is exact, so a directory has to be given with its trailing slash, as "B/". Gives
    // -1 when the list has no such entry.
    int index_of(const char *name)
    {
        for (int i = 0; i < file_max; i++)
            if (!strcmp(file_list[i], name))
                return i;
        return -1;
    }
    // Puts the cursor straight on the entry instead of moving it there, then presses the pick key.
    // For a missing name the cursor is left at -1 and nothing is pressed.
    void pick_entry(const char *name)
    {
        selector_cursor = index_of(name);
        ASSERT_GE(selector_cursor, 0) << name;
        press(CMD_PICK);
    }
    std::string root;
};

// A black 320x240 surface to draw what is expected on.
SDL_Surface *black_surface()
{
    SDL_Surface *s = rgb565_surface(320, 240);
    SDL_FillRect(s, nullptr, 0);
    return s;
}

// Pixels that differ between a and b in rows [top, bottom).
int differing_rows(SDL_Surface *a, SDL_Surface *b, int top, int bottom)
{
    // The width is taken from a alone, so both surfaces must have the same size. Zero means that
    // the band is identical.
    int n = 0;
    for (int y = top; y < bottom; y++)
        for (int x = 0; x < a->w; x++)
            n += pixel_at(a, x, y) != pixel_at(b, x, y);
    return n;
}

// Atomic because the test reads it while the other thread may be about to set it.
std::atomic<int> locked_by_other{0};

// Stands for another user of the list: it cannot set the flag until it gets list_lock, so the flag
// tells whether the lock was free.
int lock_list(void *)
{
    SDL_mutexP(list_lock);
    locked_by_other = 1;
    SDL_mutexV(list_lock);
    return 0;
}

}  // namespace

TEST_F(Selector, HoldsTheListLockWhileOpen)
{
    write_file(root + "a.png", {});
    open_on(root);
    // On opening, the cursor stands on the current file.
    EXPECT_EQ(selector_cursor, file_index);
    SDL_Thread *t = SDL_CreateThread(lock_list, nullptr);
    SDL_Delay(100);  // the other thread's chance to take the lock: nothing may happen
    EXPECT_EQ(locked_by_other, 0);
    // Closing releases the lock. It has to come before the wait below, or the thread would never
    // end and neither would the test.
    file_selector_toggle();
    SDL_WaitThread(t, nullptr);
    EXPECT_EQ(locked_by_other, 1);
}

// Going into a directory puts a position on a stack whose depth is last_index_pos, and "../" takes
// it off again. The visit to B leaves the stack empty, so A, y and deep bring it to 3, and three
// steps up bring it back to 0.
TEST_F(Selector, WalksDownSeveralLevelsAndBackOntoTheDirectoriesItLeft)
{
    for (const char *d : {"A", "A/x", "A/y", "A/y/deep", "B", "C"})
        mkdir((root + d).c_str(), 0755);
    write_file(root + "A/y/deep/p.png", {});
    open_on(root);

    pick_entry("B/");
    EXPECT_EQ(std::string(current_dir), root + "B/");
    // A directory entered by picking starts with the cursor on "../", so the next pick goes
    // straight back.
    EXPECT_EQ(selector_cursor, 0);
    press(CMD_PICK);  // "../"
    EXPECT_EQ(std::string(current_dir), root);
    EXPECT_STREQ(file_list[selector_cursor], "B/");

    pick_entry("A/");
    pick_entry("y/");
    pick_entry("deep/");
    EXPECT_EQ(std::string(current_dir), root + "A/y/deep/");
    EXPECT_EQ(last_index_pos, 3);
    EXPECT_EQ(list_changed, 1);
    const char *way_back[] = {"deep/", "y/"};
    for (const char *name : way_back) {
        selector_cursor = 0;
        press(CMD_PICK);
        EXPECT_STREQ(file_list[selector_cursor], name);
    }
    EXPECT_EQ(std::string(current_dir), root + "A/");
    selector_cursor = 0;
    press(CMD_PICK);
    EXPECT_EQ(std::string(current_dir), root);
    EXPECT_EQ(last_index_pos, 0);
    EXPECT_EQ(browser_open, 1);
}

// With no saved position to return to, the cursor has to find the directory by its name. The
// second folder, "Other", is there so that "Photos/" is not the sole directory it could land on.
TEST_F(Selector, GoingUpPastWhereBrowsingBeganLandsOnTheDirectoryLeft)
{
    mkdir((root + "Photos").c_str(), 0755);
    mkdir((root + "Other").c_str(), 0755);
    open_on(root + "Photos/");
    press(CMD_PICK);  // "../" with nothing on the stack
    EXPECT_EQ(std::string(current_dir), root);
    EXPECT_EQ(last_index_pos, 0);
    EXPECT_STREQ(file_list[selector_cursor], "Photos/");
}

// Going up from "/" lists "/" again. No position was saved, so only a cursor inside the list is
// asked for, whatever the machine has there.
TEST_F(Selector, ParentOfTheRootIsTheRoot)
{
    open_on("/");
    press(CMD_PICK);
    EXPECT_STREQ(current_dir, "/");
    EXPECT_GE(selector_cursor, 0);
    EXPECT_LT(selector_cursor, file_max);
    EXPECT_EQ(last_index_pos, 0);
}

// The parent of "./" cannot be had by cutting the text of the path; the result has to be the full
// path of the folder above the working directory.
TEST_F(Selector, ARelativeDirectoryStillHasAParent)
{
    mkdir((root + "pics").c_str(), 0755);
    ASSERT_EQ(chdir((root + "pics").c_str()), 0);
    open_on("./");
    press(CMD_PICK);
    EXPECT_EQ(std::string(current_dir), root);
    EXPECT_STREQ(file_list[selector_cursor], "pics/");
}

// The list is "../", a/, b/, c/, d/, so entry 4 is what was left. With three directories gone the
// parent has two entries, and the cursor must be on d/ at 1 instead of at 4. The second time d/
// itself is gone and only "../" remains, so the cursor falls to 0.
TEST_F(Selector, ARestoredPositionOutsideTheChangedParentIsMadeValid)
{
    for (const char *d : {"a", "b", "c", "d"})
        mkdir((root + d).c_str(), 0755);
    open_on(root);
    pick_entry("d/");
    for (const char *d : {"a", "b", "c"})
        rmdir((root + d).c_str());
    selector_cursor = 0;
    press(CMD_PICK);
    EXPECT_STREQ(file_list[selector_cursor], "d/");

    pick_entry("d/");
    rmdir((root + "d").c_str());  // gone while we were inside
    selector_cursor = 0;
    press(CMD_PICK);
    EXPECT_EQ(selector_cursor, 0);
}

TEST_F(Selector, AFolderThatCannotBeListedShowsOnlyTheWayBack)
{
    mkdir((root + "gone").c_str(), 0755);
    open_on(root);
    // Removed after the listing, so the list still offers an entry that is no longer on disk.
    rmdir((root + "gone").c_str());
    pick_entry("gone/");
    EXPECT_EQ(file_max, 1);
    EXPECT_EQ(selector_cursor, 0);
    press(CMD_PICK);
    EXPECT_EQ(std::string(current_dir), root);
}

// Eleven pictures and "../" make 12 entries. Down from 5 gives 15, which wraps to 3; up from 3
// gives -7, which wraps back to 5. The wrap keeps the remainder and does not stop at either end.
TEST_F(Selector, PagesByTenAndWrapsOverTheWholeList)
{
    for (int i = 0; i < 11; i++)
        write_file(root + "p" + std::to_string(i) + ".png", {});
    open_on(root);
    ASSERT_EQ(file_max, 12);
    selector_cursor = 5;
    // Each move of the cursor also pushes the next frame back by CURSOR_MOVE_MS, which sets the
    // pace of movement.
    Uint32 before = next_frame;
    press(CMD_PAGE_DOWN);
    EXPECT_EQ(selector_cursor, 3);
    EXPECT_EQ(next_frame, before + CURSOR_MOVE_MS);
    press(CMD_PAGE_UP);
    EXPECT_EQ(selector_cursor, 5);
    press(CMD_CURSOR_TOP);
    EXPECT_EQ(selector_cursor, 0);
    EXPECT_EQ(needs_redraw, 1);
}

// Three entries, with the cursor beginning on the last: down wraps to 0 and then goes to 1, up
// goes to 0 and then wraps to 2.
TEST_F(Selector, ArrowPressesMoveOneEntryEachAndWrap)
{
    write_file(root + "a.png", {});
    write_file(root + "b.png", {});
    open_on(root);
    selector_cursor = 2;
    const struct {
        int key, want;
    } moves[] = {{SDLK_DOWN, 0}, {SDLK_DOWN, 1}, {SDLK_UP, 0}, {SDLK_UP, 2}};
    for (auto m : moves) {
        pending_key = m.key;
        Uint32 before = next_frame;
        apply_change(file_selector_input());
        EXPECT_EQ(selector_cursor, m.want);
        EXPECT_EQ(next_frame, before + CURSOR_MOVE_MS);
    }
    // The held bytes alone move nothing (the keys' repeats do).
    pending_key = 0;
    held[0] = held[2] = 1;
    apply_change(file_selector_input());
    EXPECT_EQ(selector_cursor, 2);
    held[0] = held[2] = 0;
}

TEST_F(Selector, PickingAPictureMakesItCurrentAndCloses)
{
    write_file(root + "a.png", {});
    write_file(root + "b.png", {});
    open_on(root);
    menu_open = 1;  // opened through "Browse..."
    pick_entry("b.png");
    // "../" is entry 0, so b.png is entry 2 of the list.
    EXPECT_EQ(file_index, 2);
    EXPECT_EQ(browser_open, 0);
    EXPECT_EQ(menu_open, 0);
    SDL_mutexP(list_lock);  // released
    SDL_mutexV(list_lock);
}

// Three ways out that differ in what they leave: the close key keeps menu_open as it was, the menu
// key closes the selector and brings up the menu, and quit sets its flag without closing the
// selector.
TEST_F(Selector, CloseKeyReturnsToWhatWasBehindMenuKeyFlipsTheMenu)
{
    open_on(root);
    menu_open = 1;
    press(CMD_CLOSE_SELECTOR);
    EXPECT_EQ(browser_open, 0);
    EXPECT_EQ(menu_open, 1);

    menu_open = 0;
    file_selector_toggle();
    press(CMD_FLIP_MENU);
    EXPECT_EQ(browser_open, 0);
    EXPECT_EQ(menu_open, 1);

    file_selector_toggle();
    press(CMD_QUIT);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(browser_open, 1);
}

// The depth is set by hand to its limit instead of making that many directories. Entry 1 is
// "sub/", so the pick would need one more place on the stack. A release build refuses the step and
// keeps the list; a debug build stops at an assertion.
TEST_F(Selector, KeepsToItsThousandLevels)
{
    mkdir((root + "sub").c_str(), 0755);
    open_on(root);
    last_index_pos = SELECTOR_DEPTH;
    selector_cursor = 1;
#ifdef NDEBUG
    press(CMD_PICK);  // no room on the way back: stay here
    EXPECT_EQ(std::string(current_dir), root);
    EXPECT_EQ(last_index_pos, SELECTOR_DEPTH);
#else
    // The key is set outside the death test so that the input handler is the only thing run inside
    // it.
    pending_key = key_for(selector_keys, CMD_PICK);
    EXPECT_DEATH(file_selector_input(), "file_selector_input.*last_index_pos < 1000");
#endif
}

// The cursor row stays at y 125 and the list moves around it, ten pixels to a row. Ten entries
// above it start at 25 and eight below end at 205: 18 green rows and the white one make 19.
TEST_F(Selector, DrawsNineteenRowsAroundAFixedCursorRow)
{
    for (int i = 0; i < 30; i++)
        write_file(root + "p" + std::to_string(100 + i) + ".png", {});
    open_on(root);
    selector_cursor = 15;
    // A colour the selector does not use, so a pixel that was not cleared is counted as stray.
    SDL_FillRect(screen, nullptr, 0x1234);
    file_selector_draw();

    std::set<int> green_rows, white_rows, title_rows;
    const Uint16 *px = static_cast<const Uint16 *>(screen->pixels);
    int stray = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            // The pitch is in bytes and a pixel takes two, hence the division.
            Uint16 v = px[y * screen->pitch / 2 + x];
            if (v == COLOUR_LIST)
                green_rows.insert(25 + (y - 25) / 10 * 10);
            else if (v == COLOUR_WHITE)
                white_rows.insert(y);
            else if (v == COLOUR_TITLE)
                title_rows.insert(y);
            else if (v != 0)
                stray++;
        }
    EXPECT_EQ(stray, 0) << "the whole screen is cleared first";
    EXPECT_EQ(green_rows.size(), 18u);
    EXPECT_EQ(*green_rows.begin(), 25);
    EXPECT_EQ(*green_rows.rbegin(), 205);
    ASSERT_FALSE(white_rows.empty());
    EXPECT_GE(*white_rows.begin(), 125);
    EXPECT_LT(*white_rows.rbegin(), 133);
    ASSERT_FALSE(title_rows.empty());
    EXPECT_GE(*title_rows.begin(), 10);
    EXPECT_LT(*title_rows.rbegin(), 18);
}

// Five entries with the cursor on the first take the rows from 125 to 165, whose text ends before
// 175. The upper check begins at 20, below the title.
TEST_F(Selector, RowsAboveTheStartAndPastTheEndStayBlank)
{
    for (int i = 0; i < 4; i++)
        write_file(root + "p" + std::to_string(i) + ".png", {});
    open_on(root);
    selector_cursor = 0;
    file_selector_draw();
    const Uint16 *px = static_cast<const Uint16 *>(screen->pixels);
    for (int y = 20; y < 125; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(px[y * screen->pitch / 2 + x], 0) << x << "," << y;
    for (int y = 175; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(px[y * screen->pitch / 2 + x], 0) << x << "," << y;
}

TEST_F(Selector, SaysUnderItsRowsWhyThereIsNothingToPick)
{
    mkdir((root + "empty").c_str(), 0755);
    mkdir((root + "plain").c_str(), 0755);
    mkdir((root + "plain/sub").c_str(), 0755);
    write_file(root + "plain/notes.txt", {});
    mkdir((root + "one").c_str(), 0755);
    write_file(root + "one/notes.txt", {});
    mkdir((root + "pics").c_str(), 0755);
    write_file(root + "pics/a.png", {});
    struct Case {
        std::string dir;
        const char *note;  // none: the rows end the screen
    };
    std::vector<Case> cases = {
        {root + "empty/", "Empty folder"},
        {root + "plain/", "No pictures here"},
        {root + "one/", "No pictures here"},  // one entry, and it is no picture
        {root + "gone/", "Cannot open this folder"},
        {root + "pics/", nullptr},
    };
    // Checked only on a machine that does not have the default folder.
    if (!file_exists(default_root))
        cases.push_back({default_root, "No card found"});
    SDL_Surface *expected = black_surface();
    for (const Case &c : cases) {
        open_on(c.dir);
        file_selector_draw();
        SDL_FillRect(expected, nullptr, 0);
        if (c.note) {
            EXPECT_STREQ(list_note(), c.note);
            text8x8(expected, 4, 222, c.note, COLOUR_TITLE);  // ten lines from the bottom, as the title from the top
        } else {
            EXPECT_EQ(list_note(), nullptr) << c.dir;
        }
        // The last row of the list starts at 205 and is eight pixels high, so from 214 down there
        // is only the note.
        EXPECT_EQ(differing_rows(screen, expected, 214, 240), 0) << c.dir;
        // Closed again so that the next open_on opens the selector instead of closing it.
        file_selector_toggle();
    }
    SDL_FreeSurface(expected);
}

// The line about a path the command line named that did not open: above
// the note about the list when there is one, until the first key.
TEST_F(Selector, SaysWhyTheNamedPathDidNotOpenUntilTheFirstKey)
{
    for (int i = 0; i < 30; i++)
        write_file(root + "p" + std::to_string(100 + i) + ".png", {});
    const char *said = "Cannot open holiday.jpg: no such file";
    SDL_Surface *expected = black_surface();
    // With the cursor on entry 20 at y 125, entry 27 is at 195 and entry 28 at 205. One line at
    // 222 leaves both in place; a second line at 212 would run into entry 28, which is therefore
    // not drawn.
    for (int left_out : {0, 5}) {
        open_on(root);
        file_left_out = left_out;  // as a full list would have it: a note about the list too
        selector_cursor = 20;
        snprintf(start_note, sizeof start_note, "%s", said);
        file_selector_draw();
        SDL_FillRect(expected, nullptr, 0);
        if (left_out) {
            // Two lines: the rows end one higher, at entry 27.
            text8x8(expected, 12, 195, file_list[27], COLOUR_LIST);
            text8x8(expected, 4, 212, said, COLOUR_TITLE);
            text8x8(expected, 4, 222, "List full: 5 left out", COLOUR_TITLE);
        } else {
            text8x8(expected, 12, 195, file_list[27], COLOUR_LIST);
            text8x8(expected, 12, 205, file_list[28], COLOUR_LIST);
            text8x8(expected, 4, 222, said, COLOUR_TITLE);
        }
        EXPECT_EQ(differing_rows(screen, expected, 195, 240), 0) << left_out;

        // Any key, one bound to nothing too, and the line goes.
        needs_redraw = 0;
        pending_key = SDLK_a;
        apply_change(file_selector_input());
        pending_key = 0;
        EXPECT_STREQ(start_note, "") << left_out;
        EXPECT_EQ(needs_redraw, 1) << left_out;
        file_selector_draw();
        SDL_FillRect(expected, nullptr, 0);
        text8x8(expected, 12, 195, file_list[27], COLOUR_LIST);
        text8x8(expected, 12, 205, file_list[28], COLOUR_LIST);
        if (left_out)
            text8x8(expected, 4, 222, "List full: 5 left out", COLOUR_TITLE);
        EXPECT_EQ(differing_rows(screen, expected, 195, 240), 0) << left_out;
        file_selector_toggle();
    }
    // A held direction is a key too.
    open_on(root);
    snprintf(start_note, sizeof start_note, "%s", said);
    held[HELD_DOWN] = 1;
    file_selector_input();
    held[HELD_DOWN] = 0;
    EXPECT_STREQ(start_note, "");
    SDL_FreeSurface(expected);
}

// Entry 0 is "../" and the names count from p00000, so the full list ends with p09999.png and the
// five names from p10000 on are left out.
TEST_F(Selector, WalksTenThousandEntriesAndSaysHowManyMoreThereAre)
{
    ScratchDir big;
    make_names(big.path, "p", 10005, ".png");
    open_on(big.path);
    ASSERT_EQ(file_max, FILE_LIST_SIZE);
    EXPECT_EQ(selector_cursor, 1);
    EXPECT_STREQ(list_note(), "List full: 5 left out");

    press(CMD_PAGE_UP);  // wraps over the whole list
    // From 1, ten up is -9, which wraps to nine short of the list's size.
    EXPECT_EQ(selector_cursor, FILE_LIST_SIZE - 9);
    press(CMD_CURSOR_TOP);
    pending_key = SDLK_UP;
    file_selector_input();
    pending_key = 0;
    ASSERT_EQ(selector_cursor, FILE_LIST_SIZE - 1);
    EXPECT_STREQ(file_list[selector_cursor], "p09999.png");

    // The last entry on the cursor row, ten above it, none below, the note.
    file_selector_draw();
    // The whole screen is compared this time, so anything drawn in excess or out of place fails
    // too.
    SDL_Surface *expected = black_surface();
    text8x8(expected, 4, 10, shorten(current_dir, 39), COLOUR_TITLE);
    for (int i = 0; i < 10; i++)
        text8x8(expected, 12, 25 + 10 * i, numbered("p", 9989 + i, ".png").c_str(), COLOUR_LIST);
    text8x8(expected, 4, 125, ">", COLOUR_WHITE);
    text8x8(expected, 12, 125, "p09999.png", COLOUR_WHITE);
    text8x8(expected, 4, 222, "List full: 5 left out", COLOUR_TITLE);
    EXPECT_EQ(differing_pixels(screen, expected), 0);
    SDL_FreeSurface(expected);

    // From the last entry, ten down passes the end by ten and lands on 9.
    press(CMD_PAGE_DOWN);
    EXPECT_EQ(selector_cursor, 9);
    selector_cursor = FILE_LIST_SIZE - 1;
    press(CMD_PICK);
    EXPECT_EQ(file_index, FILE_LIST_SIZE - 1);
    EXPECT_EQ(browser_open, 0);
}

// A long text keeps its first 7 characters and, after three dots, as much of its end as fits: for
// 38 that is 7 + 3 + 28. A text of exactly the allowed length is not cut, and one character more
// is.
TEST(Shorten, KeepsTheHeadAndTheTailOfLongTexts)
{
    std::string t45 = "abcdefg" + std::string(10, 'x') + "0123456789012345678901234567";
    ASSERT_EQ(t45.size(), 45u);
    std::string s38 = shorten(t45.c_str(), 38);
    EXPECT_EQ(s38, "abcdefg..." + t45.substr(45 - 28));
    EXPECT_EQ(s38.size(), 38u);
    EXPECT_EQ(std::string(shorten(t45.c_str(), 39)).size(), 39u);

    std::string t38(38, 'n'), t39(39, 'n'), t40(40, 'n');
    // These compare pointers, not characters: a text that fits is handed back without a copy.
    EXPECT_EQ(shorten(t38.c_str(), 38), t38.c_str());  // the text itself
    EXPECT_EQ(shorten(t39.c_str(), 39), t39.c_str());
    EXPECT_EQ(std::string(shorten(t40.c_str(), 39)).size(), 39u);

    // Percent signs in a file name have to come through as plain text and must not be taken as a
    // format.
    std::string fmt = "%s%n%x%s%n%x%s%n%x%s%n%x%s%n%x%s%n%x%s%n%x%s%n%x";
    EXPECT_EQ(std::string(shorten(fmt.c_str(), 38)), fmt.substr(0, 7) + "..." + fmt.substr(fmt.size() - 28));
}

#ifndef NDEBUG
// The range is 11 to 40, and these are the nearest values on either side. The check is an
// assertion, so the test exists only in builds that keep assertions.
TEST(Shorten, RefusesALengthOutsideItsRange)
{
    EXPECT_DEATH(shorten("x", 10), "len > 10 && len <= 40");
    EXPECT_DEATH(shorten("x", 41), "len > 10 && len <= 40");
}
#endif
