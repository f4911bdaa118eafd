// What a picture will take once decoded, read from its header where the
// format states its size (PNG, BMP, GIF, TGA, PNM), so a picture too big for the
// memory fails before any decoding.
#pragma once
#include <cstdint>
#include <cstdio>

// Bytes of the surface SDL_image would make (an upper bound, in 64 bits:
// a header may claim more than a size_t holds), 0 when the header does
// not say. Leaves fp where it was.
uint64_t decoded_bytes_from_header(FILE *fp, const char *path);
