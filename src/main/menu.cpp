// The options menu: a panel at the top left with the zoom choices, the three
// on/off options and the ways out.
#include "main/keymap.h"
#include "main/menu.h"

#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/input.h"
#include "main/prefs.h"
#include "main/selector.h"
#include "main/view.h"
#include "main/zoom.h"
#include "profile/profile.h"

int menu_cursor = 2;

// A row of 14 characters fills its row and ends at the next row's first byte,
// which is why such a row is always followed by an empty one. The check rows
// start with 0x7F, which is never shown: menu_draw draws the box glyph in its
// place.
const char menu_items[MENU_ROWS][MENU_ROW_BYTES] = {
    {'_', '_', ' ', 'G', 'l', 'i', 'n', 't', 'b', 'o', 'x', ' ', '_', '_'},
    "",
    "Original size",
    "Fit inside",
    "Fit outside",
    "",
    "\x7F Auto-fit",
    "\x7F Auto-rotate",
    "\x7F Thumbnails",
    {'\x7F', ' ', 'R', 'e', 's', 'e', 't', ' ', 't', 'o', ' ', 'T', 'o', 'p'},
    "",
    "Browse...",
    "Return",
    "Quit",
};

namespace {

constexpr int TITLE_ROW = 0;
constexpr SDL_Rect MENU_PANEL = {8, 15, 128, 148};
constexpr int MENU_TEXT_X = 16;
constexpr int MENU_FIRST_Y = 25;
constexpr int TEXT_ROW_STEP = 10;
constexpr int EMPTY_ROW_STEP = 6;
constexpr char CHECK_ON = 0x0C;    // the font's ticked box
constexpr char CHECK_OFF = 0x0D;   // the font's empty box

ScreenChange original_size() { zoom_to(0x10000); return CHANGED; }
ScreenChange fit_inside() { zoom_to(fit_inside_zoom); fit_mode = 0; return CHANGED; }
ScreenChange fit_outside() { zoom_to(fit_outside_zoom); fit_mode = 1; return CHANGED; }
ScreenChange flip_auto_fit() { auto_fit = 1 - auto_fit; return CHANGED; }
ScreenChange flip_auto_rotate() { auto_rotate = 1 - auto_rotate; return CHANGED; }
ScreenChange flip_reset_to_top() { reset_to_top = 1 - reset_to_top; return CHANGED; }
ScreenChange flip_thumbnails() { thumbnails = 1 - thumbnails; return CHANGED; }
ScreenChange browse() { return file_selector_toggle(); }  // the menu stays open behind the selector
ScreenChange close_menu() { menu_toggle(); return CHANGED; }
ScreenChange quit_program() { quit = 1; return CHANGED; }

using RowAction = ScreenChange (*)();
constexpr RowAction row_actions[MENU_ROWS] = {
    nullptr, nullptr,
    original_size, fit_inside, fit_outside, nullptr,
    flip_auto_fit, flip_auto_rotate, flip_thumbnails, flip_reset_to_top, nullptr,
    browse, close_menu, quit_program,
};

struct CheckRow {
    int row;
    const Uint8 *option;
};
constexpr CheckRow check_rows[] = {
    {6, &auto_fit},
    {7, &auto_rotate},
    {8, &thumbnails},
    {9, &reset_to_top},
};

bool selectable(int row) { return row != TITLE_ROW && menu_items[row][0]; }

// Steps over the title and the empty rows, wrapping around the ends.
int row_after(int row, int delta)
{
    do
        row = (row + delta + MENU_ROWS) % MENU_ROWS;
    while (!selectable(row));
    return row;
}

Uint16 row_colour(int row)
{
    if (row == TITLE_ROW)
        return COLOUR_TITLE;
    return row == menu_cursor ? COLOUR_WHITE : COLOUR_LIST;
}

// The option a check row shows, or none.
const Uint8 *option_of(int row)
{
    for (const CheckRow &c : check_rows)
        if (c.row == row)
            return c.option;
    return nullptr;
}

// A row's text; a check row's first character is its option's box.
void draw_row(int row, int y)
{
    const char *text = menu_items[row];
    int x = MENU_TEXT_X;
    if (const Uint8 *option = option_of(row)) {
        char8x8(screen, x, y, *option ? CHECK_ON : CHECK_OFF, row_colour(row));
        text++;
        x += 8;
    }
    text8x8(screen, x, y, text, row_colour(row));
}

}  // namespace

void menu_toggle() { menu_open = 1 - menu_open; }

ScreenChange menu_input()
{
    ScreenChange change = UNCHANGED;
    switch (mapped_command(MAP_MENU, pending_key)) {
    case CMD_ACTIVATE:
        change = CHANGED;
        if (RowAction action = row_actions[menu_cursor])
            change = action();
        break;
    case CMD_CLOSE_MENU: menu_toggle(); change = CHANGED; break;
    case CMD_MENU_TO_SELECTOR: change = file_selector_toggle(); menu_toggle(); break;
    case CMD_QUIT: quit = 1; break;
    default: break;
    }
    change += move_cursor_by_key(MAP_MENU, &menu_cursor, row_after);
    return change;
}

void menu_draw()
{
    SDL_Rect panel = MENU_PANEL;
    SDL_FillRect(screen, &panel, 0);
    lock_surface(screen);
    int y = MENU_FIRST_Y;
    for (int row = 0; row < MENU_ROWS; row++) {
        if (!menu_items[row][0]) {
            y += EMPTY_ROW_STEP;
            continue;
        }
        draw_row(row, y);
        y += TEXT_ROW_STEP;
    }
    unlock_surface(screen);
}
