#include "main/prefs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "main/menu.h"

const char prefs_file_name[] = "glintbox.pref";

// The file's four bytes, in order. fit_mode is kept as it is; the three
// switches are stored as 0 or 1.
struct PrefByte {
    Uint8 *value;
    bool boolean;
};
static const PrefByte pref_bytes[4] = {
    {&fit_mode, false},
    {&auto_fit, true},
    {&auto_rotate, true},
    {&reset_to_top, true},
};

void load_preferences()
{
    FILE *f = fopen(prefs_file_name, "rb");
    if (!f)
        return;
    int bytes[4];
    for (int &c : bytes)
        c = fgetc(f);  // a missing byte reads as EOF: 0xFF for fit_mode, on for the rest
    // Something that opens but cannot be read (a directory of that name)
    // is no file of ours: the start values stay.
    if (!ferror(f)) {
        for (int i = 0; i < 4; i++)
            *pref_bytes[i].value = pref_bytes[i].boolean ? bytes[i] != 0 : Uint8(bytes[i]);
    }
    fclose(f);
}

// The new bytes go to a file of their own, which then takes the name in one
// step: a full card, a failed write or a crash leaves the old file as it
// was, and a symbolic link of that name is replaced, never written through.
void save_preferences()
{
    char temp[] = "glintbox.pref.XXXXXX";
    int fd = mkstemp(temp);
    if (fd < 0)
        return;
    mode_t mask = umask(0);
    umask(mask);
    unsigned char bytes[4];
    for (int i = 0; i < 4; i++)
        bytes[i] = pref_bytes[i].boolean ? *pref_bytes[i].value != 0 : *pref_bytes[i].value;
    bool written = fchmod(fd, 0666 & ~mask) == 0 && write(fd, bytes, 4) == 4 && fsync(fd) == 0;
    if (close(fd) == 0 && written && rename(temp, prefs_file_name) == 0)
        return;
    unlink(temp);
}
