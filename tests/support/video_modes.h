// A display stricter than SDL's dummy driver: every test program links with
// -Wl,--wrap=SDL_SetVideoMode, so each call goes through here on its way
// to SDL, and a test can have it refused as a strict framebuffer driver
// refuses it.
#pragma once
#include <SDL.h>

enum class Refused { NOTHING, DOUBLE_BUFFER, EVERY_MODE };
extern Refused refused;   // NOTHING unless a test says otherwise
extern int modes_asked;   // calls of SDL_SetVideoMode so far
