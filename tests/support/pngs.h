// Test PNGs written byte by byte, so that a header can say what the test
// wants: any size, depth and colour type, chunks of its own.
#pragma once
#include <SDL.h>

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
