// What differs between glintbox-keys and glintbox-joy. keys.cpp and joy.cpp
// each define every name declared here; a program links exactly one of them,
// so no other file needs to know which program it is part of. They know
// nothing of the viewer but what it passes them (VideoMode).
#pragma once
#include <SDL.h>

// What a key code asks for. One command can be bound to several codes, and
// the same code means different commands in the viewer, the menu and the
// selector, so each of the three has its own table.
enum Command : unsigned char {
    CMD_NONE,
    CMD_QUIT,
    // viewer
    CMD_OPEN_MENU,
    CMD_OPEN_SELECTOR,
    CMD_TURN_CW,
    CMD_TURN_CCW,
    CMD_ZOOM_IN,
    CMD_ZOOM_OUT,
    CMD_PREV,
    CMD_NEXT,
    // options menu
    CMD_ACTIVATE,
    CMD_CLOSE_MENU,
    CMD_MENU_TO_SELECTOR,
    // file selector
    CMD_PICK,
    CMD_CLOSE_SELECTOR,
    CMD_FLIP_MENU,
    CMD_CURSOR_TOP,
    CMD_PAGE_UP,
    CMD_PAGE_DOWN,
    // the menu and the selector
    CMD_CURSOR_UP,
    CMD_CURSOR_DOWN,
    // the selector's grid of thumbnails
    CMD_CURSOR_LEFT,
    CMD_CURSOR_RIGHT,
    // held, sampled every frame: the viewer pans, and the about banner
    // shows while its keys are down
    CMD_PAN_UP,
    CMD_PAN_RIGHT,
    CMD_PAN_DOWN,
    CMD_PAN_LEFT,
    CMD_ABOUT,
    COMMANDS
};

// Keys held rather than pressed can also be joystick buttons: button n is
// BUTTON_KEY + n, clear of every key symbol.
constexpr int BUTTON_KEY = 0x400;

struct KeyBinding {
    int key;          // SDL 1.2 key symbol
    Command command;
};

struct KeyTable {
    const KeyBinding *rows;
    int count;
};

extern const KeyTable viewer_keys;
extern const KeyTable menu_keys;
extern const KeyTable selector_keys;
extern const KeyTable held_keys;  // the left and right combination for about aside

// The command bound to key in table, CMD_NONE for an unbound key.
Command command_for(const KeyTable &table, int key);

// The directory listed when the command line names none.
extern const char default_root[];

// The program's name, and its viewer keys in short, for --help.
extern const char program_name[];
extern const char key_summary[];

// True in the program whose buttons arrive from the joystick.
extern const bool joystick_profile;

// The display mode the viewer asks for, which the program may change
// before it is set: the keys program takes the display's current size
// (320x240 where it reports none), full screen; the joystick program keeps
// its 320x240 and, on a display that is bigger, asks for the display's own
// size, full screen, to show its 320x240 in the middle.
struct VideoMode {
    int w, h;                      // what the viewer draws
    Uint32 flags;                  // SDL_SetVideoMode's
    int display_w, display_h;      // the mode set, when bigger than w x h; else 0
};
void choose_video_mode(VideoMode &mode);

// The command code that joystick button b sends when pressed, 0 if none.
int joystick_button_code(int b);

// The held bytes the viewer samples every frame: the four directions
// clockwise from up, so that a quarter turn moves a direction one slot on,
// then the about combination.
enum HeldSlot { HELD_UP, HELD_RIGHT, HELD_DOWN, HELD_LEFT, HELD_ABOUT, HELD_SLOTS };

// Whether the buttons of joystick js (none: false) that quit together are
// down.
bool joystick_quit_held(SDL_Joystick *js);
