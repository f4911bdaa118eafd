#include "main/prefs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Uint8 fit_mode = 0;
Uint8 auto_fit = 1;
Uint8 auto_rotate = 0;
Uint8 reset_to_top = 1;
Uint8 thumbnails = 0;

const char prefs_file_name[] = "glintbox.pref";
bool prefs_unsaveable = false;
const char prefs_unsaveable_words[] = "Settings will not be saved";

// The new file a save writes before it takes the preferences file's name:
// that name, a dot and six letters or digits (mkstemp's).
static const char new_file_pattern[] = "glintbox.pref.XXXXXX";
constexpr size_t NEW_FILE_NAME_LENGTH = sizeof new_file_pattern - 1;
constexpr size_t NEW_FILE_RANDOM = 6;
constexpr off_t PREFS_BYTES = 5;

// The file's bytes, in order. fit_mode is kept as it is; the switches are
// stored as 0 or 1. A byte the file lacks reads as end of file, which is on
// for the first three switches; the thumbnails' byte came later, and a file
// written before it, of four bytes, has them off. Older viewers read the
// first four bytes alone.
struct PrefByte {
    Uint8 *value;
    bool boolean;
    bool off_when_missing;
};
static const PrefByte pref_bytes[PREFS_BYTES] = {
    {&fit_mode, false, false},
    {&auto_fit, true, false},
    {&auto_rotate, true, false},
    {&reset_to_top, true, false},
    {&thumbnails, true, true},
};

static Uint8 pref_read(const PrefByte &p, int c)
{
    if (c == EOF && p.off_when_missing)
        return 0;
    return p.boolean ? c != 0 : Uint8(c);
}

static bool is_new_file_name(const char *name)
{
    const size_t fixed = NEW_FILE_NAME_LENGTH - NEW_FILE_RANDOM;
    if (strlen(name) != NEW_FILE_NAME_LENGTH || strncmp(name, new_file_pattern, fixed))
        return false;
    for (const char *p = name + fixed; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
            return false;
    return true;
}

static bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A save's new file, left behind when its viewer was killed before the file
// took the preferences' name. Only what a save can leave goes: a regular
// file of ours, under one name, no longer than the preferences, that no
// viewer has locked (a save holds the lock until the rename, and the lock
// goes with its process). Nothing else is opened, nor any link followed.
static void remove_if_left_by_a_save(const char *name)
{
    struct stat named, opened;
    if (lstat(name, &named) != 0 || !S_ISREG(named.st_mode))
        return;
    int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (fstat(fd, &opened) == 0 && same_file(opened, named) && S_ISREG(opened.st_mode) &&
        opened.st_uid == geteuid() && opened.st_nlink == 1 && opened.st_size <= PREFS_BYTES &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name, &named) == 0 && same_file(opened, named))
        unlink(name);
    close(fd);
}

// Beside the preferences file, which is in the working directory.
static void remove_files_left_by_saves()
{
    DIR *d = opendir(".");
    if (!d)
        return;
    while (dirent *e = readdir(d))
        if (is_new_file_name(e->d_name))
            remove_if_left_by_a_save(e->d_name);
    closedir(d);
}

void load_preferences()
{
    // A save makes a new file beside the old one: the folder must take it.
    // Asked without writing anything (a read-only card, a folder of
    // another user's); a full card shows only when the save fails.
    prefs_unsaveable = access(".", W_OK | X_OK) != 0;
    remove_files_left_by_saves();
    FILE *f = fopen(prefs_file_name, "rb");
    if (!f)
        return;
    int bytes[PREFS_BYTES];
    for (int &c : bytes)
        c = fgetc(f);  // a missing byte reads as EOF: 0xFF for fit_mode
    // Something that opens but cannot be read (a directory of that name)
    // is no file of ours: the start values stay.
    if (!ferror(f)) {
        for (int i = 0; i < PREFS_BYTES; i++)
            *pref_bytes[i].value = pref_read(pref_bytes[i], bytes[i]);
    }
    fclose(f);
}

// A new file of its own for a save, locked so that a viewer starting
// meanwhile leaves it alone. One that such a viewer took for a leftover
// before the lock was ours has no name any more: another is made.
static int new_locked_file(char *name)
{
    for (int tries = 0; tries < 3; tries++) {
        memcpy(name, new_file_pattern, sizeof new_file_pattern);
        int fd = mkstemp(name);
        if (fd < 0)
            return -1;
        // Where there are no locks, no viewer removes it either.
        bool locked = flock(fd, LOCK_EX) == 0;
        struct stat st;
        if (!locked || fstat(fd, &st) != 0 || st.st_nlink > 0)
            return fd;
        close(fd);
    }
    errno = EBUSY;  // taken from us each time
    return -1;
}

// The bytes into the new file: 0, or the errno of the step that failed.
static int fill_new_file(int fd, const unsigned char *bytes, mode_t mode)
{
    if (fchmod(fd, mode) != 0)
        return errno;
    ssize_t n = write(fd, bytes, PREFS_BYTES);
    if (n < 0)
        return errno;
    if (n != PREFS_BYTES)
        return ENOSPC;  // a file takes less than asked only when there is no room
    if (fsync(fd) != 0)
        return errno;
    return 0;
}

// The one word a normal end gives when the menu's choices are lost.
static void say_not_saved(int error)
{
    fprintf(stderr, "glintbox: cannot save preferences to %s: %s\n", prefs_file_name, strerror(error));
}

// The new bytes go to a file of their own, which then takes the name in one
// step: a full card, a failed write or a crash leaves the old file as it
// was, and a symbolic link of that name is replaced, never written through.
// A kill before the rename leaves the new file, which the next start removes.
void save_preferences()
{
    char temp[sizeof new_file_pattern];
    int fd = new_locked_file(temp);
    if (fd < 0) {
        say_not_saved(errno);
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    unsigned char bytes[PREFS_BYTES];
    for (int i = 0; i < PREFS_BYTES; i++)
        bytes[i] = pref_bytes[i].boolean ? *pref_bytes[i].value != 0 : *pref_bytes[i].value;
    int error = fill_new_file(fd, bytes, 0666 & ~mask);
    // Renamed while still locked: closing lets the lock go.
    if (!error && rename(temp, prefs_file_name) != 0)
        error = errno;
    if (error) {
        unlink(temp);
        say_not_saved(error);
    }
    close(fd);
}
