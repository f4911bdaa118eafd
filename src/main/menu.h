// The options menu and the four preferences it owns.
#pragma once
#include <SDL.h>

#include "main/display.h"

constexpr int MENU_ROWS = 13;
constexpr int MENU_ROW_BYTES = 14;

// Main thread only, but for reset_to_top, which the main thread writes
// holding display_lock and the loader reads holding it.
extern Uint8 menu_open;
extern int menu_cursor;           // 2, 3, 4, 6, 7, 8, 10, 11 or 12
extern Uint8 fit_mode;            // 1 = fit outside, anything else = fit inside
extern Uint8 auto_fit;
extern Uint8 auto_rotate;
extern Uint8 reset_to_top;
extern const char menu_items[MENU_ROWS][MENU_ROW_BYTES];

void menu_toggle();
ScreenChange menu_input();
void menu_draw();
