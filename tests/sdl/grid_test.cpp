// The selector's grid of thumbnails: where its cells lie, how its cursor
// moves, what a cell shows for a folder and for a thumbnail made, to come or
// failed, the lines under the cells, and the face switched with the cursor
// kept.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "files/listing.h"
#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/grid.h"
#include "main/input.h"
#include "main/keymap.h"
#include "main/prefs.h"
#include "main/selector.h"
#include "main/thumbs.h"
#include "profile/profile.h"
#include "support/display_fixtures.h"
#include "support/keys.h"
#include "support/surfaces.h"
#include "support/thumbs_asked.h"

namespace {

class Grid : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        root = make_temp_dir();
        thumbnails = 1;
    }
    void TearDown() override
    {
        thumbs_new_list();  // the cells let go of the surfaces below
        for (SDL_Surface *s : made)
            SDL_FreeSurface(s);
        DisplayTest::TearDown();
    }
    // dirs folders and pictures pictures in root, the selector open on it.
    void open_with(int dirs, int pictures)
    {
        for (int i = 0; i < dirs; i++)
            mkdir((root + "d" + std::to_string(i)).c_str(), 0755);
        for (int i = 0; i < pictures; i++)
            write_file(root + "p" + std::to_string(10 + i) + ".png", {});
        list_folder(root);
        file_selector_toggle();
    }
    void press(Command command)
    {
        pending_key = key_for(selector_keys, command);
        ASSERT_NE(pending_key, 0) << int(command);
        apply_change(file_selector_input());
        pending_key = 0;
    }
    SDL_Surface *solid(int w, int h, Uint16 colour)
    {
        SDL_Surface *s = rgb565_surface(w, h);
        SDL_FillRect(s, nullptr, colour);
        made.push_back(s);
        return s;
    }
    std::string root;
    std::vector<SDL_Surface *> made;
};

// The 80x70 cell i of a 320x240 page with its lines.
SDL_Rect cell(int i) { return {Sint16(i % 4 * 80), Sint16(i / 4 * 70), 80, 70}; }

Uint16 at(const SDL_Rect &c, int dx, int dy) { return pixel_at(screen, c.x + dx, c.y + dy); }

// The screen's rows [top, 240) against the lines drawn there alone.
int lines_differing(int top, const std::vector<std::pair<const char *, Uint16>> &lines_from_bottom)
{
    SDL_Surface *expected = rgb565_surface(320, 240);
    SDL_FillRect(expected, nullptr, 0);
    int y = 231;
    for (const auto &line : lines_from_bottom) {
        text8x8(expected, 4, y, line.first, line.second);
        y -= 10;
    }
    int n = 0;
    for (int yy = top; yy < 240; yy++)
        for (int x = 0; x < 320; x++)
            n += pixel_at(screen, x, yy) != pixel_at(expected, x, yy);
    SDL_FreeSurface(expected);
    return n;
}

}  // namespace

TEST(GridLayout, FillsTheScreenWithWholeCellsAboveItsLines)
{
    const struct {
        int w, h, lines, columns, rows, left;
    } cases[] = {
        {320, 240, 2, 4, 3, 0},      // the handheld: the cursor's two lines
        {320, 240, 3, 4, 3, 0},      // and a note about the list
        {320, 240, 4, 4, 2, 0},      // and the start's note: a row less
        {640, 480, 2, 8, 6, 0},
        {1024, 768, 2, 12, 10, 32},  // the columns in the middle
        {800, 600, 5, 10, 7, 0},
        {60, 40, 2, 1, 1, -10},      // one cell at least
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << ", " << c.lines << " lines");
        GridLayout g = grid_layout(c.w, c.h, c.lines);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(grid_page_cells(g), c.columns * c.rows);
    }
    GridLayout g = grid_layout(320, 240, 2);
    EXPECT_EQ(grid_page_first(g, 0), 0);
    EXPECT_EQ(grid_page_first(g, 11), 0);
    EXPECT_EQ(grid_page_first(g, 12), 12);
    EXPECT_EQ(grid_page_first(g, 10000), 9996);
}

