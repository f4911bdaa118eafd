// Events put on SDL's queue as the device would send them.
#pragma once
#include <SDL.h>

inline void push_key(int sym, Uint8 type = SDL_KEYDOWN)
{
    SDL_Event e = {};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = SDLKey(sym);
    SDL_PushEvent(&e);
}

inline void push_button(int b)
{
    SDL_Event e = {};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = Uint8(b);
    SDL_PushEvent(&e);
}
