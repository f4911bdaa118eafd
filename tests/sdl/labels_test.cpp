// The labels over the picture: where they sit, when they are due, how long a
// timed one lasts, the texts for each loader state, long and hostile file
// names, and the about banner. Drawings are compared with the font's own
// routines drawing what is expected on a reference surface.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/selector.h"
#include "main/view.h"
#include "main/zoom.h"
#include "support/display_fixtures.h"
#include "support/surfaces.h"

namespace {

constexpr Uint16 BACKGROUND = 0x4208;  // grey, so the black outline shows

struct Drawn {
    int x, y;
    std::string text;
};

// Every name in the list is its own small buffer, as the listing keeps them.
void set_entry(int i, const std::string &name)
{
    free(file_list[i]);
    file_list[i] = strdup(name.c_str());
}

class Labels : public DisplayTest {
protected:
    SDL_Surface *reference = nullptr;
    SDL_Surface *picture = nullptr;

    void SetUp() override
    {
        DisplayTest::SetUp();
        reference = rgb565_surface(320, 240);
        ASSERT_NE(reference, nullptr);
        picture = rgb565_surface(64, 48);
        // Twelve picture files after "../" and one directory.
        set_entry(1, "sub/");
        file_min = 2;
        file_max = 14;
        for (int i = file_min; i < file_max; i++)
            set_entry(i, "p" + std::to_string(i) + ".jpg");
    }
    void TearDown() override
    {
        image = nullptr;
        SDL_FreeSurface(picture);
        SDL_FreeSurface(reference);
        DisplayTest::TearDown();
    }

    // The loader has installed entry `index`; decoded says whether it decoded.
    void installed(int index, bool decoded)
    {
        file_index = index;
        image = decoded ? picture : nullptr;
        image_ready = 1;
        load_busy = 0;
        label_new_image();
    }

    void replacement_begun()
    {
        image_ready = 0;
        load_busy = 1;
        label_new_image();
    }

    void redraw_labels()
    {
        SDL_FillRect(screen, nullptr, BACKGROUND);
        draw_labels();
    }

    // The screen holds exactly these outlined texts over the background.
    void expect_drawn(const std::vector<Drawn> &want)
    {
        SDL_FillRect(reference, nullptr, BACKGROUND);
        for (const Drawn &d : want)
            text8x8_outline(reference, d.x, d.y, d.text.c_str(), 0xFFFF, 0);
        if (!want.empty()) {
            ASSERT_GT(pixels_not(reference, BACKGROUND), 0) << "the font draws nothing yet";
        }
        EXPECT_EQ(differing_pixels(screen, reference), 0);
    }

    // Lets a running timed display of label i end, as if its second had passed.
    void let_timer_pass(int i)
    {
        while (SDL_GetTicks() < 2)
            SDL_Delay(1);
        if (label_expiry[i])
            label_expiry[i] = 1;
        expire_labels();
    }
};

int right_x(const std::string &text) { return 320 - 8 * int(text.size()) - 2; }

}  // namespace

TEST_F(Labels, NameAndPositionShowAtTopRightForOneSecondFromTheFirstRedraw)
{
    set_entry(4, "a.jpg");
    installed(4, true);
    EXPECT_STREQ(label_text[NAME_LABEL], "a.jpg 3/12");
    EXPECT_EQ(label_expiry[NAME_LABEL], 0u);  // the second has not started yet

    Uint32 before = SDL_GetTicks();
    redraw_labels();
    Uint32 after = SDL_GetTicks();
    expect_drawn({{238, 2, "a.jpg 3/12"}});
    EXPECT_GE(label_expiry[NAME_LABEL], before + 1000);
    EXPECT_LE(label_expiry[NAME_LABEL], after + 1000);

    // Within the second it stays, and a later redraw does not extend it.
    Uint32 expiry = label_expiry[NAME_LABEL];
    needs_redraw = 0;
    apply_change(expire_labels());
    EXPECT_EQ(needs_redraw, 0);
    SDL_Delay(20);  // time passing is the point: the expiry must not move
    redraw_labels();
    expect_drawn({{238, 2, "a.jpg 3/12"}});
    EXPECT_EQ(label_expiry[NAME_LABEL], expiry);

    // Still there near the end of the second (unless this machine overslept).
    while (SDL_GetTicks() < expiry - 30)
        SDL_Delay(5);
    apply_change(expire_labels());
    if (SDL_GetTicks() <= expiry) {
        EXPECT_EQ(needs_redraw, 0);
        EXPECT_NE(label_flags[NAME_LABEL] & LABEL_TIMED, 0u);
    }

    while (SDL_GetTicks() <= expiry)
        SDL_Delay(10);
    apply_change(expire_labels());
    EXPECT_EQ(needs_redraw, 1);
    EXPECT_EQ(label_flags[NAME_LABEL] & LABEL_TIMED, 0u);
    EXPECT_EQ(label_expiry[NAME_LABEL], 0u);
    redraw_labels();
    expect_drawn({});
}