TEST(GridMoves, StepInsideTheListAndRoundItsEnds)
{
    // Rows of 4, pages of 12. 14 entries end in a row of two (12, 13); 30
    // in a page of six (24 to 29).
    const struct {
        int count, entry, delta, want;
        const char *what;
    } cases[] = {
        {14, 5, +1, 6, "right"},
        {14, 3, +1, 4, "right, onto the next row"},
        {14, 13, +1, 0, "right from the last entry: the first"},
        {14, 0, -1, 13, "left from ../: the last"},
        {14, 1, +4, 5, "down"},
        {14, 10, +4, 13, "down onto the short last row: its last entry"},
        {14, 12, +4, 0, "down from the last row: the first, same column"},
        {14, 13, +4, 1, "down from the last row's second"},
        {14, 8, -4, 4, "up"},
        {14, 0, -4, 12, "up from the first row: the last, same column"},
        {14, 3, -4, 13, "up where the last row is too short: the last entry"},
        {30, 5, +12, 17, "page down"},
        {30, 20, +12, 29, "page down onto the short last page: its last entry"},
        {30, 25, +12, 1, "page down from the last page: the first, same place"},
        {30, 15, -12, 3, "page up"},
        {30, 3, -12, 27, "page up from the first page: the last, same place"},
        {30, 8, -12, 29, "page up where the last page is too short: the last entry"},
        {5, 2, +12, 2, "one page: page down stays"},
        {5, 2, -12, 2, "one page: page up stays"},
        {1, 0, +1, 0, "../ alone, right"},
        {1, 0, -4, 0, "../ alone, up"},
        {1, 0, +12, 0, "../ alone, page down"},
        {10001, 1, -12, 9997, "10,000 names: page up from the first picture"},
        {10001, 9990, +12, 10000, "10,000 names: page down onto the last"},
        {10001, 9999, +12, 3, "10,000 names: page down from the last page"},
        {10001, 10000, +1, 0, "10,000 names: right from the last"},
        {10001, 2, -4, 10000, "10,000 names: up from the first row"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(grid_move(c.entry, c.delta, c.count), c.want) << c.what;
}

// The keys of the grid, as the profile's table gives them: the arrows in
// two dimensions, the page keys a page, each a longer frame and a redraw.
TEST_F(Grid, ArrowsMoveInTwoDimensionsAndThePageKeysAPage)
{
    open_with(2, 11);  // 14 entries: rows of 4, the last of two
    ASSERT_EQ(file_max, 14);
    selector_cursor = 0;
    const struct {
        Command command;
        int want;
    } moves[] = {
        {CMD_CURSOR_RIGHT, 1}, {CMD_CURSOR_DOWN, 5},  {CMD_PAGE_DOWN, 13}, {CMD_CURSOR_LEFT, 12},
        {CMD_CURSOR_UP, 8},    {CMD_PAGE_UP, 13},     {CMD_CURSOR_RIGHT, 0}, {CMD_CURSOR_LEFT, 13},
        {CMD_CURSOR_TOP, 0},
    };
    for (const auto &m : moves) {
        needs_redraw = 0;
        Uint32 before = next_frame;
        press(m.command);
        EXPECT_EQ(selector_cursor, m.want) << "command " << int(m.command);
        EXPECT_EQ(next_frame, before + CURSOR_MOVE_MS);
        EXPECT_EQ(needs_redraw, 1);
    }
    // In the list the sideways keys do nothing, and a page is ten entries.
    thumbnails = 0;
    selector_cursor = 5;
    press(CMD_CURSOR_LEFT);
    press(CMD_CURSOR_RIGHT);
    EXPECT_EQ(selector_cursor, 5);
    press(CMD_PAGE_DOWN);
    EXPECT_EQ(selector_cursor, 1);  // 15 wraps over the 14
}

TEST_F(Grid, FolderCellsShowTheMarkAndTheNamePictureCellsWhatTheyHave)
{
    open_with(1, 5);  // ../, d0/, then p10.png to p14.png at 2 to 6
    thumbs_set_for_test(3, Thumb{solid(20, 10, 0x07E0), FAULT_NONE, true});
    thumbs_set_for_test(4, Thumb{nullptr, FAULT_DAMAGED, true});
    thumbs_set_for_test(5, Thumb{solid(100, 100, 0x001F), FAULT_NONE, true});  // bigger than asked
    // 2 and 6 still to come.
    selector_cursor = 1;
    SDL_FillRect(screen, nullptr, 0x1234);
    file_selector_draw();

    // Folders: the mark's body and tab, the name under it, centred; the
    // cursor's name in white inside its white frame.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(cell(i), 40, 28), COLOUR_FOLDER);
        EXPECT_EQ(at(cell(i), 25, 13), COLOUR_FOLDER);
        EXPECT_EQ(at(cell(i), 40, 10), 0);
        EXPECT_EQ(at(cell(i), 40, 70 - 3 - 1), 0);
    }
    SDL_Surface *names = rgb565_surface(320, 240);
    SDL_FillRect(names, nullptr, 0);
    text8x8(names, 28, 48, "../", COLOUR_LIST);
    text8x8(names, 80 + 28, 48, "d0/", COLOUR_WHITE);
    for (int y = 48; y < 56; y++)
        for (int x = 0; x < 160; x++)
            if (x % 80 >= 2 && x % 80 < 78) {  // clear of the cursor's frame
                ASSERT_EQ(pixel_at(screen, x, y), pixel_at(names, x, y)) << x << "," << y;
            }
    SDL_FreeSurface(names);
    EXPECT_EQ(at(cell(1), 0, 0), COLOUR_WHITE);
    EXPECT_EQ(at(cell(1), 79, 69), COLOUR_WHITE);
    EXPECT_EQ(at(cell(1), 2, 2), 0);
    EXPECT_EQ(at(cell(0), 0, 0), 0);

    // To come: a dim frame round the thumbnail's place, nothing in it.
    for (int i : {2, 6}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(cell(i), 3, 3), COLOUR_PENDING);
        EXPECT_EQ(at(cell(i), 76, 66), COLOUR_PENDING);
        EXPECT_EQ(at(cell(i), 40, 35), 0);
    }
    // Made: in the middle of its place, whole.
    EXPECT_EQ(at(cell(3), 30, 30), 0x07E0);
    EXPECT_EQ(at(cell(3), 49, 39), 0x07E0);
    EXPECT_EQ(at(cell(3), 29, 30), 0);
    EXPECT_EQ(at(cell(3), 50, 39), 0);
    EXPECT_EQ(at(cell(3), 30, 40), 0);
    // Failed: a red cross in the middle.
    EXPECT_EQ(at(cell(4), 32, 27), COLOUR_FAULT);
    EXPECT_EQ(at(cell(4), 40, 35), COLOUR_FAULT);
    EXPECT_EQ(at(cell(4), 47, 27), COLOUR_FAULT);
    EXPECT_EQ(at(cell(4), 40, 27), 0);
    // Too big: its middle fills the place and no more.
    EXPECT_EQ(at(cell(5), 3, 3), 0x001F);
    EXPECT_EQ(at(cell(5), 76, 66), 0x001F);
    EXPECT_EQ(at(cell(5), 2, 35), 0);
    EXPECT_EQ(at(cell(5), 77, 35), 0);
    EXPECT_EQ(at(cell(5), 40, 67), 0);
    // Nothing past the last entry.
    for (int i = 7; i < 12; i++)
        EXPECT_EQ(at(cell(i), 40, 35), 0) << i;
}

