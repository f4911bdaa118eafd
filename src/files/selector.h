// The file selector: a full-screen list of current_dir to walk the tree and
// pick a picture. Also owns shorten, which the labels use too.
#pragma once
#include <SDL.h>

constexpr int SELECTOR_DEPTH = 1000;

extern Uint8 browser_open;
extern int selector_cursor;
extern int last_index[SELECTOR_DEPTH];
extern int last_index_pos;
extern char shorten_buf[41];

void file_selector_toggle();
void file_selector_input();
void file_selector_draw();
const char *shorten(const char *text, int len);