TEST_F(Labels, PositionsOfTheThreeLabels)
{
    snprintf(label_text[NAME_LABEL], LABEL_TEXT_SIZE, "top right");
    snprintf(label_text[STATUS_LABEL], LABEL_TEXT_SIZE, "bottom left");
    snprintf(label_text[ZOOM_LABEL], LABEL_TEXT_SIZE, "640x480 100%%");
    for (Uint32 &f : label_flags)
        f = LABEL_ALWAYS;
    redraw_labels();
    expect_drawn({{right_x("top right"), 2, "top right"},
                  {2, 230, "bottom left"},
                  {right_x("640x480 100%"), 230, "640x480 100%"}});
}

TEST_F(Labels, LongTextIsDrawnAsItsFirstSevenAndLastTwentyNineCharacters)
{
    const char *text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";  // 45 characters
    ASSERT_EQ(strlen(text), 45u);
    snprintf(label_text[NAME_LABEL], LABEL_TEXT_SIZE, "%s", text);
    label_flags[NAME_LABEL] = LABEL_ALWAYS;
    redraw_labels();
    expect_drawn({{6, 2, "ABCDEFG...QRSTUVWXYZabcdefghijklmnopqrs"}});
}

TEST_F(Labels, DueByFlagsMenuAndRunningTimer)
{
    struct Case {
        int label;
        Uint32 flags;
        bool running;  // a timed display has started and not ended
        Uint8 menu;
        bool drawn;
    } cases[] = {
        {NAME_LABEL, LABEL_IN_MENU, false, 0, false},
        {NAME_LABEL, LABEL_IN_MENU, false, 1, true},
        {NAME_LABEL, LABEL_IN_MENU | LABEL_TIMED, false, 0, true},
        {STATUS_LABEL, 0, false, 1, false},
        {STATUS_LABEL, LABEL_ALWAYS, false, 0, true},
        {STATUS_LABEL, LABEL_TIMED, false, 0, true},
        {ZOOM_LABEL, LABEL_IN_MENU, false, 1, true},
        {ZOOM_LABEL, 0, true, 0, true},
        {ZOOM_LABEL, 0, false, 0, false},
    };
    const char *texts[3] = {"name 1/2", "status", "9x9 10%"};
    const Drawn places[3] = {{right_x(texts[0]), 2, texts[0]},
                             {2, 230, texts[1]},
                             {right_x(texts[2]), 230, texts[2]}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "label " << c.label << " flags " << c.flags
                                          << " menu " << int(c.menu));
        for (int i = 0; i < 3; i++) {
            snprintf(label_text[i], LABEL_TEXT_SIZE, "%s", texts[i]);
            label_flags[i] = 0;
            label_expiry[i] = 0;
        }
        label_flags[c.label] = c.flags;
        label_expiry[c.label] = c.running ? SDL_GetTicks() + 5000 : 0;
        menu_open = c.menu;
        redraw_labels();
        std::vector<Drawn> want;
        if (c.drawn)
            want.push_back(places[c.label]);
        expect_drawn(want);
    }
}

TEST_F(Labels, WithTheMenuOpenNameAndZoomShowInEveryRedrawStatusOnlyWhenFlagged)
{
    // Start-up flags, nothing timed running.
    installed(4, true);
    label_flags[NAME_LABEL] &= ~LABEL_TIMED;
    label_expiry[NAME_LABEL] = 0;
    snprintf(label_text[STATUS_LABEL], LABEL_TEXT_SIZE, "Loading...");
    snprintf(label_text[ZOOM_LABEL], LABEL_TEXT_SIZE, "64x48 100%%");
    const Drawn name = {right_x("p4.jpg 3/12"), 2, "p4.jpg 3/12"};
    const Drawn zoom_text = {right_x("64x48 100%"), 230, "64x48 100%"};

    menu_open = 1;
    for (int frame = 0; frame < 3; frame++) {
        redraw_labels();
        expect_drawn({name, zoom_text});
    }
    label_flags[STATUS_LABEL] |= LABEL_ALWAYS;
    redraw_labels();
    expect_drawn({name, {2, 230, "Loading..."}, zoom_text});

    menu_open = 0;
    label_flags[STATUS_LABEL] = 0;
    redraw_labels();
    expect_drawn({});
}

