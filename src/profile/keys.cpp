// glintbox-keys: every button arrives as a keyboard key; the display is
// whatever size it currently is, full screen.
#include "profile/profile.h"

// Binds key symbols to commands in one table per mode and picks the video mode. The same key
// changes meaning with the table: End turns the picture in the viewer, activates in the menu and
// picks in the selector. The joystick functions return constants, so commands come from the key
// tables alone.
const char default_root[] = "/mnt/sd0/";
const bool joystick_profile = false;
const char program_name[] = "glintbox-keys";
// Written by hand, so a change to viewer_rows or held_rows has to be repeated here.
const char key_summary[] =
    "  Return, .  next picture        ,         previous picture\n"
    "  PageUp     zoom in             PageDown  zoom out\n"
    "  End        turn clockwise      Home      turn counter-clockwise\n"
    "  arrows     pan                 Space     options menu\n"
    "  Tab        file selector       Escape    quit\n"
    "  Left+Right (held)  about\n";

// The arrows have no row here: panning is sampled while they are down, through held_rows.
static constexpr KeyBinding viewer_rows[] = {
    {SDLK_SPACE, CMD_OPEN_MENU},
    {SDLK_TAB, CMD_OPEN_SELECTOR},
    {SDLK_ESCAPE, CMD_QUIT},
    {SDLK_END, CMD_TURN_CW},
    {SDLK_HOME, CMD_TURN_CCW},
    {SDLK_PAGEUP, CMD_ZOOM_IN},
    {SDLK_PAGEDOWN, CMD_ZOOM_OUT},
    {SDLK_COMMA, CMD_PREV},
    {SDLK_RETURN, CMD_NEXT},
    {SDLK_PERIOD, CMD_NEXT},
};

static constexpr KeyBinding menu_rows[] = {
    {SDLK_RETURN, CMD_ACTIVATE},
    {SDLK_HOME, CMD_ACTIVATE},
    {SDLK_END, CMD_ACTIVATE},
    {SDLK_SPACE, CMD_CLOSE_MENU},
    {SDLK_PAGEUP, CMD_CLOSE_MENU},
    {SDLK_PAGEDOWN, CMD_CLOSE_MENU},
    {SDLK_TAB, CMD_MENU_TO_SELECTOR},
    {SDLK_ESCAPE, CMD_QUIT},
    {SDLK_UP, CMD_CURSOR_UP},
    {SDLK_DOWN, CMD_CURSOR_DOWN},
};

// PageUp and PageDown do not page here: they jump to the top and close, while comma and period
// page.
static constexpr KeyBinding selector_rows[] = {
    {SDLK_RETURN, CMD_PICK},
    {SDLK_HOME, CMD_PICK},
    {SDLK_END, CMD_PICK},
    {SDLK_TAB, CMD_CLOSE_SELECTOR},
    {SDLK_PAGEDOWN, CMD_CLOSE_SELECTOR},
    {SDLK_SPACE, CMD_FLIP_MENU},
    {SDLK_PAGEUP, CMD_CURSOR_TOP},
    {SDLK_COMMA, CMD_PAGE_UP},
    {SDLK_PERIOD, CMD_PAGE_DOWN},
    {SDLK_ESCAPE, CMD_QUIT},
    {SDLK_UP, CMD_CURSOR_UP},
    {SDLK_DOWN, CMD_CURSOR_DOWN},
    {SDLK_LEFT, CMD_CURSOR_LEFT},
    {SDLK_RIGHT, CMD_CURSOR_RIGHT},
};

// A row binds a single key, so the Left+Right combination for about cannot be listed here.
static constexpr KeyBinding held_rows[] = {
    {SDLK_UP, CMD_PAN_UP},
    {SDLK_RIGHT, CMD_PAN_RIGHT},
    {SDLK_DOWN, CMD_PAN_DOWN},
    {SDLK_LEFT, CMD_PAN_LEFT},
};

// The count follows from the array's size, so rows can be added without changing a number.
const KeyTable viewer_keys = {viewer_rows, int(sizeof viewer_rows / sizeof viewer_rows[0])};
const KeyTable menu_keys = {menu_rows, int(sizeof menu_rows / sizeof menu_rows[0])};
const KeyTable selector_keys = {selector_rows, int(sizeof selector_rows / sizeof selector_rows[0])};
const KeyTable held_keys = {held_rows, int(sizeof held_rows / sizeof held_rows[0])};

void choose_video_mode(VideoMode &mode)
{
    // Before the first SDL_SetVideoMode this reports the desktop's size, afterwards the mode that
    // was set.
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    // A display that knows no size of its own (SDL's dummy driver) gets the
    // handheld's.
    if (info->current_w > 0 && info->current_h > 0) {
        // The drawing size itself changes, so display_w and display_h stay as passed: on a 640x480
        // display the viewer draws 640x480.
        mode.w = info->current_w;
        mode.h = info->current_h;
    }
    mode.flags |= SDL_FULLSCREEN;
}

// The joystick is opened but never read: its buttons mean nothing here.
int joystick_button_code(int) { return 0; }

bool joystick_quit_held(SDL_Joystick *) { return false; }
