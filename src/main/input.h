// Input: at most one command code per frame and five held bytes.
#pragma once
#include <SDL.h>

extern int pending_key;           // last key (or mapped button) of this frame, 0 for none
// Sampled every frame: up, right, down, left (clockwise), about combination.
extern Uint8 held[5];
extern Uint8 *keys;               // SDL's key state, indexed by key symbol
extern SDL_Joystick *joystick;    // joystick 0, or none

void input_init();
void poll_input();
