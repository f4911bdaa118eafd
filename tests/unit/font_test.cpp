// The 8x8 font: the glyph table's shape, and pixel-exact drawing into real
// 16-bit surfaces that sit inside a larger guard buffer, so that any store
// outside the surface shows up.
#include "font/font.h"
#include "unit/font_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bounds of the pixels a drawing call changed, in surface coordinates. Both ends are inclusive, so
// one changed pixel at (5, 3) gives left == right == 5 and top == bottom == 3.
struct Box {
    int left, top, right, bottom;   // inclusive; left > right when nothing changed
    bool operator==(const Box &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as Box;
// without it a failed comparison would print the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const Box &b)
{
    return out << "cols " << b.left << ".." << b.right << " rows " << b.top << ".." << b.bottom;
}

// Scans the guard margin as well as the surface, so a stray store gives negative coordinates or
// ones past w or h. A pixel written in the BACKGROUND colour counts as unchanged, so tests must
// draw in another colour.
Box changed_box(const Canvas &canvas)
{
    // Starts inside out: the first changed pixel sets all four sides, and with none left stays
    // INT_MAX and right INT_MIN, which is the empty box.
    Box box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = -MARGIN; y < canvas.h + MARGIN; ++y) {
        for (int x = -MARGIN; x < canvas.w + MARGIN; ++x) {
            if (canvas.at(x, y) != BACKGROUND) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// Takes a glyph as eight bytes, one per row; a single set bit anywhere makes it not blank.
bool blank(const Uint8 *glyph)
{
    for (int r = 0; r < 8; ++r)
        if (glyph[r])
            return false;
    return true;
}

// Meant for 7-bit characters: where char is signed, a byte from 0x80 up would index before the
// table.
bool row_used(char ch, int row)
{
    return font8x8[int(ch)][row] != 0;
}

const std::string LOWER = "abcdefghijklmnopqrstuvwxyz";
const std::string UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string DIGITS = "0123456789";

// ---------------------------------------------------------------- the table

TEST(FontTable, BlankCodesAreAllZero)
{
    // These twelve codes and the 116 in PrintablesAndSymbolsAreDrawnAndAllDiffer together cover 0
    // to 127 once each, so a code that gains a glyph has to move from this list to that one.
    for (int ch : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 32})
        EXPECT_TRUE(blank(font8x8[ch])) << "code " << ch;
}

TEST(FontTable, CheckBoxesAreExact)
{
    const Uint8 ticked[8] = {0xFE, 0x82, 0x8A, 0xD2, 0xA2, 0x82, 0xFE, 0x00};
    const Uint8 empty[8] = {0xFE, 0x82, 0x82, 0x82, 0x82, 0x82, 0xFE, 0x00};
    EXPECT_EQ(0, std::memcmp(font8x8[12], ticked, 8));
    EXPECT_EQ(0, std::memcmp(font8x8[13], empty, 8));
}

TEST(FontTable, PrintablesAndSymbolsAreDrawnAndAllDiffer)
{
    std::vector<int> drawn = {10, 11, 12, 13, 127};
    for (int ch = 15; ch <= 31; ++ch)
        drawn.push_back(ch);
    for (int ch = 33; ch <= 126; ++ch)
        drawn.push_back(ch);
    // Each glyph is compared with the ones before it only, so each pair is checked once: 116
    // glyphs make 6670 comparisons.
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_FALSE(blank(font8x8[drawn[i]])) << "code " << drawn[i];
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(0, std::memcmp(font8x8[drawn[i]], font8x8[drawn[j]], 8))
                << "codes " << drawn[j] << " and " << drawn[i] << " look the same";
    }
    // A glyph can be drawn and unique and still be the placeholder, which the loop above would not
    // notice; hence this separate check for printable ASCII.
    for (int ch = 33; ch <= 126; ++ch)
        EXPECT_NE(0, std::memcmp(font8x8[ch], PLACEHOLDER, 8)) << "code " << ch;
}

TEST(FontTable, LettersAndDigitsKeepTheirRowsAndSpacing)
{
    const std::string descenders = "gjpqy";
    for (char ch : LOWER + UPPER + DIGITS) {
        const bool descends = descenders.find(ch) != std::string::npos;
        // An equality, so it works both ways: g, j, p, q and y must reach row 7, and the other
        // letters and the digits must stay out of it.
        EXPECT_EQ(descends, row_used(ch, 7)) << "row 7 of '" << ch << "'";
        // Bit 0x01 is the rightmost column. Cells are set 8 pixels apart with nothing added
        // between them, so this blank column is the gap between neighbouring letters.
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(0, font8x8[int(ch)][r] & 0x01) << "column 7, row " << r << " of '" << ch << "'";
    }
    for (char ch : UPPER + DIGITS)
        EXPECT_TRUE(row_used(ch, 0) && row_used(ch, 6)) << "'" << ch << "' is not full height";
    // Small letters with neither ascender nor descender: rows 0 and 1 empty, the body reaching
    // from row 2 to row 6. The letters f, i and t are in neither this list nor the next, so their
    // height is left open.
    for (char ch : std::string("acemnorsuvwxz"))
        EXPECT_TRUE(!row_used(ch, 0) && !row_used(ch, 1) && row_used(ch, 2) && row_used(ch, 6))
            << "'" << ch << "' is not x-height";
    for (char ch : std::string("bdhkl"))
        EXPECT_TRUE(row_used(ch, 0)) << "'" << ch << "' has no ascender";
}

TEST(FontTable, StemsAreTwoPixelsWide)
{
    // Letters with a straight left stem have it in columns 0 and 1, rows 0 to 6.
    for (char ch : std::string("BDEFHKLMNPRbhk"))
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(0xC0, font8x8[int(ch)][r] & 0xC0) << "row " << r << " of '" << ch << "'";
    // The vertical bar, I and T have a centred stem in columns 3 and 4.
    for (char ch : std::string("|IT"))
        for (int r = 1; r < 6; ++r)
            EXPECT_EQ(0x18, font8x8[int(ch)][r]) << "row " << r << " of '" << ch << "'";
}

// --------------------------------------------------------------- drawing

TEST(FontDraw, EveryGlyphDrawsItsTableBitsAndNothingElse)
{
    for (int ch = 0; ch < 256; ++ch) {
        // A fresh canvas for each code, as pixels left from the glyph before would count as stray
        // stores. The cell covers columns 5 to 12 and rows 3 to 10, well inside 24x20, so nothing
        // is clipped here.
        Canvas canvas(24, 20);
        char8x8(canvas.surface, 5, 3, ch, 0xFFFF);
        SCOPED_TRACE("code " + std::to_string(ch));
        expect_drawn(canvas, {{5, 3, ch, 0xFFFF}});
    }
}

TEST(FontDraw, SpaceAndBoxesTouchOnlyTheirPixels)
{
    Canvas canvas(40, 20);
    text8x8(canvas.surface, 4, 4, " ", 0xFFFF);
    EXPECT_LT(changed_box(canvas).right, changed_box(canvas).left) << "space drew something";

    // Drawn on the same canvas as the space, so the box below is exact only because the space
    // changed nothing. The second cell starts at x 12 and its seven columns end at 18, which is 4
    // + 14.
    text8x8(canvas.surface, 4, 4, "\x0c\x0d", 0xF800);
    // Both boxes are 7x7: column 7 and row 7 of each cell stay as they were.
    EXPECT_EQ(changed_box(canvas), (Box{4, 4, 4 + 14, 4 + 6}));
    for (int y = 4; y < 12; ++y)
        EXPECT_EQ(BACKGROUND, canvas.at(4 + 7, y)) << "column 7 of the ticked box, row " << y;
    expect_drawn(canvas, text_cells(4, 4, "\x0c\x0d", 0xF800));
}

TEST(FontDraw, OnlyTheLow16BitsOfTheColourAreWritten)
{
    Canvas canvas(16, 16);
    // The colour's upper half, 0xABCD, must be dropped: the pixels hold 0xF81F.
    char8x8(canvas.surface, 0, 0, 'H', 0xABCDF81Fu);
    expect_drawn(canvas, {{0, 0, 'H', 0xF81F}});
}

TEST(FontDraw, PixelsAreBytesPerPixelApart)
{
    // A 32-bit surface: each pixel gets one 16-bit store at its start.
    SDL_Surface *s = SDL_CreateRGBSurface(0, 12, 10, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(s, nullptr);
    // With each byte set to 0xEE beforehand, the untouched upper half of a pixel reads 0xEEEE.
    // Stepping by 2 bytes instead of 4, or storing 32 bits, would change it.
    std::memset(s->pixels, 0xEE, s->pitch * s->h);
    char8x8(s, 2, 1, 'M', 0x1234);
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            Uint8 *p = static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * 4;
            Uint16 low, high;
            std::memcpy(&low, p, 2);
            std::memcpy(&high, p + 2, 2);
            EXPECT_EQ(high, 0xEEEE);
            // Covers the whole surface, so bit is also asked for rows and columns outside 0 to 7
            // and has to answer false there.
            EXPECT_EQ(low, bit(font8x8[int('M')], y - 1, x - 2) ? 0x1234 : 0xEEEE) << x << "," << y;
        }
    }
    SDL_FreeSurface(s);
}

TEST(FontDraw, TextCellsSitSideBySide)
{
    Canvas canvas(40, 20);
    // W takes columns 0 to 7 and g columns 8 to 15. The limits are inequalities because glyphs
    // need not fill their cells; the exact pixels are checked last.
    text8x8(canvas.surface, 0, 0, "Wg", 0xFFFF);
    const Box box = changed_box(canvas);
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.right, 15);
    EXPECT_LE(box.bottom, 7);
    expect_drawn(canvas, text_cells(0, 0, "Wg", 0xFFFF));
}