TEST_F(Labels, StatesThroughAReplacementAFailedDecodeAndTheNextPicture)
{
    installed(4, true);
    snprintf(label_text[ZOOM_LABEL], LABEL_TEXT_SIZE, "64x48 100%%");
    redraw_labels();
    let_timer_pass(NAME_LABEL);

    // Replacement begun: the old name stays, not permanent; "Loading..." stays.
    replacement_begun();
    EXPECT_STREQ(label_text[NAME_LABEL], "p4.jpg 3/12");
    EXPECT_EQ(label_flags[NAME_LABEL] & LABEL_ALWAYS, 0u);
    EXPECT_STREQ(label_text[STATUS_LABEL], "Loading...");
    EXPECT_EQ(label_flags[STATUS_LABEL], LABEL_ALWAYS);
    for (int frame = 0; frame < 3; frame++) {
        redraw_labels();
        expire_labels();
        expect_drawn({{2, 230, "Loading..."}});
    }

    // The next file cannot be decoded: name and "Nothing to display!" stay
    // once the name's second has passed, and the zoom label is empty.
    installed(5, false);
    EXPECT_STREQ(label_text[NAME_LABEL], "p5.jpg 4/12");
    EXPECT_EQ(label_flags[NAME_LABEL], LABEL_IN_MENU | LABEL_TIMED | LABEL_ALWAYS);
    EXPECT_STREQ(label_text[STATUS_LABEL], "Nothing to display!");
    EXPECT_EQ(label_flags[STATUS_LABEL], LABEL_ALWAYS);
    EXPECT_STREQ(label_text[ZOOM_LABEL], "");
    redraw_labels();
    let_timer_pass(NAME_LABEL);
    EXPECT_EQ(label_flags[NAME_LABEL], LABEL_IN_MENU | LABEL_ALWAYS);
    const Drawn failed_name = {right_x("p5.jpg 4/12"), 2, "p5.jpg 4/12"};
    for (Uint8 menu : {0, 1}) {
        menu_open = menu;
        redraw_labels();
        expect_drawn({failed_name, {2, 230, "Nothing to display!"}});
    }
    menu_open = 0;

    // Another picture installed: both permanent displays end.
    installed(6, true);
    EXPECT_STREQ(label_text[NAME_LABEL], "p6.jpg 5/12");
    EXPECT_EQ(label_flags[NAME_LABEL], LABEL_IN_MENU | LABEL_TIMED);
    EXPECT_EQ(label_flags[STATUS_LABEL], 0u);
    redraw_labels();
    expect_drawn({{right_x("p6.jpg 5/12"), 2, "p6.jpg 5/12"}});
    let_timer_pass(NAME_LABEL);
    redraw_labels();
    expect_drawn({});
}

TEST_F(Labels, ReplacementBegunWhileTheOldPictureStillShows)
{
    // The loader marks a replacement before it clears image: the name label's
    // permanent display ends and nothing else changes but the status.
    installed(5, false);
    replacement_begun();
    EXPECT_EQ(label_flags[NAME_LABEL] & LABEL_ALWAYS, 0u);
    EXPECT_STREQ(label_text[NAME_LABEL], "p5.jpg 4/12");
    EXPECT_STREQ(label_text[STATUS_LABEL], "Loading...");
}

