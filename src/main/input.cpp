#include "main/input.h"

#include <cstdio>
#include <cstdlib>

#include "main/loader.h"
#include "profile/profile.h"

int pending_key = 0;
Uint8 held[5] = {0, 0, 0, 0, 0};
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

static void drain_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // While the picture is being replaced, drop one event and leave the
        // rest queued for a later frame.
        if (load_busy)
            return;
        switch (event.type) {
        case SDL_KEYDOWN:
            pending_key = event.key.keysym.sym;
            break;
        case SDL_JOYBUTTONDOWN:
            if (int code = joystick_button_code(event.jbutton.button))
                pending_key = code;
            break;
        case SDL_QUIT:
            exit(0);
        default:
            break;
        }
    }
}

void poll_input()
{
    drain_events();
    held[0] = keys[SDLK_UP];
    held[1] = keys[SDLK_RIGHT];
    held[2] = keys[SDLK_DOWN];
    held[3] = keys[SDLK_LEFT];
    held[4] = held[1] && held[3];
    poll_joystick();
}