TEST(FontDraw, ControlCodesAreGlyphsNotLineBreaks)
{
    Canvas canvas(64, 20);
    // Six characters make six cells on one row, from x 2 to 49. A newline taken as a line break or
    // a tab as a jump would shift the letters after it.
    text8x8(canvas.surface, 2, 3, "a\nb\tc\x7f", 0x07E0);
    expect_drawn(canvas, text_cells(2, 3, "a\nb\tc\x7f", 0x07E0));
}

TEST(FontDraw, EmptyTextDrawsNothing)
{
    Canvas canvas(20, 20);
    text8x8(canvas.surface, 4, 4, "", 0xFFFF);
    // The outlined variant has to cope with the empty string too; the one check below covers both
    // calls.
    text8x8_outline(canvas.surface, 4, 4, "", 0xFFFF, 0);
    expect_drawn(canvas, {});
}

TEST(FontDraw, OutlineSurroundsTheTextAndStaysUnderIt)
{
    Canvas canvas(32, 32);
    text8x8_outline(canvas.surface, 10, 10, "&", 0xFFFF, 0x0000);
    const Box box = changed_box(canvas);
    // The cell spans 10 to 17 both ways and the outline adds one pixel on each side, hence 9 to
    // 18.
    EXPECT_GE(box.left, 9);
    EXPECT_GE(box.top, 9);
    EXPECT_LE(box.right, 18);
    EXPECT_LE(box.bottom, 18);
    // The outline colour shows exactly on the four-neighbours of the strokes
    // that are not strokes themselves.
    const Uint8 *g = font8x8[int('&')];
    // Runs from 8 to 19, one pixel beyond the widest outline, so the ring around it is seen to be
    // untouched.
    for (int y = 8; y < 20; ++y) {
        for (int x = 8; x < 20; ++x) {
            const int r = y - 10, k = x - 10;
            const bool stroke = bit(g, r, k);
            const bool edge = bit(g, r, k - 1) || bit(g, r, k + 1) || bit(g, r - 1, k) ||
                              bit(g, r + 1, k);
            // The stroke is tested first: a stroke pixel usually has strokes beside it and must
            // still show the text colour. A pixel that touches a stroke only diagonally stays
            // background.
            const Uint16 want = stroke ? 0xFFFF : edge ? 0x0000 : BACKGROUND;
            EXPECT_EQ(want, canvas.at(x, y)) << x << "," << y;
        }
    }
    expect_drawn(canvas, outline_cells(10, 10, "&", 0xFFFF, 0x0000));
}

