// The options menu: the zoom choices, the switches of the preferences
// (main/prefs.h) and the ways out. Whether it is open is input's
// (menu_open, main/input.h).
#pragma once
#include <SDL.h>

#include "main/display.h"

constexpr int MENU_ROWS = 14;
constexpr int MENU_ROW_BYTES = 14;

// Main thread only.
extern int menu_cursor;           // 2, 3, 4, 6, 7, 8, 9, 11, 12 or 13
extern const char menu_items[MENU_ROWS][MENU_ROW_BYTES];

void menu_toggle();
ScreenChange menu_input();
void menu_draw();
