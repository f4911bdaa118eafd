// Thumbnails for the file selector's grid, made on a thread of their own
// by the decoder's children, and kept for the pages near the cursor.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstddef>

#include "decoder/decoder.h"

// What a cell shows.
struct Thumb {
    SDL_Surface *surface;  // RGB565, no larger than the cell asked for; none while to come or failed
    Uint8 fault;           // FAULT_* (decoder/decoder.h) when it could not be made
    bool done;             // made, or failed; false: still to come
};

// Main thread only: the thread's start and end.
void thumbs_start();
void thumbs_stop();
// The list was read anew (another folder, or the same again): what was kept
// is forgotten. Called holding list_lock.
void thumbs_new_list();
// The cells in view are file_list's entries [first, first + count), each
// w x h pixels: they are made first, then the pages either side; any other
// decode is given up. Called holding list_lock (file_list and current_dir
// are read here, not later). Never waits for a decode. A count of 0 wants
// none (the grid is not shown): what was kept goes.
void thumbs_want(int first, int count, int w, int h);
// Entry index's cell now. The surface stays valid until the next call of
// thumbs_want, thumbs_new_list or thumbs_stop.
Thumb thumb_of(int index);
// Set by the thread when a cell has changed; the selector redraws and
// clears it.
extern std::atomic<bool> thumbs_changed;
// What the thumbnails take of the picture budget now: those kept and the
// room of the decode under way. The loader leaves it them; they take no
// more than its pictures leave (loader_bytes), and at most a quarter.
extern std::atomic<size_t> thumbs_bytes;
// Loader thread, holding list_lock: the thumbnail of file_list entry index,
// if the file at path is the one it was made of and its picture's own size
// is known, told to look as a first look (look set) at that picture; false
// if there is none.
bool thumbs_first_look(int index, const char *path, RowsWritten look);
// Tests only, main thread: entry index's cell is t from now on, whatever
// the thread makes, until thumbs_new_list.
void thumbs_set_for_test(int index, const Thumb &t);
