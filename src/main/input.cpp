#include "main/input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "main/keymap.h"
#include "main/loader.h"
#include "profile/profile.h"

Uint8 menu_open = 0;
Uint8 browser_open = 0;
int pending_key = 0;
int key_queue[KEY_QUEUE_SIZE];
int key_queue_count = 0;
Uint8 held[HELD_SLOTS] = {0, 0, 0, 0, 0};
Uint8 *keys = nullptr;
SDL_Joystick *joystick = nullptr;

// The keys whose last event taken was a press: another press of one of
// them is SDL's repeat.
static Uint8 key_down[SDLK_LAST];
// The stick's own directions: held or not, since when, and when each last
// repeated.
static bool stick_held[4];
static Uint32 stick_since[4], stick_repeated[4];

static void forget_presses()
{
    key_queue_count = 0;
    memset(key_down, 0, sizeof key_down);
    memset(stick_held, 0, sizeof stick_held);
}

void input_init()
{
    forget_presses();
    SDL_EnableKeyRepeat(KEY_REPEAT_DELAY_MS, KEY_REPEAT_INTERVAL_MS);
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

static bool queued(int code)
{
    for (int i = 0; i < key_queue_count; i++)
        if (key_queue[i] == code)
            return true;
    return false;
}

static void queue_press(int code)
{
    key_queue[key_queue_count++] = code;
}

// A repeat only stands for the key while no press of it waits: a held key
// then acts once a frame, and nothing of it is left over once it is let go.
static void queue_repeat(int code)
{
    if (!queued(code))
        queue_press(code);
}

// Takes SDL's events into the queue while it has room; the rest stay in
// SDL's queue for a later frame.
static void drain_events()
{
    SDL_Event event;
    while (key_queue_count < KEY_QUEUE_SIZE && SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN: {
            int sym = event.key.keysym.sym;
            if (sym <= 0 || sym >= SDLK_LAST)
                break;  // no key symbol: no code
            if (key_down[sym])
                queue_repeat(sym);
            else
                queue_press(sym);
            key_down[sym] = 1;
            break;
        }
        case SDL_KEYUP:
            if (event.key.keysym.sym > 0 && event.key.keysym.sym < SDLK_LAST)
                key_down[event.key.keysym.sym] = 0;
            break;
        case SDL_JOYBUTTONDOWN:
            if (int code = mapped_button_code(event.jbutton.button))
                queue_press(code);
            break;
        case SDL_QUIT:
            exit(0);
        default:
            break;
        }
    }
}

// A zoom or a turn is for the picture on screen: while it is being
// replaced the key waits for the new one, fitted. Everything else (steps, quitting,
// the menu, the selector, and all keys inside those two) is acted on at
// once.
static bool waits_for_picture(int code)
{
    if (!picture_coming() || browser_open || menu_open)
        return false;
    switch (mapped_command(MAP_VIEWER, code)) {
    case CMD_TURN_CW:
    case CMD_TURN_CCW:
    case CMD_ZOOM_IN:
    case CMD_ZOOM_OUT:
        return true;
    default:
        return false;
    }
}

// The oldest press, in order: what came after a waiting one waits too.
static void take_key()
{
    if (!key_queue_count || waits_for_picture(key_queue[0]))
        return;
    pending_key = key_queue[0];
    key_queue_count--;
    memmove(key_queue, key_queue + 1, sizeof key_queue[0] * size_t(key_queue_count));
}

// The stick sends no repeats of its own: a direction held repeats as a held
// key does, for the cursors of the lists and the grid (nothing else acts on
// an arrow's code).
static void repeat_stick(const Uint8 *by_keys)
{
    static constexpr int arrows[4] = {SDLK_UP, SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT};
    Uint32 now = SDL_GetTicks();
    for (int d : {HELD_UP, HELD_RIGHT, HELD_DOWN, HELD_LEFT}) {
        bool by_stick = held[d] && !by_keys[d];
        if (by_stick && !stick_held[d])
            stick_since[d] = stick_repeated[d] = now;
        stick_held[d] = by_stick;
        if (!by_stick)
            continue;
        if (now - stick_since[d] >= KEY_REPEAT_DELAY_MS && now - stick_repeated[d] >= KEY_REPEAT_INTERVAL_MS &&
            key_queue_count < KEY_QUEUE_SIZE) {
            queue_repeat(arrows[d]);
            stick_repeated[d] = now;
        }
    }
}

ScreenChange move_cursor_by_key(MapTable screen, int *cursor, int (*step)(int cursor, int delta))
{
    Command c = mapped_command(screen, pending_key);
    if (c != CMD_CURSOR_UP && c != CMD_CURSOR_DOWN)
        return UNCHANGED;
    *cursor = step(*cursor, c == CMD_CURSOR_UP ? -1 : +1);
    return CURSOR_MOVED;
}

static bool keyboard_down(int key) { return key < SDLK_LAST && keys[key]; }

static bool button_down(int key)
{
    return key >= BUTTON_KEY && joystick && SDL_JoystickGetButton(joystick, key - BUTTON_KEY);
}

// The held commands of the four direction bytes, clockwise from up.
static constexpr Command pans[4] = {CMD_PAN_UP, CMD_PAN_RIGHT, CMD_PAN_DOWN, CMD_PAN_LEFT};

void poll_input()
{
    drain_events();
    // The keyboard first: left and right held together show the about
    // banner as keys only (the stick cannot point both ways).
    for (int d = 0; d < 4; d++)
        held[d] = command_held(pans[d], keyboard_down);
    held[HELD_ABOUT] = command_held(CMD_ABOUT, keyboard_down) ||
                       (about_combination_kept() && held[HELD_RIGHT] && held[HELD_LEFT]);
    const Uint8 by_keys[4] = {held[0], held[1], held[2], held[3]};
    for (int d = 0; d < 4; d++)
        held[d] |= command_held(pans[d], button_down);
    held[HELD_ABOUT] |= command_held(CMD_ABOUT, button_down);
    if (quit_combination_kept() && joystick_quit_held(joystick))
        quit = 1;
    repeat_stick(by_keys);
    take_key();
}