TEST_F(Labels, LongNamesKeepTheirStartAndTheirPositionWithinTheBuffer)
{
    struct Case {
        size_t name_len;
        int index;  // list entry; the list has 12 or 998 picture files
        int files;
    } cases[] = {
        {39, 4, 12}, {40, 4, 12}, {44, 4, 12}, {45, 4, 12}, {255, 4, 12}, {45, 999, 998}, {255, 999, 998},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name_len << "-byte name, entry " << c.index);
        std::string name;
        for (size_t i = 0; name.size() + 4 < c.name_len; i++)
            name += char('a' + i % 26);
        name += ".jpg";
        ASSERT_EQ(name.size(), c.name_len);
        file_max = file_min + c.files;
        set_entry(c.index, name);
        memset(label_text[STATUS_LABEL], '#', LABEL_TEXT_SIZE);  // would catch an overrun

        installed(c.index, true);

        std::string full = name + " " + std::to_string(c.index - file_min + 1) + "/" + std::to_string(c.files);
        std::string label = label_text[NAME_LABEL];
        EXPECT_LE(label.size(), size_t(LABEL_TEXT_SIZE - 1));
        if (full.size() < LABEL_TEXT_SIZE) {
            EXPECT_EQ(label, full);
        } else {
            EXPECT_EQ(label, full.substr(0, 7) + "..." + full.substr(full.size() - (LABEL_TEXT_SIZE - 11)));
        }
        // On screen it reads as the whole text would: its start, and its end with the position.
        std::string shown = full.size() <= 39 ? full : full.substr(0, 7) + "..." + full.substr(full.size() - 29);
        EXPECT_EQ(std::string(shorten(label_text[NAME_LABEL], 39)), shown);
        for (int i = 0; i < LABEL_TEXT_SIZE; i++)
            ASSERT_EQ(label_text[STATUS_LABEL][i], '#');
    }
}

TEST_F(Labels, ALongNameInUtf8IsCutBetweenCharacters)
{
    // Two-, three- and four-byte characters, more than the label holds.
    for (const char *ch : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
        std::string name;
        for (int i = 0; i < 100; i++)
            name += i % 5 ? std::string(ch) : std::string(1, char('a' + i % 26));
        name += ".jpg";
        std::vector<size_t> starts;   // where each character of the name begins
        for (const char *p = name.c_str(); *p; p = text_cell(p).next)
            starts.push_back(size_t(p - name.c_str()));
        set_entry(4, name);
        installed(4, true);
        const std::string label = label_text[NAME_LABEL];
        SCOPED_TRACE(label);
        ASSERT_GT(name.size() + 5, size_t(LABEL_TEXT_SIZE - 1)) << "the name must be cut";
        ASSERT_LT(label.size(), size_t(LABEL_TEXT_SIZE));
        // Its first 7 characters, "...", an end of the name from a character's
        // start, and the position.
        const std::string head = name.substr(0, starts[7]) + "...", tail = " 3/12";
        ASSERT_EQ(label.substr(0, head.size()), head);
        ASSERT_EQ(label.substr(label.size() - tail.size()), tail);
        const std::string end = label.substr(head.size(), label.size() - head.size() - tail.size());
        EXPECT_EQ(name.substr(name.size() - end.size()), end);
        EXPECT_NE(std::find(starts.begin(), starts.end(), name.size() - end.size()), starts.end());
        EXPECT_EQ(text_cells(shorten(label.c_str(), 39)), 39);
    }
}

TEST_F(Labels, PercentSignsInNamesAreOnlyText)
{
    for (const char *name : {"%s%n%s.jpg", "%n%n%n%n.png", "100%.gif", "%d%x%p%%.bmp"}) {
        set_entry(4, name);
        installed(4, true);
        EXPECT_EQ(std::string(label_text[NAME_LABEL]), std::string(name) + " 3/12");
    }
    // Long enough to be cut, too.
    std::string long_name = "%s%n" + std::string(LABEL_TEXT_SIZE, '%') + "%n%s.jpg";
    set_entry(4, long_name);
    installed(4, true);
    std::string full = long_name + " 3/12";
    EXPECT_EQ(std::string(label_text[NAME_LABEL]),
              full.substr(0, 7) + "..." + full.substr(full.size() - (LABEL_TEXT_SIZE - 11)));
}

TEST_F(Labels, ZoomLabelArmedAgainWhileShowingRestartsItsSecond)
{
    image = picture;  // installed; the name label is left out of this
    image_ready = 1;
    fit_new_image();  // 64x48 fitted into 320x240: 400%
    ASSERT_NE(label_flags[ZOOM_LABEL] & LABEL_TIMED, 0u) << "set_zoom does not arm the zoom label yet";
    redraw_labels();
    Uint32 first = label_expiry[ZOOM_LABEL];
    ASSERT_NE(first, 0u);

    SDL_Delay(300);  // time passing is the point: the second starts again later
    zoom_by(ZOOM_OUT_STEP);
    EXPECT_EQ(label_expiry[ZOOM_LABEL], 0u);
    redraw_labels();
    Uint32 second = label_expiry[ZOOM_LABEL];
    EXPECT_GE(second, first + 300);

    // Past the first deadline the label is still there (unless this
    // machine overslept the second one too).
    while (SDL_GetTicks() <= first)
        SDL_Delay(10);
    needs_redraw = 0;
    apply_change(expire_labels());
    if (SDL_GetTicks() <= second) {
        EXPECT_EQ(needs_redraw, 0);
        EXPECT_NE(label_flags[ZOOM_LABEL] & LABEL_TIMED, 0u);
        redraw_labels();
        std::string text = label_text[ZOOM_LABEL];
        expect_drawn({{right_x(text), 230, text}});
    }

    while (SDL_GetTicks() <= second)
        SDL_Delay(10);
    apply_change(expire_labels());
    EXPECT_EQ(needs_redraw, 1);
    EXPECT_EQ(label_flags[ZOOM_LABEL] & LABEL_TIMED, 0u);
}

