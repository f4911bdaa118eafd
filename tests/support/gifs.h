// Test GIFs written by giflib, frame by frame, so that each frame's place,
// palette, disposal, transparency, delay and interlace are the test's.
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

struct GifRgb {
    Uint8 r, g, b;
};

struct TestFrame {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<Uint8> indices;    // w * h, row by row from the top
    int disposal = 0;              // 0-3 as the file says
    int transparent = -1;          // the index not drawn, or none
    int delay_cs = 10;
    bool interlaced = false;
    std::vector<GifRgb> palette;   // its own; none: the global one
    bool control = true;           // a graphic control before it
};

// A GIF of a w x h screen with the global palette and the frames; loops:
// the NETSCAPE2.0 count, or -1 for no such extension.
std::vector<unsigned char> gif_file(int w, int h, const std::vector<GifRgb> &palette,
                                    const std::vector<TestFrame> &frames, int loops = -1);

// A frame of one index all over.
TestFrame flat_frame(int x, int y, int w, int h, Uint8 index);

// The 5-6-5 a palette colour shows as.
Uint16 rgb565_of(GifRgb c);
