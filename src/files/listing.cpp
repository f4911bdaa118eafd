#include "files/listing.h"

#include <dirent.h>
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

static char parent_entry[] = "../";

char *file_list[FILE_LIST_SIZE] = {parent_entry};
int file_min = 1;
int file_max = 1;
std::atomic<int> file_index{0};
char *current_dir = nullptr;
int dir_entry_count = 0;
int file_left_out = 0;

// Writes text into entry i, reusing its buffer. False when the buffer
// cannot be grown: the entry is then left as it was and not counted, so
// the list never points at a half-made name.
static bool set_entry(int i, const char *text)
{
    size_t n = strlen(text) + 1;
    char *buf = static_cast<char *>(realloc(file_list[i], n));
    if (!buf)
        return false;
    memcpy(buf, text, n);
    file_list[i] = buf;
    return true;
}

// One group of the list, the subdirectories or the files: entries first to
// first + count - 1, with room for `room`. While the names fit they are
// appended. Once the group is full its entries are made a max-heap, so each
// further name costs one comparison with the last kept in sort order and
// takes its place when it sorts before it. The group thus ends up with the
// first names in sort order, whatever order the directory yields them in,
// using no memory but the list's own entries however big the folder is.
struct Group {
    int first;
    int count;
    int room;
    bool heap;
};

static void sift_down(char **heap, int count, int i)
{
    for (;;) {
        int largest = i;
        for (int child = 2 * i + 1; child <= 2 * i + 2 && child < count; child++)
            if (strcmp(heap[child], heap[largest]) > 0)
                largest = child;
        if (largest == i)
            return;
        std::swap(heap[i], heap[largest]);
        i = largest;
    }
}

static void make_heap(Group &g)
{
    if (g.heap)
        return;
    for (int i = g.count / 2 - 1; i >= 0; i--)
        sift_down(file_list + g.first, g.count, i);
    g.heap = true;
}

static void offer(Group &g, const char *text)
{
    if (g.count < g.room) {
        if (set_entry(g.first + g.count, text))
            g.count++;
        else
            file_left_out++;
        return;
    }
    file_left_out++;  // this name or the last one kept: either way one goes
    if (g.room == 0)
        return;
    make_heap(g);
    if (strcmp(text, file_list[g.first]) < 0 && set_entry(g.first, text))
        sift_down(file_list + g.first, g.count, 0);
}

// The picture that must be listed goes in even when the list is full: in
// place of the last file kept, or, when subdirectories fill the whole list,
// of the last subdirectory.
static void add_kept(Group &dirs, Group &files, const char *name)
{
    if (files.count < files.room) {
        if (set_entry(files.first + files.count, name))
            files.count++;
        return;
    }
    if (files.count > 0) {
        make_heap(files);
        if (set_entry(files.first, name))
            file_left_out++;
        return;
    }
    if (dirs.count == 0)
        return;
    make_heap(dirs);
    int last = dirs.first + dirs.count - 1;
    std::swap(file_list[dirs.first], file_list[last]);
    if (!set_entry(last, name))
        return;
    dirs.count--;
    files.first--;
    files.count = 1;
    file_left_out++;
}

void load_file_list(const char *path, bool filter, const char *keep)
{
    DIR *dir = opendir(path);
    file_min = 1;
    file_max = 1;
    file_left_out = 0;
    if (!dir) {
        dir_entry_count = -1;
        file_index = 0;  // nothing to show; 0 is always consistent with the list
        return;
    }
    dir_entry_count = 0;
    Group dirs{1, 0, FILE_LIST_SIZE - 1, false};
    char text[NAME_MAX + 2];
    while (dirent *e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        dir_entry_count++;
        if (e->d_type != DT_DIR)
            continue;
        snprintf(text, sizeof text, "%s/", e->d_name);
        offer(dirs, text);
    }
    Group files{dirs.first + dirs.count, 0, dirs.room - dirs.count, false};
    rewinddir(dir);
    while (dirent *e = readdir(dir)) {
        if (e->d_type != DT_REG)
            continue;
        if (filter && !is_image_file(e->d_name))
            continue;
        if (keep && !strcmp(e->d_name, keep))
            continue;  // added after the pass, whatever the pass keeps
        offer(files, e->d_name);
    }
    closedir(dir);
    if (keep)
        add_kept(dirs, files, keep);
    file_min = files.first;
    file_max = files.first + files.count;
    file_index = file_min != file_max ? file_min : 0;
    qsort(file_list + 1, file_min - 1, sizeof file_list[0], compare_names);
    qsort(file_list + file_min, file_max - file_min, sizeof file_list[0], compare_names);
}

int wrap_file_index(int index, bool files_only)
{
    int lo = files_only ? file_min : 0, hi = file_max;
    if (hi == lo)
        return 0;
    while (index < lo)
        index += hi - lo;
    while (index >= hi)
        index -= hi - lo;
    return index;
}

static bool ends_with(const char *name, size_t n, const char *ext)
{
    size_t m = strlen(ext);
    return n >= m && !strcasecmp(name + n - m, ext);
}

// Whether the name ends in one of the extensions, in any case.
template <size_t N>
static bool has_extension(const char *name, const char *const (&extensions)[N])
{
    size_t n = strlen(name);
    for (const char *ext : extensions)
        if (ends_with(name, n, ext))
            return true;
    return false;
}

static constexpr const char *image_extensions[] = {
    ".jpg", ".jpe", ".jpeg", ".png", ".tif", ".tiff", ".tga", ".gif", ".bmp", ".pcx",
    ".pnm", ".ppm", ".pgm", ".pbm",  // the PNM family, all read alike
    ".xpm", ".xcf", ".lbm", ".webp",
    ".dng", ".nef", ".cr2", ".arw", ".orf", ".rw2", ".raf", ".pef",  // camera raws, by their JPEG preview
};
static constexpr const char *jpeg_extensions[] = {".jpg", ".jpe", ".jpeg"};
// Pictures of formats the viewer does not decode, so that a photo of one
// is not called no picture at all.
static constexpr const char *other_picture_extensions[] = {
    ".heic", ".heif", ".avif", ".jxl", ".svg", ".psd", ".ico", ".jp2", ".raw",
};

bool is_image_file(const char *name) { return has_extension(name, image_extensions); }
bool is_jpeg_file(const char *name) { return has_extension(name, jpeg_extensions); }
bool is_unsupported_picture(const char *path) { return has_extension(path, other_picture_extensions); }

int compare_names(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}