// --- about banner ---

namespace {

constexpr Uint16 CYCLE[3] = {0x001A, 0x0340, 0xD000};

// The banner as the user reads it: the version at the left, the credit line
// forwards from x = 172, the character at x = 172 + 8j stored at 17 - j.
void draw_expected_banner(SDL_Surface *s, Uint32 phase)
{
    text8x8_outline(s, 4, 230, "Glintbox v0.10", 0xFFFF, 0);
    const char *line = "made for handhelds";
    for (int j = 0; j < 18; j++) {
        int x = 172 + 8 * j;
        for (int d : {-1, 1}) {
            char8x8(s, x + d, 230, line[j], 0xFFFF);
            char8x8(s, x, 230 + d, line[j], 0xFFFF);
        }
    }
    for (int j = 0; j < 18; j++)
        char8x8(s, 172 + 8 * j, 230, line[j], CYCLE[(17 - j + phase) % 3]);
}

// The colour of the credit character stored at i, read at a pixel its
// neighbours' outlines cannot reach; -1 for a blank glyph.
int credit_colour(SDL_Surface *s, int i)
{
    const Uint8 *g = font8x8[static_cast<unsigned char>(credit_text[i])];
    for (int r = 0; r < 8; r++)
        for (int k = 1; k < 7; k++)
            if (g[r] & (0x80 >> k))
                return pixel_at(s, 320 - 8 * i - 12 + k, 230 + r);
    return -1;
}

}  // namespace

TEST_F(Labels, BannerShowsVersionAndCreditLineAndStretchesTheFrame)
{
    ASSERT_EQ(strlen(credit_text), 18u);
    SDL_FillRect(screen, nullptr, BACKGROUND);
    next_frame = 5000;
    needs_redraw = 0;
    apply_change(draw_about_banner());
    EXPECT_EQ(banner_phase, 1u);
    EXPECT_EQ(next_frame, 5100u);
    EXPECT_EQ(needs_redraw, 1);

    SDL_FillRect(reference, nullptr, BACKGROUND);
    draw_expected_banner(reference, 1);
    ASSERT_GT(pixels_not(reference, BACKGROUND), 0) << "the font draws nothing yet";
    EXPECT_EQ(differing_pixels(screen, reference), 0);
}

TEST_F(Labels, BannerColoursStepOneCharacterPerFrame)
{
    std::vector<std::vector<int>> frames;
    for (int f = 0; f < 4; f++) {
        SDL_FillRect(screen, nullptr, BACKGROUND);
        draw_about_banner();
        std::vector<int> colours;
        for (int i = 0; i < 18; i++)
            colours.push_back(credit_colour(screen, i));
        frames.push_back(colours);
    }
    for (int f = 1; f < 4; f++) {
        for (int i = 0; i < 18; i++) {
            SCOPED_TRACE(::testing::Message() << "frame " << f << " position " << i);
            if (frames[f][i] < 0)
                continue;  // a space
            EXPECT_EQ(frames[f][i], CYCLE[(i + f + 1) % 3]);
            // Each character steps blue, green, red.
            EXPECT_EQ(frames[f][i], CYCLE[(std::find(CYCLE, CYCLE + 3, frames[f - 1][i]) - CYCLE + 1) % 3]);
            if (i > 0 && frames[f - 1][i] >= 0 && frames[f][i - 1] >= 0) {
                EXPECT_EQ(frames[f][i - 1], frames[f - 1][i]) << "the pattern moves right";
            }
        }
    }
}

TEST_F(Labels, BannerPhaseWrapsWithoutBreakingTheCycle)
{
    banner_phase = 0xFFFFFFFFu;  // the next frame wraps to 0
    SDL_FillRect(screen, nullptr, BACKGROUND);
    draw_about_banner();
    EXPECT_EQ(banner_phase, 0u);
    SDL_FillRect(reference, nullptr, BACKGROUND);
    draw_expected_banner(reference, 0);
    EXPECT_EQ(differing_pixels(screen, reference), 0);
}

