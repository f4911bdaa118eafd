// Every tunable of the viewer in one place.
#pragma once
#include <SDL.h>

#include "scale/zoom_math.h"

// Zoom, 16.16 fixed point (0x10000 = 100%); its limits, ZOOM_MIN and
// ZOOM_MAX, are the geometry's (scale/zoom_math.h).
constexpr Uint32 ZOOM_IN_STEP = 0x14000;  // x1.25
constexpr Uint32 ZOOM_OUT_STEP = 0xCCCC;  // x0.79998..., not exactly 0.8
constexpr Uint32 ZOOM_LABEL_DECIMALS_BELOW = 6552;  // "%.1f" at or under ~10%

// Frame pacing, milliseconds.
constexpr Uint32 FRAME_MS = 20;
constexpr Uint32 CURSOR_MOVE_MS = 150;    // menu and selector moves stretch the frame
constexpr Uint32 BANNER_FRAME_MS = 100;   // about banner frames last longer

constexpr int PAN_STEP = 20;              // scaled pixels per frame

// A held key repeats after this long, then this often (the joystick's
// stick the same way as the keyboard).
constexpr Uint32 KEY_REPEAT_DELAY_MS = 500;
constexpr Uint32 KEY_REPEAT_INTERVAL_MS = 30;

// Labels.
constexpr Uint32 LABEL_ALWAYS = 1;
constexpr Uint32 LABEL_TIMED = 2;
constexpr Uint32 LABEL_IN_MENU = 4;
constexpr Uint32 LABEL_TIMED_MS = 1000;
constexpr Uint32 UNSAVEABLE_NOTE_MS = 4000;  // "Settings will not be saved" in the viewer

// Loader pacing, milliseconds.
constexpr Uint32 LOADER_PASS_MS = 50;
constexpr Uint32 LOADER_REST_AFTER_INSTALL_MS = 500;
constexpr Uint32 LOADER_REST_AFTER_PREFETCH_MS = 100;
// The thumbnails kept: the page in view and this many pages either side.
constexpr int THUMBS_PAGES_KEPT = 2;
// An animation's first frame is drawn by then: its other frames may begin.
constexpr Uint32 LOADER_REST_BEFORE_FRAMES_MS = 100;

// Colours, RGB565.
constexpr Uint16 COLOUR_WHITE = 0xFFFF;
constexpr Uint16 COLOUR_BLACK = 0x0000;
constexpr Uint16 COLOUR_TITLE = 0x8518;
constexpr Uint16 COLOUR_LIST = 0x6F12;
constexpr Uint16 COLOUR_FOLDER = 0xE5A6;   // the grid's folder mark, a manila
constexpr Uint16 COLOUR_PENDING = 0x3186;  // a grid cell whose thumbnail is still to come
constexpr Uint16 COLOUR_FAULT = 0xF800;    // the mark of a picture that will not show
