// glintbox-joy: the buttons of joystick 0, on a 320x240x16 display.
#include "profile/profile.h"

const char default_root[] = "/mnt/sd/";
const bool joystick_profile = true;
const char program_name[] = "glintbox-joy";
const char key_summary[] =
    "  button 11  next picture        button 10  previous picture\n"
    "  button 15  zoom in             button 14  zoom out\n"
    "  button 13  turn clockwise      button 12  turn counter-clockwise\n"
    "  stick      pan                 button 8   options menu\n"
    "  button 9   file selector       buttons 8+9 together, Escape  quit\n"
    "  button 18, or Left+Right (held)  about\n";

static constexpr KeyBinding viewer_rows[] = {
    {SDLK_RETURN, CMD_OPEN_MENU},
    {SDLK_BACKSLASH, CMD_OPEN_SELECTOR},
    {SDLK_ESCAPE, CMD_QUIT},
    {SDLK_INSERT, CMD_TURN_CW},
    {SDLK_DELETE, CMD_TURN_CCW},
    {SDLK_HOME, CMD_ZOOM_IN},
    {SDLK_END, CMD_ZOOM_OUT},
    {SDLK_PAGEUP, CMD_PREV},
    {SDLK_PAGEDOWN, CMD_NEXT},
};

static constexpr KeyBinding menu_rows[] = {
    {SDLK_DELETE, CMD_ACTIVATE},
    {SDLK_INSERT, CMD_ACTIVATE},
    {SDLK_RETURN, CMD_CLOSE_MENU},
    {SDLK_HOME, CMD_CLOSE_MENU},
    {SDLK_END, CMD_CLOSE_MENU},
    {SDLK_BACKSLASH, CMD_MENU_TO_SELECTOR},
    {SDLK_ESCAPE, CMD_QUIT},
    {SDLK_UP, CMD_CURSOR_UP},
    {SDLK_DOWN, CMD_CURSOR_DOWN},
};

static constexpr KeyBinding selector_rows[] = {
    {SDLK_DELETE, CMD_PICK},
    {SDLK_INSERT, CMD_PICK},
    {SDLK_BACKSLASH, CMD_CLOSE_SELECTOR},
    {SDLK_END, CMD_CLOSE_SELECTOR},
    {SDLK_RETURN, CMD_FLIP_MENU},
    {SDLK_HOME, CMD_CURSOR_TOP},
    {SDLK_PAGEUP, CMD_PAGE_UP},
    {SDLK_PAGEDOWN, CMD_PAGE_DOWN},
    {SDLK_ESCAPE, CMD_QUIT},
    {SDLK_UP, CMD_CURSOR_UP},
    {SDLK_DOWN, CMD_CURSOR_DOWN},
    {SDLK_LEFT, CMD_CURSOR_LEFT},
    {SDLK_RIGHT, CMD_CURSOR_RIGHT},
};

// Stick buttons 0 to 7 run counter-clockwise from up; a diagonal holds the
// two directions beside it. Button 18 shows the about banner.
constexpr int B0 = BUTTON_KEY;
static constexpr KeyBinding held_rows[] = {
    {SDLK_UP, CMD_PAN_UP},         {SDLK_RIGHT, CMD_PAN_RIGHT},
    {SDLK_DOWN, CMD_PAN_DOWN},     {SDLK_LEFT, CMD_PAN_LEFT},
    {B0 + 0, CMD_PAN_UP},          {B0 + 1, CMD_PAN_UP},          {B0 + 7, CMD_PAN_UP},
    {B0 + 6, CMD_PAN_RIGHT},       {B0 + 7, CMD_PAN_RIGHT},       {B0 + 5, CMD_PAN_RIGHT},
    {B0 + 4, CMD_PAN_DOWN},        {B0 + 3, CMD_PAN_DOWN},        {B0 + 5, CMD_PAN_DOWN},
    {B0 + 2, CMD_PAN_LEFT},        {B0 + 1, CMD_PAN_LEFT},        {B0 + 3, CMD_PAN_LEFT},
    {B0 + 18, CMD_ABOUT},
};

const KeyTable viewer_keys = {viewer_rows, int(sizeof viewer_rows / sizeof viewer_rows[0])};
const KeyTable menu_keys = {menu_rows, int(sizeof menu_rows / sizeof menu_rows[0])};
const KeyTable selector_keys = {selector_rows, int(sizeof selector_rows / sizeof selector_rows[0])};
const KeyTable held_keys = {held_rows, int(sizeof held_rows / sizeof held_rows[0])};

// Buttons 8 to 15 send these codes.
static constexpr int button_codes[8] = {
    SDLK_RETURN, SDLK_BACKSLASH, SDLK_PAGEUP, SDLK_PAGEDOWN,
    SDLK_DELETE, SDLK_INSERT, SDLK_END, SDLK_HOME,
};

constexpr int RETURN_BUTTON = 8, BACKSLASH_BUTTON = 9;  // held together, they quit

void choose_video_mode(VideoMode &mode)
{
    // A framebuffer console puts a smaller mode at the driver's offsets,
    // often in a corner: the whole display is taken instead.
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    if (info->current_w >= mode.w && info->current_h >= mode.h &&
        (info->current_w > mode.w || info->current_h > mode.h)) {
        mode.display_w = info->current_w;
        mode.display_h = info->current_h;
        mode.flags |= SDL_FULLSCREEN;
    }
}

// A press of the stick (0 to 7) sends the arrow of its first direction,
// up or down for a diagonal, so that each press moves a list's cursor; its
// directions are also polled.
static constexpr int stick_codes[8] = {
    SDLK_UP, SDLK_UP, SDLK_LEFT, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT, SDLK_UP,
};

int joystick_button_code(int b)
{
    if (b >= 0 && b < 8)
        return stick_codes[b];
    return b >= 8 && b <= 15 ? button_codes[b - 8] : 0;
}

bool joystick_quit_held(SDL_Joystick *js)
{
    return js && SDL_JoystickGetButton(js, BACKSLASH_BUTTON) && SDL_JoystickGetButton(js, RETURN_BUTTON);
}
