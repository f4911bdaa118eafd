#include "main/prefs.h"

#include <cstdio>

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

void save_preferences()
{
    FILE *f = fopen(prefs_file_name, "wb");
    if (!f)
        return;
    for (const PrefByte &p : pref_bytes)
        fputc(p.boolean ? *p.value != 0 : *p.value, f);
    fclose(f);
}