TEST(FontDraw, LastAllowedCellOfA320x240Screen)
{
    // x 311 and y 231 are the last positions both programs accept.
    Canvas canvas(320, 240);
    // The cell ends at x 318 and y 238, which leaves column 319 and row 239 for a one-pixel
    // outline. The underscore fills row 7 of its cell, 231 + 7 = 238, across all eight columns.
    text8x8(canvas.surface, 311, 231, "_", 0xFFFF);
    EXPECT_EQ(changed_box(canvas), (Box{311, 238, 318, 238}));
    text8x8_outline(canvas.surface, 1, 1, "Aj", 0xFFFF, 0x0000);
    // Both strings are on the canvas by now, so their cells are joined into one expectation;
    // either list alone would report the other string as stray pixels.
    auto cells = text_cells(311, 231, "_", 0xFFFF);
    auto outlined = outline_cells(1, 1, "Aj", 0xFFFF, 0x0000);
    cells.insert(cells.end(), outlined.begin(), outlined.end());
    expect_drawn(canvas, cells);
}

// ------------------------------------------------------------ UTF-8 text

const Uint8 *latin1(int code) { return font8x8_latin1[code - 0xA0]; }
const Uint8 *ascii(char c) { return font8x8[int(c)]; }
const Uint8 *const BOX = font8x8_unknown;