// At the bottom the cursor's name, and a picture's place among the
// pictures; above it why a picture will not show, in the viewer's words;
// above those the list's notes.
TEST_F(Grid, TheBottomLinesTellTheCursorsEntry)
{
    open_with(1, 11);  // ../, d0/, p10.png to p20.png
    thumbs_set_for_test(3, Thumb{nullptr, FAULT_DAMAGED, true});
    thumbs_set_for_test(4, Thumb{nullptr, FAULT_TOO_BIG, true});
    const struct {
        int cursor;
        const char *name, *reason;
    } cases[] = {
        {0, "../", ""},
        {1, "d0/", ""},
        {2, "p10.png 1/11", ""},  // still to come
        {3, "p11.png 2/11", "Damaged picture"},
        {4, "p12.png 3/11", "Too big for the memory"},
    };
    for (const auto &c : cases) {
        selector_cursor = c.cursor;
        file_selector_draw();
        EXPECT_EQ(lines_differing(210, {{c.name, COLOUR_WHITE}, {c.reason, COLOUR_LIST}}), 0) << c.name;
    }
    // The notes as the list has them, until the first key for the start's;
    // four lines leave room for two rows of cells.
    snprintf(start_note, sizeof start_note, "%s", "Cannot open x.jpg: no such file");
    file_left_out = 7;
    selector_cursor = 3;
    file_selector_draw();
    EXPECT_EQ(lines_differing(140, {{"p11.png 2/11", COLOUR_WHITE},
                                    {"Damaged picture", COLOUR_LIST},
                                    {"List full: 7 left out", COLOUR_TITLE},
                                    {"Cannot open x.jpg: no such file", COLOUR_TITLE}}),
              0);
    press(CMD_CURSOR_RIGHT);
    EXPECT_STREQ(start_note, "");
    file_selector_draw();
    EXPECT_EQ(lines_differing(210, {{"p12.png 3/11", COLOUR_WHITE},
                                    {"Too big for the memory", COLOUR_LIST},
                                    {"List full: 7 left out", COLOUR_TITLE}}),
              0);
}

