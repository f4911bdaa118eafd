// The keys program has no assertions: text that crosses an edge or starts
// outside the surface is clipped (the joystick program stops instead, see
// font_joy_test.cpp).
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "unit/font_canvas.h"

namespace {

TEST(FontClip, KeysProgramClipsTextAtEveryEdge)
{
    // Five cells make 40 pixels, wider than the 37 of the surface: from x -3 the text ends exactly
    // on column 36, and from -8 the first cell is wholly lost. INT_MAX - 40 keeps the cell
    // positions that text_cells adds up from overflowing.
    const ClipCase cases[] = {{-3, 4},  {-8, 4},      {-30, 4},   {-60, 4}, {4, -3},  {4, -7},
                              {4, -8},  {4, -100},    {-5, -5},   {20, 4},  {33, 4},  {36, 4},
                              {4, 14},  {4, 20},      {30, 17},   {-4, 18}, {37, 4},  {4, 21},
                              {INT_MIN, 4}, {INT_MAX - 40, 4}, {4, INT_MIN}};
    for (const ClipCase &c : cases) {
        Canvas canvas(37, 21);
        text8x8(canvas.surface, c.x, c.y, "\x0c_W@g", 0xFFFF);
        SCOPED_TRACE("at " + std::to_string(c.x) + "," + std::to_string(c.y));
        expect_drawn(canvas, text_cells(c.x, c.y, "\x0c_W@g", 0xFFFF));
    }
}

TEST(FontClip, KeysProgramClipsOutlinedTextAtTheCorners)
{
    // At (20, 0) the text ends at column 35 and its outline at 36, the last one; at (0, 0) the
    // left and upper copies start at -1.
    const ClipCase cases[] = {{0, 0}, {-1, -1}, {20, 0}, {0, 13}, {22, 14}, {29, 13}};
    for (const ClipCase &c : cases) {
        Canvas canvas(37, 21);
        text8x8_outline(canvas.surface, c.x, c.y, "Mj", 0xFFFF, 0x0000);
        SCOPED_TRACE("at " + std::to_string(c.x) + "," + std::to_string(c.y));
        expect_drawn(canvas, outline_cells(c.x, c.y, "Mj", 0xFFFF, 0x0000));
    }
}

TEST(FontClip, KeysProgramDrawsThePartOfACharAboveOrLeftOfTheSurface)
{
    // Offsets 1 to 7 leave part of each cell on the surface; 8 and 9 put it wholly outside.
    for (int d = 1; d <= 9; ++d) {
        Canvas canvas(16, 16);
        char8x8(canvas.surface, -d, 2, 12, 0xFFFF);
        char8x8(canvas.surface, 6, -d, 13, 0xF800);
        SCOPED_TRACE("offset " + std::to_string(d));
        expect_drawn(canvas, {{-d, 2, 12, 0xFFFF}, {6, -d, 13, 0xF800}});
    }
}

}  // namespace
