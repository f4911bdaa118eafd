// Input: at most one command code per frame and five held bytes, and the
// screens the code goes to.
#pragma once
#include <SDL.h>

#include "main/constants.h"
#include "main/display.h"
#include "main/keymap.h"
#include "profile/profile.h"

// Main thread only.
// The screens open over the viewer: the keys go to the one on top, the
// file selector over the menu. Each is opened and closed by its own toggle
// (menu_toggle, file_selector_toggle); the selector also closes the menu
// behind it on a pick, or flips to it.
extern Uint8 menu_open;
extern Uint8 browser_open;
extern int pending_key;           // this frame's key (or mapped button), 0 for none
// The presses not yet acted on, oldest first: one is taken a frame, so
// none is lost to a later one. A key's repeat while a press of it is still
// queued adds nothing, so a held key acts at most once a frame.
constexpr int KEY_QUEUE_SIZE = 32;
extern int key_queue[KEY_QUEUE_SIZE];
extern int key_queue_count;
// The held bytes, sampled every frame (HeldSlot, profile/profile.h).
extern Uint8 held[HELD_SLOTS];
extern Uint8 *keys;               // SDL's key state, indexed by key symbol
extern SDL_Joystick *joystick;    // joystick 0, or none

void input_init();
// Takes the events into the queue and this frame's key from it: the
// oldest, unless it waits (a zoom or turn waits for the picture being
// replaced, and so does what was pressed after it); samples held.
void poll_input();

// The cursor of a list screen (the menu, the selector), moved by this
// frame's key, as the screen's table has it: a step back for up, one on for
// down (a press, or a held key's repeat), a move that holds the next frame
// back. step gives the place delta steps from cursor, as the screen counts
// them.
constexpr ScreenChange CURSOR_MOVED = {true, CURSOR_MOVE_MS, false};
ScreenChange move_cursor_by_key(MapTable screen, int *cursor, int (*step)(int cursor, int delta));
