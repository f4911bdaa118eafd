// What differs between glintbox-keys and glintbox-joy. keys.cpp and joy.cpp
// each define every name declared here; a program links exactly one of them,
// so no other file needs to know which program it is part of.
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
};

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

// The command bound to key in table, CMD_NONE for an unbound key.
Command command_for(const KeyTable &table, int key);

// The directory listed when the command line names none.
extern const char default_root[];

// True in the program whose buttons arrive from the joystick.
extern const bool joystick_profile;

// Sets the video mode of this program's display and returns it (or none):
// the keys program takes the display's current size (320x240 where it
// reports none), full screen; both fall back to a single buffer where the
// display refuses a second.
// Updates screen_w, screen_h and video_flags first.
SDL_Surface *open_video_mode();

// The command code that joystick button b sends when pressed, 0 if none.
int joystick_button_code(int b);

// Merges the polled joystick buttons into held and may set quit.
void poll_joystick();
