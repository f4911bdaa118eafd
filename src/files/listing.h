// The directory listing: "../", then the subdirectories, then the picture
// files, each group sorted bytewise. The one list the whole viewer uses.
#pragma once
#include <atomic>

// The parent entry and 10,000 names: a camera's folder of 9999 pictures
// fits whole. A folder that holds more keeps the first names in sort order.
constexpr int FILE_LIST_SIZE = 10001;

// The list and its folder. list_lock (main/display.h) guards them: only the
// main thread writes them, while it holds list_lock (the file selector) or
// before the loader starts; the loader reads them only while it holds
// list_lock, the main thread at any time.
extern char *file_list[FILE_LIST_SIZE];  // entry 0 is always "../"
extern int file_min;                     // first file
extern int file_max;                     // one past the last entry
extern char *current_dir;                // always ends in "/"
// Current picture, 0 for none. The main thread writes it (a step, a pick,
// a new list); the loader reads it at any time, hence atomic.
extern std::atomic<int> file_index;
// What the last listing found besides the list itself, for the selector's
// notes: the names the directory held apart from "." and ".." (-1 when it
// could not be read), and how many of those the list had no room for.
// Written with the list, under the same rule (list_lock).
extern int dir_entry_count;
extern int file_left_out;

// keep: a picture file of path that the list must hold whatever else the
// folder holds (the one named on the command line); it takes the place of
// the last entry when the list is full.
void load_file_list(const char *path, bool filter, const char *keep = nullptr);
int wrap_file_index(int index, bool files_only);
// What kind of file a name says it is: a picture the viewer lists, and of
// those, a JPEG (decoded by libjpeg-turbo rather than SDL_image); or a
// picture of a format the viewer does not decode (HEIC, SVG, a camera's
// raw file, ...).
bool is_image_file(const char *name);
bool is_jpeg_file(const char *name);
bool is_unsupported_picture(const char *path);
int compare_names(const void *a, const void *b);