TEST(FontTable, TheUnknownGlyphIsTheSmallHollowSquare)
{
    EXPECT_EQ(0, std::memcmp(font8x8_unknown, PLACEHOLDER, 8));
}

TEST(FontTable, Latin1GlyphsAreDrawnInTheSameHand)
{
    for (int code = 0xA1; code <= 0xFF; ++code) {
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << code);
        // Skipped because it must equal the ASCII hyphen, checked below, and would fail the
        // comparison with printable ASCII.
        if (code == 0xAD)
            continue;   // the soft hyphen is a hyphen
        EXPECT_FALSE(blank(latin1(code)));
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(0, latin1(code)[r] & 0x01) << "column 7, row " << r;
        EXPECT_NE(0, std::memcmp(latin1(code), PLACEHOLDER, 8));
        for (int other = 0xA1; other < code; ++other) {
            if (other != 0xAD) {
                EXPECT_NE(0, std::memcmp(latin1(code), latin1(other), 8)) << "looks like U+" << other;
            }
        }
        for (int ch = 33; ch <= 126; ++ch)
            EXPECT_NE(0, std::memcmp(latin1(code), font8x8[ch], 8)) << "looks like '" << char(ch) << "'";
    }
    EXPECT_TRUE(blank(latin1(0xA0)));
    EXPECT_EQ(0, std::memcmp(latin1(0xAD), font8x8[int('-')], 8));
    // A small letter with an accent is its letter, the accent in rows 0 and 1.
    const struct {
        int code;
        char base;
    } accented[] = {{0xE0, 'a'}, {0xE1, 'a'}, {0xE4, 'a'}, {0xE8, 'e'}, {0xE9, 'e'}, {0xEA, 'e'},
                    {0xF1, 'n'}, {0xF2, 'o'}, {0xF6, 'o'}, {0xF9, 'u'}, {0xFC, 'u'}, {0xFD, 'y'}, {0xFF, 'y'}};
    for (auto a : accented) {
        // Compares rows 2 to 7, which includes the descender of y in row 7; a change to one of
        // these base letters has to be made in its accented forms as well.
        EXPECT_EQ(0, std::memcmp(latin1(a.code) + 2, font8x8[int(a.base)] + 2, 6)) << std::hex << a.code;
        EXPECT_TRUE(latin1(a.code)[0] || latin1(a.code)[1]) << std::hex << a.code;
    }
    // A capital (with an accent or not) leaves row 7 blank.
    for (int code = 0xC0; code <= 0xDD; ++code) {
        // 0xC7 has a cedilla, which may hang into row 7, and 0xD7 is the multiplication sign, not
        // a letter.
        if (code != 0xC7 && code != 0xD7) {
            EXPECT_EQ(0, latin1(code)[7]) << std::hex << code;
        }
    }
}

