// The key map: the keys of each command on each screen. The profile's
// tables are the defaults; the file glintbox.keys in the working folder (or
// the one GLINTBOX_KEYS names) gives a command the keys it lists instead.
// Read once at start-up, before the frame loop.
#pragma once
#include <SDL.h>

#include "profile/profile.h"

// The tables a key is looked up in: one for each screen's pressed keys, and
// one for the keys held down, which every screen samples each frame.
enum MapTable : unsigned char { MAP_VIEWER, MAP_MENU, MAP_SELECTOR, MAP_HELD, MAP_TABLES };

// The keys the file gives, in its order. A command named in the file for a
// table keeps none of its defaults there. Main thread only, written only
// while the file is read.
struct MappedKey {
    MapTable table;
    Command command;
    int key;          // a key symbol, or BUTTON_KEY + n
};
constexpr int MAPPED_KEYS_MAX = 128;
extern MappedKey mapped_keys[MAPPED_KEYS_MAX];
extern int mapped_key_count;
extern bool command_named[MAP_TABLES][COMMANDS];

// A name of the file and what it means in each table (CMD_NONE: nothing).
struct MapCommand {
    const char *name;
    Command in[MAP_TABLES];
};

// One line of the file, read.
constexpr int LINE_KEYS_MAX = 8;
struct MapLine {
    const MapCommand *command;     // none for a blank line, a comment or a bad line
    int keys[LINE_KEYS_MAX];       // key symbols, BUTTON_KEY + n for button n
    int key_count;
    char error[96];                // why a bad line is skipped, else ""
};
// SDL's key names are known once its video is up. buttons: whether
// "button N" is a key here.
MapLine parse_map_line(const char *line, bool buttons);
// The key that a key name (SDL's, or one of our few others) stands for, 0 for
// none.
int key_named(const char *name);

// Gives the line's command its keys; false (and the map unchanged) when the
// map has no room for them.
bool add_map_line(const MapLine &line);
void clear_key_map();
// Reads glintbox.keys, or the file GLINTBOX_KEYS names; bad lines are named
// on stderr and skipped.
void load_key_map();
// The lines of text, as from the file called name (for the messages).
void read_key_map(const char *text, size_t size, const char *name);

// The one lookup for every screen: the command that code (a key symbol, or a
// joystick button's code) gives in table, CMD_NONE for none.
Command mapped_command(MapTable table, int code);
// Whether a key of held command c is down, as down tells of one key.
bool command_held(Command c, bool (*down)(int key));
// The command code that joystick button b sends when pressed, 0 if none.
int mapped_button_code(int b);
// Whether the defaults that are not keys stand: left and right held together
// for about, the joystick's quit buttons together for quit.
bool about_combination_kept();
bool quit_combination_kept();