TEST_F(Grid, AnEmptyFolderIsItsWayBackAndItsNote)
{
    open_with(0, 0);
    ASSERT_EQ(file_max, 1);
    press(CMD_PAGE_DOWN);
    press(CMD_CURSOR_RIGHT);
    EXPECT_EQ(selector_cursor, 0);
    file_selector_draw();
    EXPECT_EQ(at(cell(0), 40, 28), COLOUR_FOLDER);
    EXPECT_EQ(lines_differing(210, {{"../", COLOUR_WHITE}, {"", 0}, {"Empty folder", COLOUR_TITLE}}), 0);
}

TEST_F(Grid, WalksTenThousandEntriesAPageAtATime)
{
    ScratchDir big;
    make_names(big.path, "p", 10005, ".png");
    list_folder(big.path);
    file_selector_toggle();
    ASSERT_EQ(file_max, FILE_LIST_SIZE);
    ASSERT_EQ(selector_cursor, 1);
    press(CMD_PAGE_UP);  // round to the last page, the same place
    ASSERT_EQ(selector_cursor, 9997);
    thumbs_set_for_test(10000, Thumb{nullptr, FAULT_NOT_A_PICTURE, true});
    file_selector_draw();
    // The last page: 9996 to 10000 in its first five cells.
    EXPECT_EQ(at(cell(1), 0, 0), COLOUR_WHITE);
    EXPECT_EQ(at(cell(4), 40, 35), COLOUR_FAULT);
    EXPECT_EQ(at(cell(5), 3, 3), 0);
    EXPECT_EQ(lines_differing(200, {{"p09996.png 9997/10000", COLOUR_WHITE},
                                    {"", 0},
                                    {"List full: 5 left out", COLOUR_TITLE}}),
              0);
    press(CMD_PAGE_DOWN);
    EXPECT_EQ(selector_cursor, 1);
    selector_cursor = FILE_LIST_SIZE - 1;
    press(CMD_PICK);
    EXPECT_EQ(file_index, FILE_LIST_SIZE - 1);
    EXPECT_EQ(browser_open, 0);
}

// The grid walks the tree as the list does, back onto the folder it left.
TEST_F(Grid, ComingBackUpLandsOnTheFolderLeft)
{
    open_with(3, 2);
    selector_cursor = 3;  // d2/
    press(CMD_PICK);
    EXPECT_EQ(std::string(current_dir), root + "d2/");
    EXPECT_EQ(selector_cursor, 0);
    press(CMD_PICK);
    EXPECT_EQ(std::string(current_dir), root);
    EXPECT_EQ(selector_cursor, 3);
}

// The face is switched in the menu, which the selector's menu key opens in
// its place: the selector comes back on the entry its cursor was on. With
// no switch it comes back on the current picture, as it always does.
TEST_F(Grid, SwitchingTheFaceKeepsTheCursorsEntry)
{
    open_with(2, 4);
    for (Uint8 face : {Uint8(0), Uint8(1)}) {
        SCOPED_TRACE(int(face));
        thumbnails = face;
        selector_cursor = 1;
        press(CMD_FLIP_MENU);
        ASSERT_EQ(browser_open, 0);
        thumbnails = 1 - face;
        file_selector_toggle();
        EXPECT_EQ(selector_cursor, 1);
        selector_cursor = 2;
        press(CMD_FLIP_MENU);
        file_selector_toggle();
        EXPECT_EQ(selector_cursor, file_index);
        EXPECT_EQ(file_index, 3);
    }
}