// Each case: the bytes of a name and the glyphs its cells show.
struct Utf8Case {
    const char *name;
    const char *text;
    // One entry per cell in drawing order, so its size is also the expected cell count.
    std::vector<const Uint8 *> glyphs;
};

const std::vector<Utf8Case> &utf8_cases()
{
    // The euro case splits its literal before the 1, since a hex escape takes in every hex digit
    // that follows. In the malformed cases each bad byte gives its own box and decoding resumes at
    // the next byte: in "\xe2\x82!" two boxes, then the exclamation mark is still drawn.
    static const std::vector<Utf8Case> cases = {
        {"Latin-1 letters", "caf\xc3\xa9 \xc3\x9f\xc3\xb1", {ascii('c'), ascii('a'), ascii('f'), latin1(0xE9),
                                                     ascii(' '), latin1(0xDF), latin1(0xF1)}},
        {"the first and last Latin-1 codes", "\xc2\xa0\xc3\xbf", {latin1(0xA0), latin1(0xFF)}},
        {"a character without a glyph, 3 bytes", "\xe2\x82\xac" "1", {BOX, ascii('1')}},
        {"a character without a glyph, 4 bytes", "\xf0\x9f\x98\x80", {BOX}},
        {"C1 controls have no glyph", "\xc2\x80\xc2\x9f", {BOX, BOX}},
        {"a Latin-1 byte is no UTF-8", "caf\xe9", {ascii('c'), ascii('a'), ascii('f'), BOX}},
        {"a lone continuation byte", "\x80\xbf", {BOX, BOX}},
        {"a lead byte at the end", "a\xc3", {ascii('a'), BOX}},
        {"a lead byte before ASCII", "\xc3(", {BOX, ascii('(')}},
        {"a character cut short", "\xe2\x82!", {BOX, BOX, ascii('!')}},
        {"an overlong form", "\xc0\xaf\xe0\x80\xaf", {BOX, BOX, BOX, BOX, BOX}},
        {"a surrogate", "\xed\xa0\x80", {BOX, BOX, BOX}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {BOX, BOX, BOX, BOX}},
        {"bytes no UTF-8 has", "\xfe\xff", {BOX, BOX}},
    };
    return cases;
}

TEST(FontUtf8, EachCharacterIsOneCellAndEachBadByteOneBox)
{
    for (const Utf8Case &c : utf8_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_cells(c.text), int(c.glyphs.size()));
        // Eight cells wide: the longest case has seven, which drawn from x 1 end at column 56, so
        // nothing is clipped.
        Canvas canvas(8 * 8, 12);
        text8x8(canvas.surface, 1, 2, c.text, 0xFFFF);
        std::vector<Cell> cells;
        // Expected cells come from the listed glyph pointers, not from the text, so an error in
        // decoding cannot enter both sides of the comparison.
        for (size_t i = 0; i < c.glyphs.size(); ++i)
            cells.push_back({1 + 8 * int(i), 2, 0, 0xFFFF, c.glyphs[i]});
        expect_drawn(canvas, cells);
    }
}