TEST_F(Labels, FrameDrawsTheBannerOverTheStatusLabel)
{
    file_index = file_min;  // the current picture, which failed to decode
    snprintf(label_text[STATUS_LABEL], LABEL_TEXT_SIZE, "Nothing to display!");
    label_flags[STATUS_LABEL] = LABEL_ALWAYS;
    held[4] = 1;
    draw_frame();  // no picture: black, the labels, then the banner
    SDL_FillRect(reference, nullptr, 0);
    text8x8_outline(reference, 2, 230, "Nothing to display!", 0xFFFF, 0);
    draw_expected_banner(reference, 1);
    EXPECT_EQ(differing_pixels(screen, reference), 0);
    // The version text is whole where the two overlap.
    SDL_FillRect(reference, nullptr, 0);
    text8x8_outline(reference, 4, 230, "Glintbox v0.10", 0xFFFF, 0);
    for (int y = 229; y < 240; y++)
        for (int x = 3; x < 4 + 8 * 14 + 1; x++)
            if (pixel_at(reference, x, y) == 0xFFFF) {
                ASSERT_EQ(pixel_at(screen, x, y), 0xFFFF) << x << "," << y;
            }
}

TEST_F(Labels, AFailureSaysWhyOnALineUnderNothingToDisplay)
{
    struct Case {
        Uint8 fault;
        Uint64 takes;
        const char *reason;
    } cases[] = {
        {FAULT_NOT_A_PICTURE, 0, "Not a picture"},
        {FAULT_DAMAGED, 0, "Damaged picture"},
        {FAULT_TOO_BIG, (size_t(97) << 20) + 1, "Too big for the memory (needs 98 MB)"},  // rounded up
        {FAULT_TOO_BIG, size_t(97) << 20, "Too big for the memory (needs 97 MB)"},
        {FAULT_TOO_BIG, 1, "Too big for the memory (needs 1 MB)"},
        {FAULT_TOO_BIG, Uint64(8193) << 20, "Too big for the memory (needs 8193 MB)"},  // past 32 bits
        {FAULT_TOO_BIG, 0, "Too big for the memory"},  // how much is not known
        {FAULT_TOO_SLOW, 0, "Took too long"},
        {FAULT_UNREADABLE, 0, "Cannot read this file"},
        {FAULT_NOT_SUPPORTED, 0, "Not supported"},  // a camera raw without a preview
        {FAULT_NO_SHARED_MEMORY, 0, "No shared memory for pictures"},
        {FAULT_NONE, 0, ""},  // the viewer's own trouble: nothing to say about the file
    };
    const Drawn failed_name = {right_x("p5.jpg 4/12"), 2, "p5.jpg 4/12"};
    for (const Case &c : cases) {
        image_fault = c.fault;
        image_takes = c.takes;
        installed(5, false);
        EXPECT_STREQ(status_reason, c.reason);
        redraw_labels();
        let_timer_pass(NAME_LABEL);
        for (Uint8 menu : {0, 1}) {
            menu_open = menu;
            redraw_labels();
            if (*c.reason)
                expect_drawn({failed_name, {2, 220, "Nothing to display!"}, {2, 230, c.reason}});
            else
                expect_drawn({failed_name, {2, 230, "Nothing to display!"}});
        }
        menu_open = 0;
        // The next replacement says only that it loads.
        replacement_begun();
        redraw_labels();
        expect_drawn({{2, 230, "Loading..."}});
    }
}

TEST_F(Labels, APictureCutShortSaysSoForAsLongAsItShows)
{
    image_fault = FAULT_INCOMPLETE;
    installed(4, true);
    EXPECT_STREQ(label_text[STATUS_LABEL], "Picture incomplete");
    EXPECT_STREQ(status_reason, "");
    redraw_labels();
    let_timer_pass(NAME_LABEL);
    for (int frame = 0; frame < 3; frame++) {
        redraw_labels();
        expire_labels();
        expect_drawn({{2, 230, "Picture incomplete"}});
    }
    replacement_begun();
    redraw_labels();
    expect_drawn({{2, 230, "Loading..."}});
    image_fault = FAULT_NONE;
    installed(5, true);
    redraw_labels();
    let_timer_pass(NAME_LABEL);
    redraw_labels();
    expect_drawn({});
}
