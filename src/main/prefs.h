// The preferences, and their file: a byte each in the working directory.
#pragma once
#include <SDL.h>

// Main thread only, but for reset_to_top, which the main thread writes
// holding display_lock and the loader reads holding it. The menu changes
// them; load_preferences sets them at start-up, holding display_lock.
extern Uint8 fit_mode;            // 1 = fit outside, anything else = fit inside
extern Uint8 auto_fit;
extern Uint8 auto_rotate;
extern Uint8 reset_to_top;
extern Uint8 thumbnails;          // the file selector shows a grid of thumbnails

extern const char prefs_file_name[];  // "glintbox.pref"
// Set by load_preferences when the working folder cannot be written, so
// that a save at the end would fail: the user is told at start, in these
// words (main thread only).
extern bool prefs_unsaveable;
extern const char prefs_unsaveable_words[];  // "Settings will not be saved"

void load_preferences();
void save_preferences();
