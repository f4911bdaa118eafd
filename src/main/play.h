// An animation plays while its picture is the one on top: each frame in
// turn at its own delay, through as many times as its file says, stopping
// on its last frame. The menu and the selector hold it where it is; a step
// stops it, and the picture, shown again, plays from its first frame.
#pragma once
#include <SDL.h>

#include "main/display.h"

// Main thread, holding display_lock, once a frame: now in ticks, shown
// whether the picture is on top and staying (no menu, no selector, no
// replacement under way). Puts the frame due in place of the picture's
// pixels; CHANGED when it did.
ScreenChange play_animation(Uint32 now, bool shown);
