// The joystick program stops on text placed outside the screen, with the
// assertion of the routine that was given the bad position.
#include "font/font.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char CHAR_BOUNDS[] = "char8x8.*Assertion `x >= 0 && y >= 0' failed";
const char TEXT_ROW[] = "text8x8.*Assertion `y >= 0 && y \\+ 8 < surface->h' failed";
const char TEXT_CELL[] = "text8x8.*Assertion `x >= 0 && x \\+ 8 < surface->w' failed";

struct Screen {
    SDL_Surface *surface = SDL_CreateRGBSurface(0, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    ~Screen() { SDL_FreeSurface(surface); }
};

TEST(FontBoundsDeathTest, CharAtANegativePositionStops)
{
    Screen s;
    EXPECT_DEATH(char8x8(s.surface, -1, 0, 'A', 0xFFFF), CHAR_BOUNDS);
    EXPECT_DEATH(char8x8(s.surface, 0, -1, 'A', 0xFFFF), CHAR_BOUNDS);
    EXPECT_DEATH(char8x8(s.surface, -8, -8, ' ', 0xFFFF), CHAR_BOUNDS);
}

TEST(FontBoundsDeathTest, TextRowOutsideTheScreenStopsBeforeAnyCharacter)
{
    Screen s;
    EXPECT_DEATH(text8x8(s.surface, 0, 232, "A", 0xFFFF), TEXT_ROW);
    EXPECT_DEATH(text8x8(s.surface, 0, -1, "A", 0xFFFF), TEXT_ROW);
    // Tested even for an empty text, and before the first cell's column.
    EXPECT_DEATH(text8x8(s.surface, 0, 232, "", 0xFFFF), TEXT_ROW);
    EXPECT_DEATH(text8x8(s.surface, -5, 240, "A", 0xFFFF), TEXT_ROW);
}

TEST(FontBoundsDeathTest, TextCellOutsideTheScreenStops)
{
    Screen s;
    EXPECT_DEATH(text8x8(s.surface, 312, 0, "A", 0xFFFF), TEXT_CELL);
    EXPECT_DEATH(text8x8(s.surface, -1, 0, "A", 0xFFFF), TEXT_CELL);
    EXPECT_DEATH(text8x8(s.surface, 400, 0, "A", 0xFFFF), TEXT_CELL);
    // The first cell fits, the second reaches the last column.
    EXPECT_DEATH(text8x8(s.surface, 304, 0, "AB", 0xFFFF), TEXT_CELL);
    // 39 cells from x 0 fit; a 40th does not.
    EXPECT_DEATH(text8x8(s.surface, 0, 0, std::string(40, 'x').c_str(), 0xFFFF), TEXT_CELL);
}

TEST(FontBoundsDeathTest, OutlineNeedsAPixelOfRoomOnEverySide)
{
    Screen s;
    EXPECT_DEATH(text8x8_outline(s.surface, 0, 10, "A", 0xFFFF, 0), TEXT_CELL);
    EXPECT_DEATH(text8x8_outline(s.surface, 10, 0, "A", 0xFFFF, 0), TEXT_ROW);
    EXPECT_DEATH(text8x8_outline(s.surface, 311, 10, "A", 0xFFFF, 0), TEXT_CELL);
    EXPECT_DEATH(text8x8_outline(s.surface, 10, 231, "A", 0xFFFF, 0), TEXT_ROW);
}

TEST(FontBounds, LargestAllowedPositionsDraw)
{
    Screen s;
    text8x8(s.surface, 0, 231, std::string(39, 'x').c_str(), 0xFFFF);
    text8x8(s.surface, 311, 0, "A", 0xFFFF);
    text8x8_outline(s.surface, 310, 230, "A", 0xFFFF, 0);
    char8x8(s.surface, 0, 0, 'A', 0xFFFF);
    SUCCEED();
}

}  // namespace
