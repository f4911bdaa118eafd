#include "main/input.h"

#include <cstdio>
#include <cstdlib>

#include "main/keymap.h"
#include "main/loader.h"
#include "profile/profile.h"

Uint8 menu_open = 0;
Uint8 browser_open = 0;
int pending_key = 0;
Uint8 held[HELD_SLOTS] = {0, 0, 0, 0, 0};
Uint8 *keys = nullptr;
SDL_Joystick *joystick = nullptr;

void input_init()
{
    SDL_EnableKeyRepeat(500, 30);
    keys = SDL_GetKeyState(nullptr);
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == -1) {
        printf("failed to initialize SDL joystick subsystem: %s\n", SDL_GetError());
        return;
    }
    if (SDL_NumJoysticks() < 1)
        return;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        printf("found joystick: %s\n", SDL_JoystickName(i));
    joystick = SDL_JoystickOpen(0);
}

// The command code an event carries, 0 for none.
static int event_code(const SDL_Event &event)
{
    if (event.type == SDL_KEYDOWN)
        return event.key.keysym.sym;
    if (event.type == SDL_JOYBUTTONDOWN)
        return mapped_button_code(event.jbutton.button);
    return 0;
}

// While a picture is being replaced, the viewer's commands that act on the
// picture wait. Quitting, stepping on (which abandons the decode), the menu
// and the selector, and everything done inside those two, are never lost.
static bool taken_while_loading(const SDL_Event &event)
{
    if (event.type == SDL_QUIT || browser_open || menu_open)
        return true;
    switch (mapped_command(MAP_VIEWER, event_code(event))) {
    case CMD_QUIT:
    case CMD_PREV:
    case CMD_NEXT:
    case CMD_OPEN_MENU:
    case CMD_OPEN_SELECTOR:
        return true;
    default:
        return false;
    }
}

// Whether a code quits, steps or goes to the file selector on the screen on
// top, the one it is routed to this frame.
static bool never_replaced(int code)
{
    if (browser_open)
        return mapped_command(MAP_SELECTOR, code) == CMD_QUIT;
    if (menu_open) {
        Command c = mapped_command(MAP_MENU, code);
        return c == CMD_QUIT || c == CMD_MENU_TO_SELECTOR;
    }
    switch (mapped_command(MAP_VIEWER, code)) {
    case CMD_QUIT:
    case CMD_PREV:
    case CMD_NEXT:
    case CMD_OPEN_SELECTOR:
        return true;
    default:
        return false;
    }
}

static void drain_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Other events are dropped one a frame, the rest left queued.
        if (load_busy && !taken_while_loading(event))
            return;
        switch (event.type) {
        case SDL_KEYDOWN:
            pending_key = event.key.keysym.sym;
            break;
        case SDL_JOYBUTTONDOWN:
            if (int code = event_code(event))
                pending_key = code;
            break;
        case SDL_QUIT:
            exit(0);
        default:
            continue;
        }
        // A later key would take its place: what follows waits for the next
        // frame, so none of these is ever lost.
        if (pending_key && never_replaced(pending_key))
            return;
    }
}

ScreenChange move_cursor_by_held(int *cursor, int (*step)(int cursor, int delta))
{
    ScreenChange change = UNCHANGED;
    if (held[HELD_UP]) {
        *cursor = step(*cursor, -1);
        change += CURSOR_MOVED;
    }
    if (held[HELD_DOWN]) {
        *cursor = step(*cursor, +1);
        change += CURSOR_MOVED;
    }
    return change;
}

static bool keyboard_down(int key) { return key < SDLK_LAST && keys[key]; }

static bool button_down(int key)
{
    return key >= BUTTON_KEY && joystick && SDL_JoystickGetButton(joystick, key - BUTTON_KEY);
}

// The held commands of the four directions: the viewer pans, a list moves
// its cursor.
static constexpr Command viewer_held[4] = {CMD_PAN_UP, CMD_PAN_RIGHT, CMD_PAN_DOWN, CMD_PAN_LEFT};
static constexpr Command list_held[4] = {CMD_CURSOR_UP, CMD_PAN_RIGHT, CMD_CURSOR_DOWN, CMD_PAN_LEFT};

// The keyboard first: left and right held together show the about banner,
// as keys only (the stick cannot point both ways).
static void sample_held()
{
    const Command *slots = browser_open || menu_open ? list_held : viewer_held;
    for (int s = 0; s < 4; s++)
        held[s] = command_held(slots[s], keyboard_down);
    held[HELD_ABOUT] = command_held(CMD_ABOUT, keyboard_down) ||
                       (about_combination_kept() && held[HELD_RIGHT] && held[HELD_LEFT]);
    for (int s = 0; s < 4; s++)
        held[s] |= command_held(slots[s], button_down);
    held[HELD_ABOUT] |= command_held(CMD_ABOUT, button_down);
}

void poll_input()
{
    drain_events();
    sample_held();
    if (quit_combination_kept() && joystick_quit_held(joystick))
        quit = 1;
}
