// Area-averaging scalers: one rectangle of a 16-bit RGB565 surface from a
// 1-, 2-, 3- or 4-byte picture, by 16.16 fixed-point box filtering.
#pragma once
#include <SDL.h>

void fixed_scale_8(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y,
                   SDL_Rect *dst_rect, Uint32 zoom, Uint32 src_x_inc);
void fixed_scale_16(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y,
                    SDL_Rect *dst_rect, Uint32 zoom, Uint32 src_x_inc);
void fixed_scale_24(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y,
                    SDL_Rect *dst_rect, Uint32 zoom, Uint32 src_x_inc);
void fixed_scale_32(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y,
                    SDL_Rect *dst_rect, Uint32 zoom, Uint32 src_x_inc);

// One of the four, chosen by the picture's bytes per pixel.
using Scaler = void (*)(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y,
                        SDL_Rect *dst_rect, Uint32 zoom, Uint32 src_x_inc);
// Indexed by bytes per pixel; none for 0.
constexpr Scaler scalers[5] = {nullptr, fixed_scale_8, fixed_scale_16, fixed_scale_24, fixed_scale_32};
