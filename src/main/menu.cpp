#include "main/menu.h"

Uint8 menu_open = 0;
int menu_cursor = 2;
Uint8 fit_mode = 0;
Uint8 auto_fit = 1;
Uint8 auto_rotate = 0;
Uint8 reset_to_top = 1;
char menu_items[MENU_ROWS][MENU_ROW_BYTES] = {};

void menu_toggle() { menu_open = !menu_open; }
void menu_input() {}
void menu_draw() {}
