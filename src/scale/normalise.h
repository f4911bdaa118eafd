// Rewrites a 2-, 3- or 4-byte picture in place into the one channel layout
// per depth that the scalers read.
#pragma once
#include <SDL.h>

void normalise_surface(SDL_Surface *src);
