// The options menu in both programs: its rows, the panel it draws, the
// cursor's walk over the selectable rows, and what each row and key does.
// Keys are looked up by command, so the same cases run with either table.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/prefs.h"
#include "main/selector.h"
#include "main/view.h"
#include "main/zoom.h"
#include "profile/profile.h"
#include "support/display_fixtures.h"
#include "support/events.h"
#include "support/keys.h"
#include "support/surfaces.h"

namespace {

// Painted on both the screen and the reference before a draw, so a pixel the menu touches outside
// its panel shows up as a difference.
constexpr Uint16 BACKGROUND = 0x4208;

struct Row {
    int y;
    std::string text;
    Uint16 colour;
};

// Opens the menu by setting menu_open, without going through a key. The fixture owns both
// surfaces; image only borrows picture.
class Menu : public FrameTest {
protected:
    SDL_Surface *reference = nullptr;
    SDL_Surface *picture = nullptr;

    void SetUp() override
    {
        FrameTest::SetUp();
        reference = rgb565_surface(320, 240);
        ASSERT_NE(reference, nullptr);
        menu_open = 1;
    }
    void TearDown() override
    {
        // image goes to null before its surface is freed, so the base TearDown can't meet a
        // dangling pointer. picture is still null in tests that showed none, which SDL_FreeSurface
        // accepts.
        image = nullptr;
        SDL_FreeSurface(picture);
        SDL_FreeSurface(reference);
        FrameTest::TearDown();
    }

    // Looks the key up by command, then hands what menu_input returns to apply_change. pending_key
    // is cleared here because no frame runs to do it, and a leftover key would act again.
    void press(Command command)
    {
        pending_key = key_for(menu_keys, command);
        apply_change(menu_input());
        pending_key = 0;
    }

    void activate(int row)
    {
        menu_cursor = row;
        // Cleared first, so the 1 expected below can only come from this press.
        needs_redraw = 0;
        press(CMD_ACTIVATE);
        EXPECT_EQ(needs_redraw, 1);
    }

    // Replaces the picture and refits. Between the free and the assignment image may still point
    // at the old surface, so nothing may draw there.
    void show_picture(int w, int h)
    {
        SDL_FreeSurface(picture);
        picture = rgb565_surface(w, h);
        image = picture;
        image_ready = 1;
        fit_new_image();
    }

    void expect_panel(const std::vector<Row> &rows)
    {
        SDL_FillRect(reference, nullptr, BACKGROUND);
        // Text starts at x 16 and a full row is 14 characters of 8 pixels, so it ends at 128 and
        // leaves 8 pixels of panel on either side.
        SDL_Rect panel = {8, 15, 128, 148};
        SDL_FillRect(reference, &panel, 0);
        for (const Row &r : rows)
            text8x8(reference, 16, r.y, r.text.c_str(), r.colour);
        EXPECT_EQ(differing_pixels(screen, reference), 0);
    }
};

// The rows as drawn: title, zoom choices, options with their boxes, exits.
std::vector<Row> drawn_rows(int cursor, bool fit, bool rotate, bool thumbs, bool top)
{
    // The table holds \x7F at the start of an option row; what is drawn there is one of these two
    // glyphs, by the option's value.
    auto box = [](bool on) { return std::string(1, on ? '\x0C' : '\x0D'); };
    // Except in the title, the last number is the row's index in menu_items, held in colour until
    // the loop below replaces it. Filled rows are 10 pixels apart and an empty one adds 6: row 4
    // is at 61, row 5 is empty, so row 6 is at 61 + 10 + 6 = 77.
    std::vector<Row> rows = {
        {25, "__ Glintbox __", 0x8518},     {41, "Original size", 2},
        {51, "Fit inside", 3},              {61, "Fit outside", 4},
        {77, box(fit) + " Auto-fit", 6},    {87, box(rotate) + " Auto-rotate", 7},
        {97, box(thumbs) + " Thumbnails", 8}, {107, box(top) + " Reset to Top", 9},
        {123, "Browse...", 11},             {133, "Return", 12},
        {143, "Quit", 13},
    };
    // Starts at 1 because the title already has its real colour and can't hold the cursor.
    for (size_t i = 1; i < rows.size(); i++)
        rows[i].colour = rows[i].colour == cursor ? 0xFFFF : 0x6F12;
    return rows;
}

}  // namespace

