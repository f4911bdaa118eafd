// Test PNGs written byte by byte, so that a header can say what the test
// wants: any size, depth and colour type, chunks of its own.
#pragma once
#include <SDL.h>

#include <functional>
#include <vector>

struct PngChunk {
    const char *type;
    std::vector<unsigned char> data;
};

// A w x h PNG of the given bit depth and colour type, with the extra
// chunks before its pixels; rows are packed, filter byte 0 each. The zlib
// stream holds them in stored blocks, so no compressor is needed.
std::vector<unsigned char> png_file(Uint32 w, Uint32 h, int depth, int colour,
                                    const std::vector<PngChunk> &chunks,
                                    const std::vector<unsigned char> &rows);

// The picture as the viewer showed a PNG at 100% before it had a decoder
// of its own: SDL_image's surface made canonical, scaled 1:1 into 5-6-5
// (alpha over black). None if SDL_image refuses the file.
SDL_Surface *shown_by_sdl_image(const char *path);

// A w x h 8-bit grey PNG, compressed, its rows above split grey top and
// below it grey bottom (interlaced if asked): a large one costs little.
void write_two_grey_png(const char *path, Uint32 w, Uint32 h, Uint32 split, Uint8 top, Uint8 bottom,
                        bool interlaced = false);

// How write_png_rows writes: 8 bits a channel, one filter for every row
// (libpng's PNG_FILTER_ flags), the image data in chunks of idat_bytes (0:
// libpng's own); a palette's 256 colours are {i, 255 - i, 7i}.
struct PngLayout {
    Uint32 w, h;
    int colour;  // a PNG colour type
    bool interlaced;
    int filter;
    size_t idat_bytes;
};
// A PNG of that layout, row y's packed bytes given by row(y).
void write_png_rows(const char *path, const PngLayout &layout, const std::function<const unsigned char *(Uint32)> &row);
