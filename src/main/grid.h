// The file selector's grid: its entries as cells, a page at a time, the
// folders with a folder's mark and their name, the pictures as their
// thumbnails (main/thumbs.h). Where the cells lie, how the cursor moves over
// them, and what a page draws; the selector (main/selector.h) decides which
// face shows and writes the lines under the cells.
#pragma once
#include <SDL.h>

constexpr int GRID_CELL_W = 80;     // 4 x 3 cells above two lines on 320x240
constexpr int GRID_CELL_H = 70;
// What a cell asks of its thumbnail: the cell less the cursor's frame and a
// pixel clear of it all round.
constexpr int GRID_THUMB_INSET = 3;
constexpr int GRID_THUMB_W = GRID_CELL_W - 2 * GRID_THUMB_INSET;
constexpr int GRID_THUMB_H = GRID_CELL_H - 2 * GRID_THUMB_INSET;
constexpr int GRID_LINE_STEP = 10;  // each line of text under the cells

// The cells of a w x h screen with `lines` lines of text under them: as many
// whole cells as fit, one at least, the columns in the middle of the width
// and the rows from the top.
struct GridLayout {
    int columns, rows;
    int left;                       // the first column's x
};
GridLayout grid_layout(int w, int h, int lines);
int grid_page_cells(const GridLayout &g);
// The first entry of the page that shows entry.
int grid_page_first(const GridLayout &g, int entry);

// Where a move of delta entries (one, a row's or a page's, either way) takes
// the cursor from entry in a list of count entries. Inside the list it is
// entry + delta. Past the end it goes to the last entry from a row (or page)
// before the last, and from the last round to the same place in the first;
// before the start, to the same place in the last, or to the last entry
// where the last is too short.
int grid_move(int entry, int delta, int count);

// Draws the page of file_list's entries [first, first + count) on screen,
// cleared first, with cursor's cell framed. Holding list_lock, as
// thumbs_want was last called for this page.
void grid_draw_cells(const GridLayout &g, int first, int count, int cursor);