TEST_F(Menu, TableHoldsFourteenRowsOfFourteenBytes)
{
    static_assert(sizeof menu_items == 14 * 14, "14 rows of 14 bytes");
    const std::string want[14] = {
        "__ Glintbox __", "", "Original size", "Fit inside", "Fit outside", "",
        "\x7F Auto-fit", "\x7F Auto-rotate", "\x7F Thumbnails", "\x7F Reset to Top", "",
        "Browse...", "Return", "Quit",
    };
    // Each row is read up to its first zero byte. Rows 0 and 9 use all 14 bytes, so they rely on
    // rows 1 and 10 staying empty.
    for (int row = 0; row < 14; row++)
        EXPECT_EQ(std::string(menu_items[row]), want[row]) << "row " << row;
    // The 14-character rows end at the first byte of the empty row after them.
    EXPECT_EQ(menu_items[0][13], '_');
    EXPECT_EQ(menu_items[9][13], 'p');
}

TEST_F(Menu, DrawsThePanelWithBoxesFromTheOptionsAndTheCursorRowInWhite)
{
    SDL_FillRect(screen, nullptr, BACKGROUND);
    menu_draw();
    // The starting state: cursor on row 2, auto_fit and reset_to_top on, the other two options
    // off.
    expect_panel(drawn_rows(2, true, false, false, true));

    auto_fit = 0;
    auto_rotate = 1;
    thumbnails = 1;
    reset_to_top = 0;
    menu_cursor = 7;
    SDL_FillRect(screen, nullptr, BACKGROUND);
    menu_draw();
    expect_panel(drawn_rows(7, false, true, true, false));
}

TEST_F(Menu, CursorStepsOverEmptyRowsAndWraps)
{
    // Rows 5 and 10 are skipped, and 13 wraps to 2, passing over the title and row 1. Both walks
    // have ten steps and end on row 2, so the second starts where the first did.
    const std::vector<int> down = {3, 4, 6, 7, 8, 9, 11, 12, 13, 2};
    const std::vector<int> up = {13, 12, 11, 9, 8, 7, 6, 4, 3, 2};
    for (int arrow : {SDLK_DOWN, SDLK_UP}) {
        SCOPED_TRACE(arrow == SDLK_DOWN ? "down" : "up");
        ASSERT_EQ(menu_cursor, 2);
        for (int want : arrow == SDLK_DOWN ? down : up) {
            pending_key = arrow;
            next_frame = 1000;
            needs_redraw = 0;
            apply_change(menu_input());
            EXPECT_EQ(menu_cursor, want);
            // A cursor step moves next_frame on by 150.
            EXPECT_EQ(next_frame, 1150u);
            EXPECT_EQ(needs_redraw, 1);
        }
    }
    pending_key = 0;
}

// The cursor moves by presses (and a held key's repeats), not by the held
// bytes: a press that lasts two frames is still one row.
TEST_F(Menu, NoKeyAndNoDirectionChangeNothing)
{
    next_frame = 1000;
    needs_redraw = 0;
    memset(held, 1, 4);
    for (int key : {0, int(SDLK_a), int(SDLK_LEFT), int(SDLK_RIGHT)}) {
        pending_key = key;
        apply_change(menu_input());
    }
    pending_key = 0;
    EXPECT_EQ(menu_cursor, 2);
    EXPECT_EQ(menu_open, 1);
    EXPECT_EQ(next_frame, 1000u);
    EXPECT_EQ(needs_redraw, 0);
}

