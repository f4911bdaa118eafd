// What a picture SDL_image decodes will take, read from its header where
// the format states its size (BMP, TGA, PNM), so a picture too big for the
// memory fails before any decoding. PNG, GIF and WebP have decoders of
// their own, which know their sizes.
#pragma once
#include <cstdint>
#include <cstdio>

// Bytes of the surface SDL_image would make (an upper bound, in 64 bits:
// a header may claim more than a size_t holds), 0 when the header does
// not say. Leaves fp where it was.
uint64_t decoded_bytes_from_header(FILE *fp, const char *path);
