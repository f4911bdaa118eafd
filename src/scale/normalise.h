// Rewrites a 2-, 3- or 4-byte picture in place into the one channel layout
// per depth that the scalers read, opaque where its alpha says nothing.
#pragma once
#include <SDL.h>

// The surface is 2, 3 or 4 bytes a pixel and locked where SDL needs it.
void normalise_surface(SDL_Surface *src);

// For a picture just decoded, any depth (or none): the same for 2, 3 and 4
// bytes a pixel, locking where SDL needs it; nothing for others.
void normalise_picture(SDL_Surface *s);
