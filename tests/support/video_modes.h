// A display stricter than SDL's dummy driver: every test program links with
// -Wl,--wrap=SDL_SetVideoMode and -Wl,--wrap=SDL_GetVideoInfo, so each call
// goes through here on its way to SDL, and a test can have a mode refused
// as a strict framebuffer driver refuses it, or the display report a size
// and an amount of video memory as a framebuffer does.
#pragma once
#include <SDL.h>

enum class Refused { NOTHING, DOUBLE_BUFFER, EVERY_MODE };
extern Refused refused;   // NOTHING unless a test says otherwise
extern int modes_asked;   // calls of SDL_SetVideoMode so far

// What SDL_GetVideoInfo reports in place of SDL's own, where set: the
// display's current size and its video memory in KB (0: not known).
struct ReportedDisplay {
    bool set;
    int w, h;
    Uint32 video_mem;
};
extern ReportedDisplay reported;   // not set unless a test says otherwise
