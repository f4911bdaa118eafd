// The directory listing: "../", then the subdirectories, then the picture
// files, each group sorted bytewise. The one list the whole viewer uses.
#pragma once
#include <atomic>

constexpr int FILE_LIST_SIZE = 1000;

extern char *file_list[FILE_LIST_SIZE];  // entry 0 is always "../"
extern int file_min;                     // first file
extern int file_max;                     // one past the last entry
extern std::atomic<int> file_index;      // current picture, 0 for none
extern char *current_dir;                // always ends in "/"

void load_file_list(const char *path, bool filter);
int wrap_file_index(int index, bool files_only);
bool is_image_file(const char *name);
int compare_names(const void *a, const void *b);
