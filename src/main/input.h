// Input: at most one command code per frame and five held bytes.
#pragma once
#include <SDL.h>

// Main thread only.
extern int pending_key;           // last key (or mapped button) of this frame, 0 for none
// The held bytes, sampled every frame: the four directions clockwise from
// up, so that a quarter turn moves a direction one slot on, then the about
// combination.
enum HeldSlot { HELD_UP, HELD_RIGHT, HELD_DOWN, HELD_LEFT, HELD_ABOUT, HELD_SLOTS };
extern Uint8 held[HELD_SLOTS];
extern Uint8 *keys;               // SDL's key state, indexed by key symbol
extern SDL_Joystick *joystick;    // joystick 0, or none

void input_init();
void poll_input();
