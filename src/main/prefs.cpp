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
    for (const PrefByte &p : pref_bytes) {
        int c = fgetc(f);  // a missing byte reads as EOF: 0xFF for fit_mode, on for the rest
        *p.value = p.boolean ? c != 0 : Uint8(c);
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