// Presses that all came within one frame are each acted on, one a frame, in
// order: seven Downs then the activation act on the eighth row they reach.
TEST_F(Menu, QuickPressesMoveARowEachThenActivateTheRowReached)
{
    for (int i = 0; i < 7; i++) {
        push_key(SDLK_DOWN);
        push_key(SDLK_DOWN, SDL_KEYUP);
    }
    push_key(key_for(menu_keys, CMD_ACTIVATE));
    // The seventh Down reaches row 11; the eighth entry repeats it because activating leaves the
    // cursor where it is.
    const int rows[] = {3, 4, 6, 7, 8, 9, 11, 11};
    for (int want : rows) {
        poll_input();
        apply_change(menu_input());
        pending_key = 0;
        EXPECT_EQ(menu_cursor, want);
    }
    EXPECT_EQ(browser_open, 1);  // Browse... was chosen
    // One more poll shows the queue has no further press to deliver.
    poll_input();
    EXPECT_EQ(pending_key, 0);
}

TEST_F(Menu, OptionRowsFlipTheirOptionAndKeepTheMenuOpen)
{
    struct Case {
        int row;
        Uint8 *option;
    } cases[] = {{6, &auto_fit}, {7, &auto_rotate}, {8, &thumbnails}, {9, &reset_to_top}};
    // Each option is flipped twice, so the check holds from either starting value and leaves the
    // option as it was.
    for (const Case &c : cases) {
        Uint8 start = *c.option;
        activate(c.row);
        EXPECT_EQ(*c.option, 1 - start) << "row " << c.row;
        activate(c.row);
        EXPECT_EQ(*c.option, start) << "row " << c.row;
        EXPECT_EQ(menu_open, 1);
    }
}

TEST_F(Menu, ZoomRowsWithoutAPictureSetOnlyTheFitMode)
{
    activate(4);
    EXPECT_EQ(fit_mode, 1);
    activate(3);
    EXPECT_EQ(fit_mode, 0);
    activate(2);
    EXPECT_EQ(fit_mode, 0);
    // With no picture there is nothing to fit, so zoom stays at 0x10000, which is 100%, and the
    // label stays empty.
    EXPECT_EQ(zoom, 0x10000u);
    EXPECT_STREQ(label_text[ZOOM_LABEL], "");
    EXPECT_EQ(label_flags[ZOOM_LABEL], LABEL_IN_MENU);
    EXPECT_EQ(menu_open, 1);
}

TEST_F(Menu, ZoomRowsApplyTheirZoomAndFitOutsideCarriesToTheNextPicture)
{
    show_picture(640, 360);  // fits inside at 50%, covers at 66.7% (240 / 360, rounded up)
    // Zooms are 16.16 fixed point. Fitting inside takes the smaller ratio, 320 / 640 = 0.5, or
    // 32768; covering takes the larger, 240 / 360, or 43690.67, rounded up to 43691.
    ASSERT_EQ(fit_inside_zoom, 32768u) << "the fit zooms are not computed yet";
    ASSERT_EQ(fit_outside_zoom, 43691u);
    ASSERT_EQ(zoom, 32768u);

    activate(4);
    EXPECT_EQ(zoom, 43691u);
    EXPECT_EQ(fit_mode, 1);
    activate(2);
    EXPECT_EQ(zoom, 0x10000u);
    // Original size changes the zoom only; the fit mode chosen before it stays.
    EXPECT_EQ(fit_mode, 1);
    activate(3);
    EXPECT_EQ(zoom, 32768u);
    EXPECT_EQ(fit_mode, 0);

    activate(4);
    show_picture(200, 400);  // covers 320x240 at 320/200
    // The larger ratio is 320 / 200 = 1.6, as 240 / 400 is only 0.6; 1.6 * 65536 = 104857.6,
    // rounded up.
    EXPECT_EQ(zoom, 104858u);
    EXPECT_EQ(menu_open, 1);
}

