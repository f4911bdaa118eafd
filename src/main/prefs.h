// The preferences file: four bytes in the working directory.
#pragma once

extern const char prefs_file_name[];  // "glintbox.pref"

void load_preferences();
void save_preferences();
