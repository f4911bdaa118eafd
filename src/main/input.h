// Input: at most one command code per frame and five held bytes, and the
// screens the code goes to.
#pragma once
#include <SDL.h>

#include "main/constants.h"
#include "main/display.h"
#include "profile/profile.h"

// Main thread only.
// The screens open over the viewer: the keys go to the one on top, the
// file selector over the menu. Each is opened and closed by its own toggle
// (menu_toggle, file_selector_toggle); the selector also closes the menu
// behind it on a pick, or flips to it.
extern Uint8 menu_open;
extern Uint8 browser_open;
extern int pending_key;           // last key (or mapped button) of this frame, 0 for none
// The held bytes, sampled every frame (HeldSlot, profile/profile.h).
extern Uint8 held[HELD_SLOTS];
extern Uint8 *keys;               // SDL's key state, indexed by key symbol
extern SDL_Joystick *joystick;    // joystick 0, or none

void input_init();
void poll_input();

// The cursor of a list screen (the menu, the selector), moved by this
// frame's held directions: a step back for Up, then one on for Down, each a
// move that holds the next frame back. step gives the place delta steps
// from cursor, as the screen counts them.
constexpr ScreenChange CURSOR_MOVED = {true, CURSOR_MOVE_MS, false};
ScreenChange move_cursor_by_held(int *cursor, int (*step)(int cursor, int delta));
