// What a picture will take once decoded, read from its header where the
// format states its size (PNG, BMP, GIF, TGA, PNM, WebP), so a picture too big for
// the memory fails before any decoding.
#pragma once
#include <cstddef>
#include <cstdio>

// Bytes of the surface SDL_image would make (an upper bound), 0 when the
// header does not say. Leaves fp where it was.
size_t decoded_bytes_from_header(FILE *fp, const char *path);
