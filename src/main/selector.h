// The file selector: current_dir's entries full screen, to walk the tree and
// pick a picture; a list, or with thumbnails on (main/prefs.h) a grid of
// them (main/grid.h).
#pragma once
#include <SDL.h>

#include "font/font.h"
#include "main/display.h"

constexpr int SELECTOR_DEPTH = 1000;
constexpr int NOTE_CHARS = 39;      // a line under the list, from x = 4 to 316

// Main thread only. While the selector is open (browser_open,
// main/input.h) the main thread holds list_lock.
extern int selector_cursor;
extern int last_index[SELECTOR_DEPTH];  // the cursor in each folder above, for the way back
extern int last_index_pos;
// Why the path named on the command line did not open ("Cannot open
// holiday.jpg: no such file"), shown above the note about the list until
// the first key; empty for none.
extern char start_note[NOTE_CHARS * CELL_BYTES_MAX + 1];
// The preferences will not be saved (prefs_unsaveable, main/prefs.h): said
// under the list, below start_note, until the first key.
extern bool start_unsaveable_note;

// Opens or closes the selector: CHANGED, with news where the loader
// installed a picture while the opening waited for list_lock.
ScreenChange file_selector_toggle();
ScreenChange file_selector_input();
void file_selector_draw();
// One line about the current list, or none when it has pictures and is
// whole: why there is nothing to pick (no card, a folder that cannot be
// read, an empty one, one without pictures) or how many names the list had
// no room for. The selector shows it under its rows; the viewer shows it
// in place of a picture when there is none.
const char *list_note();
// Fills start_note: path, or its last part, shortened to what the line has
// room for beside reason (at most NOTE_REASON_CHARS characters).
constexpr int NOTE_REASON_CHARS = 13;
void note_cannot_open(const char *path, const char *reason);
