// A 16-bit surface inside a guard buffer, and the exact drawing expected of
// cells of text on it: for font_test.cpp and font_keys_test.cpp.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "font/font.h"

constexpr Uint16 BACKGROUND = 0x0841;   // never used as a text colour here
constexpr int MARGIN = 9;               // guard pixels around the surface, more than a cell

// What bytes 128 to 255 draw: a small hollow square.
constexpr Uint8 PLACEHOLDER[8] = {0x00, 0x7C, 0x44, 0x44, 0x44, 0x7C, 0x00, 0x00};

inline const Uint8 *expected_glyph(int ch)
{
    const int c = ch & 0xFF;
    return c < 128 ? font8x8[c] : PLACEHOLDER;
}

// Row and column as long long: positions near INT_MIN and INT_MAX are tested.
inline bool bit(const Uint8 *glyph, long long row, long long col)
{
    return row >= 0 && row < 8 && col >= 0 && col < 8 && (glyph[row] & (0x80 >> col));
}

// A w x h RGB565 surface whose pixels lie inside a buffer with MARGIN guard
// pixels on every side (and between the rows), all filled with BACKGROUND.
struct Canvas {
    int w, h, stride;
    std::vector<Uint16> buffer;
    SDL_Surface *surface;

    Canvas(int width, int height)
        : w(width), h(height), stride(width + 2 * MARGIN),
          buffer(static_cast<size_t>(stride) * (height + 2 * MARGIN), BACKGROUND)
    {
        surface = SDL_CreateRGBSurfaceFrom(&buffer[MARGIN * stride + MARGIN], w, h, 16,
                                           stride * 2, 0xF800, 0x07E0, 0x001F, 0);
    }
    ~Canvas() { SDL_FreeSurface(surface); }

    // x and y in surface coordinates, from -MARGIN to w or h + MARGIN - 1.
    Uint16 at(int x, int y) const { return buffer[(y + MARGIN) * stride + x + MARGIN]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

struct Cell {
    int x, y, ch;
    Uint16 colour;
    const Uint8 *glyph = nullptr;   // this glyph rather than byte ch's
};

inline std::vector<Cell> text_cells(int x, int y, const char *text, Uint16 colour)
{
    std::vector<Cell> cells;
    for (int i = 0; text[i]; ++i)
        cells.push_back({x + 8 * i, y, text[i], colour});
    return cells;
}

inline std::vector<Cell> outline_cells(int x, int y, const char *text, Uint16 colour, Uint16 outline)
{
    std::vector<Cell> cells;
    const int shifts[5][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {0, 0}};
    for (int s = 0; s < 5; ++s) {
        auto part = text_cells(x + shifts[s][0], y + shifts[s][1], text, s < 4 ? outline : colour);
        cells.insert(cells.end(), part.begin(), part.end());
    }
    return cells;
}

// Compares the whole guard buffer with the cells drawn in order, clipped to
// the surface; everything outside the surface must be untouched.
inline void expect_drawn(const Canvas &canvas, const std::vector<Cell> &cells)
{
    int wrong = 0;
    for (int y = -MARGIN; y < canvas.h + MARGIN; ++y) {
        for (int x = -MARGIN; x < canvas.w + MARGIN; ++x) {
            Uint16 want = BACKGROUND;
            if (canvas.inside(x, y)) {
                for (const Cell &c : cells) {
                    if (bit(c.glyph ? c.glyph : expected_glyph(c.ch), (long long)y - c.y, (long long)x - c.x))
                        want = c.colour;
                }
            }
            const Uint16 got = canvas.at(x, y);
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << got
                              << ", expected 0x" << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

struct ClipCase {
    int x, y;
};
