#include "files/listing.h"

#include <dirent.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

static char parent_entry[] = "../";

char *file_list[FILE_LIST_SIZE] = {parent_entry};
int file_min = 1;
int file_max = 1;
std::atomic<int> file_index{0};
char *current_dir = nullptr;

// Writes name (plus suffix) into entry i, reusing its buffer. False when the
// buffer cannot be grown: the entry is then left as it was and not counted,
// so the list never points at a half-made name.
static bool set_entry(int i, const char *name, const char *suffix)
{
    size_t n = strlen(name), m = strlen(suffix);
    char *buf = static_cast<char *>(realloc(file_list[i], n + m + 1));
    if (!buf)
        return false;
    memcpy(buf, name, n);
    memcpy(buf + n, suffix, m + 1);
    file_list[i] = buf;
    return true;
}

void load_file_list(const char *path, bool filter)
{
    DIR *dir = opendir(path);
    file_min = 1;
    file_max = 1;
    if (!dir) {
        file_index = 0;  // nothing to show; 0 is always consistent with the list
        return;
    }
    while (dirent *e = readdir(dir)) {
        if (file_min >= FILE_LIST_SIZE)
            break;
        if (e->d_type != DT_DIR)
            continue;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        if (set_entry(file_min, e->d_name, "/"))
            file_min++;
    }
    file_max = file_min;
    rewinddir(dir);
    while (dirent *e = readdir(dir)) {
        if (file_max >= FILE_LIST_SIZE)
            break;
        if (e->d_type != DT_REG)
            continue;
        if (filter && !is_image_file(e->d_name))
            continue;
        if (set_entry(file_max, e->d_name, ""))
            file_max++;
    }
    closedir(dir);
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

static constexpr const char *image_extensions[] = {
    ".jpg", ".jpe", ".png", ".tif", ".tga", ".gif",
    ".bmp", ".pcx", ".pnm", ".xpm", ".xcf", ".lbm",
};

bool is_image_file(const char *name)
{
    size_t n = strlen(name);
    if (n > 4 && (ends_with(name, n, ".jpeg") || ends_with(name, n, ".tiff")))
        return true;
    if (n < 4)
        return false;
    for (const char *ext : image_extensions)
        if (ends_with(name, n, ext))
            return true;
    return false;
}

int compare_names(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}