TEST_F(Menu, BrowseOpensTheSelectorOverTheOpenMenu)
{
    activate(11);
    EXPECT_EQ(browser_open, 1);
    // Unlike the selector key, which closes the menu, this row leaves it open underneath.
    EXPECT_EQ(menu_open, 1);
    EXPECT_TRUE(display_held);
}

TEST_F(Menu, ReturnClosesAndTheNextOpeningKeepsTheRow)
{
    activate(12);
    EXPECT_EQ(menu_open, 0);
    EXPECT_EQ(menu_cursor, 12);
    menu_toggle();
    EXPECT_EQ(menu_open, 1);
    EXPECT_EQ(menu_cursor, 12);
}

TEST_F(Menu, QuitRowSetsQuit)
{
    activate(13);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(menu_open, 1);
}

TEST_F(Menu, CloseKeyClosesWithoutActing)
{
    // The cursor sits on Auto-fit, so acting on the row by mistake would turn auto_fit to 0.
    menu_cursor = 6;
    needs_redraw = 0;
    press(CMD_CLOSE_MENU);
    EXPECT_EQ(menu_open, 0);
    EXPECT_EQ(needs_redraw, 1);
    EXPECT_EQ(auto_fit, 1);
    EXPECT_EQ(menu_cursor, 6);
}

TEST_F(Menu, SelectorKeyOpensTheSelectorAndClosesTheMenu)
{
    needs_redraw = 0;
    press(CMD_MENU_TO_SELECTOR);
    EXPECT_EQ(browser_open, 1);
    EXPECT_EQ(menu_open, 0);
    EXPECT_EQ(needs_redraw, 1);
}

TEST_F(Menu, EveryKeyDoesWhatItsCommandSays)
{
    // From the Auto-fit row: activating flips auto_fit, closing clears
    // menu_open, the selector key opens the selector in its place, the quit
    // key sets quit, and any other key (the cursor's too) changes nothing.
    const struct {
        Command command;
        Uint8 auto_fit, menu_open, browser_open, quit;
    } effects[] = {
        {CMD_NONE, 1, 1, 0, 0},
        {CMD_ACTIVATE, 0, 1, 0, 0},
        {CMD_CLOSE_MENU, 1, 0, 0, 0},
        {CMD_MENU_TO_SELECTOR, 1, 0, 1, 0},
        {CMD_QUIT, 1, 1, 0, 1},
        {CMD_CURSOR_UP, 1, 1, 0, 0},
        {CMD_CURSOR_DOWN, 1, 1, 0, 0},
    };
    int tried = 0;
    for (const auto &e : effects) {
        int bound = 0;
        // Tries every key code, not just the first one bound, so second bindings and unbound keys
        // (CMD_NONE) are covered too.
        for (int key = 1; key < SDLK_LAST; key++) {
            if (command_for(menu_keys, key) != e.command)
                continue;
            SCOPED_TRACE(::testing::Message() << "key " << key << ", command " << int(e.command));
            // Set again for each key, since the one before may have flipped the option or closed
            // the menu.
            auto_fit = 1;
            menu_open = 1;
            menu_cursor = 6;
            pending_key = key;
            menu_input();
            EXPECT_EQ(auto_fit, e.auto_fit);
            EXPECT_EQ(menu_open, e.menu_open);
            EXPECT_EQ(browser_open, e.browser_open);
            EXPECT_EQ(quit, e.quit);
            // Closes the selector through its own toggle, so the next key starts with browser_open
            // at 0.
            if (browser_open)
                file_selector_toggle();
            quit = 0;
            bound++;
        }
        // Without this a command with no key would pass with nothing tried.
        EXPECT_GT(bound, 0) << "no key for command " << int(e.command);
        tried += bound;
    }
    // The listed commands are distinct, so each key is counted at most once, and the total reaches
    // SDLK_LAST - 1 only if every key maps to one of them.
    EXPECT_EQ(tried, SDLK_LAST - 1) << "a key bound to a command the menu does not take";
}