TEST_F(Grid, AThumbnailMadeRedrawsTheGrid)
{
    open_with(0, 2);
    needs_redraw = 0;
    thumbs_changed = true;
    apply_change(file_selector_input());
    EXPECT_EQ(needs_redraw, 1);
    EXPECT_FALSE(thumbs_changed.load());
    needs_redraw = 0;
    apply_change(file_selector_input());
    EXPECT_EQ(needs_redraw, 0);
}

// A bigger display has more cells of the same size.
TEST_F(Grid, FillsABiggerScreen)
{
    open_with(0, 47);  // 48 entries: a whole 8 x 6 page
    SDL_Surface *handheld = screen;
    screen = rgb565_surface(640, 480);
    selector_cursor = 47;
    file_selector_draw();
    EXPECT_EQ(pixel_at(screen, 560, 350), COLOUR_WHITE);  // the last cell, framed
    EXPECT_EQ(pixel_at(screen, 639, 419), COLOUR_WHITE);
    EXPECT_EQ(pixel_at(screen, 563, 353), COLOUR_PENDING);
    SDL_FreeSurface(screen);
    screen = handheld;
}

// The thumbnails are told of the page in view whenever another is drawn, the
// selector opens or the list is read anew, and of nothing while the list
// face shows.
TEST_F(Grid, TellsTheThumbnailsOfEachPageItShows)
{
    open_with(1, 27);  // 29 entries: pages from 0, 12 and 24, the last of five
    selector_cursor = 2;
    const struct {
        Command command;  // CMD_NONE: the first draw
        int calls;
        ThumbsAsked last;
    } steps[] = {
        {CMD_NONE, 1, {0, 12, 74, 64}},
        {CMD_CURSOR_RIGHT, 1, {0, 12, 74, 64}},  // the same page
        {CMD_PAGE_DOWN, 2, {12, 12, 74, 64}},
        {CMD_CURSOR_DOWN, 2, {12, 12, 74, 64}},
        {CMD_PAGE_DOWN, 3, {24, 5, 74, 64}},
        {CMD_CURSOR_TOP, 4, {0, 12, 74, 64}},
    };
    for (const auto &s : steps) {
        if (s.command != CMD_NONE)
            press(s.command);
        file_selector_draw();
        EXPECT_EQ(thumbs_asked_calls, s.calls) << "command " << int(s.command);
        EXPECT_EQ(thumbs_asked_last.first, s.last.first) << "command " << int(s.command);
        EXPECT_EQ(thumbs_asked_last.count, s.last.count) << "command " << int(s.command);
        EXPECT_EQ(thumbs_asked_last.w, s.last.w);
        EXPECT_EQ(thumbs_asked_last.h, s.last.h);
    }
    file_selector_toggle();
    file_selector_toggle();
    file_selector_draw();
    EXPECT_EQ(thumbs_asked_calls, 5) << "opened again";
    selector_cursor = 1;
    press(CMD_PICK);  // into d0/, empty
    file_selector_draw();
    EXPECT_EQ(thumbs_asked_calls, 6) << "a new list";
    EXPECT_EQ(thumbs_asked_last.first, 0);
    EXPECT_EQ(thumbs_asked_last.count, 1);
    thumbnails = 0;
    file_selector_draw();
    EXPECT_EQ(thumbs_asked_calls, 6) << "the list face";
}

// The key map's names for the grid's sideways moves: the keys it gives
// take the place of the arrows, in the selector alone.
TEST_F(Grid, TheKeyMapGivesTheSidewaysMovesTheirKeys)
{
    open_with(0, 5);
    const char map[] = "left a\nright d\n";
    read_key_map(map, strlen(map), "glintbox.keys");
    selector_cursor = 2;
    for (auto [key, want] : {std::pair{SDLK_d, 3}, {SDLK_a, 2}, {SDLK_LEFT, 2}, {SDLK_RIGHT, 2}}) {
        pending_key = key;
        apply_change(file_selector_input());
        pending_key = 0;
        EXPECT_EQ(selector_cursor, want) << "key " << key;
    }
    EXPECT_EQ(mapped_command(MAP_MENU, SDLK_a), CMD_NONE);
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_d), CMD_NONE);
    clear_key_map();
}
