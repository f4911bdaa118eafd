// The display's 16-bit layout, 5-6-5: red in the top five bits, green in
// the middle six, blue in the low five, no alpha. The scalers draw into it,
// JPEGs are decoded straight into it, and every surface of it is described
// here.
#pragma once
#include <SDL.h>

#include <cstddef>

constexpr Uint32 RGB565_MASKS[4] = {0xF800, 0x07E0, 0x001F, 0};  // red, green, blue, alpha

// The row length SDL gives a w pixels wide 5-6-5 surface: whole words.
inline size_t rgb565_pitch(int w) { return (size_t(w) * 2 + 3) & ~size_t(3); }

// A w x h software surface; none if SDL cannot make it.
SDL_Surface *rgb565_surface(int w, int h);
// A w x h surface over pixels the caller keeps, pitch bytes a row.
SDL_Surface *rgb565_surface_from(void *pixels, int w, int h, int pitch);
// Whether pixels of this format are 2 bytes of 5-6-5.
bool is_rgb565(const SDL_PixelFormat *f);