TEST(FontUtf8, ShorteningCountsCharactersAndNeverCutsOne)
{
    const std::string e = "\xc3\xa9";   // é, two bytes
    std::string name;
    // Every third character is the two-byte one: 15 of those and 30 letters make 45 characters in
    // 60 bytes, so counting bytes would give a different result.
    for (int i = 0; i < 45; ++i)
        name += i % 3 ? std::string(1, char('a' + i % 26)) : e;
    ASSERT_EQ(text_cells(name.c_str()), 45);
    const std::string shown = shorten(name.c_str(), 38);
    EXPECT_EQ(text_cells(shown.c_str()), 38);
    // The first 7 characters, "...", and the last 28, each whole.
    const char *p = name.c_str();
    std::vector<std::string> chars;
    // Splits the name at the boundaries text_cell reports, so that the expected string can be
    // built by character index.
    while (*p) {
        const char *next = text_cell(p).next;
        chars.emplace_back(p, next);
        p = next;
    }
    std::string expected;
    for (int i = 0; i < 7; ++i)
        expected += chars[i];
    expected += "...";
    // Characters 17 to 44. With the first seven and the three dots that makes 7 + 3 + 28 = 38, and
    // characters 7 to 16 are dropped.
    for (int i = 45 - 28; i < 45; ++i)
        expected += chars[i];
    EXPECT_EQ(shown, expected);
    // 38 two-byte characters fit a row of 38 as they are.
    std::string e38;
    for (int i = 0; i < 38; ++i)
        e38 += e;
    EXPECT_EQ(shorten(e38.c_str(), 38), e38.c_str());
    EXPECT_EQ(text_cells(shorten((e38 + e).c_str(), 38)), 38);
    // Bad bytes count one each, as they show.
    const std::string bad(45, '\xff');
    EXPECT_EQ(text_cells(shorten(bad.c_str(), 38)), 38);
}

TEST(FontDraw, CharacterIsTakenAsAnUnsignedByte)
{
    // A char holding 0xE9 arrives as -23 where char is signed, 233 where not.
    for (int ch : {-23, 233, 'A' + 256, -256 + 'A'}) {
        Canvas canvas(16, 16);
        char8x8(canvas.surface, 1, 1, ch, 0xFFFF);
        SCOPED_TRACE("ch " + std::to_string(ch));
        expect_drawn(canvas, {{1, 1, ch & 0xFF, 0xFFFF}});
    }
}

// ---------------------------------------------------------------- clipping

// Cells that cross the right or bottom edge: allowed to char8x8 in both
// programs (only negative positions are asserted there), shown clipped.
TEST(FontClip, CharCrossingTheRightOrBottomEdgeIsClipped)
{
    // On a 37x21 surface x 29 is the last that fits, its cell ending at column 36; 30 loses one
    // column, 36 keeps one, 37 shows nothing. Likewise y 13 fits, 20 keeps one row and 21 none.
    // {36, 20} leaves a single corner pixel. With INT_MAX, adding the cell size to the position
    // would overflow an int, so the clipping must not depend on that sum.
    const ClipCase cases[] = {{29, 2},  {30, 2},  {35, 2},  {36, 2},  {37, 2}, {500, 2},
                              {3, 13},  {3, 17},  {3, 20},  {3, 21},  {3, 900}, {33, 18},
                              {36, 20}, {INT_MAX, 3}, {4, INT_MAX}};
    for (const ClipCase &c : cases) {
        for (int ch : {12, int('_'), int('@'), int('W')}) {
            Canvas canvas(37, 21);
            char8x8(canvas.surface, c.x, c.y, ch, 0xFFFF);
            SCOPED_TRACE("at " + std::to_string(c.x) + "," + std::to_string(c.y) + " code " +
                         std::to_string(ch));
            // Given the unclipped position: the part of the cell that lies off the surface must
            // leave the guard margin as it was.
            expect_drawn(canvas, {{c.x, c.y, ch, 0xFFFF}});
        }
    }
}

}  // namespace
