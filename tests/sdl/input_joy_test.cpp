// glintbox-joy: the button codes and the polled buttons, with a joystick of
// our own in place of SDL's.
#include <cstring>

#include <gtest/gtest.h>

#include "main/constants.h"
#include "main/display.h"
#include "main/input.h"
#include "main/keymap.h"
#include "main/startup.h"
#include "profile/profile.h"
#include "support/events.h"
#include "support/fixtures.h"

// These replace SDL's joystick calls for the whole test program. Without
// fake_present they answer as SDL does on a machine with no joystick.
static bool fake_present = false;
static Uint8 fake_buttons[32];
static SDL_Joystick *const FAKE = reinterpret_cast<SDL_Joystick *>(&fake_buttons);
extern "C" {
int SDL_NumJoysticks(void) { return fake_present ? 1 : 0; }
const char *SDL_JoystickName(int) { return "fake pad"; }
SDL_Joystick *SDL_JoystickOpen(int i) { return fake_present && i == 0 ? FAKE : nullptr; }
Uint8 SDL_JoystickGetButton(SDL_Joystick *j, int b)
{
    return j == FAKE && b >= 0 && b < 32 ? fake_buttons[b] : 0;
}
}

namespace {

class JoyInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_present = true;
        memset(fake_buttons, 0, sizeof fake_buttons);
        start_dummy_display();
        ::testing::internal::CaptureStdout();
        input_init();
        console = ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override { SDL_Quit(); }

    void press_only(std::initializer_list<int> buttons)
    {
        memset(fake_buttons, 0, sizeof fake_buttons);
        for (int b : buttons)
            fake_buttons[b] = 1;
    }
    std::string console;
};

}  // namespace

TEST_F(JoyInput, NamesTheJoysticksItFinds)
{
    EXPECT_EQ(console, "found joystick: fake pad\n");
    EXPECT_EQ(joystick, FAKE);
}

TEST_F(JoyInput, ButtonsEightToFifteenSendCommandCodes)
{
    const int want[8] = {SDLK_RETURN, SDLK_BACKSLASH, SDLK_PAGEUP, SDLK_PAGEDOWN,
                         SDLK_DELETE, SDLK_INSERT, SDLK_END, SDLK_HOME};
    for (int b = 8; b <= 15; b++) {
        pending_key = 0;
        push_button(b);
        poll_input();
        EXPECT_EQ(pending_key, want[b - 8]) << "button " << b;
    }
    // A stick press sends its arrow (a diagonal's up or down), so that it
    // moves a list's cursor a row; the polled buttons send nothing.
    const struct {
        int button, code;
    } others[] = {{0, SDLK_UP}, {1, SDLK_UP}, {2, SDLK_LEFT}, {3, SDLK_DOWN}, {4, SDLK_DOWN},
                  {5, SDLK_DOWN}, {6, SDLK_RIGHT}, {7, SDLK_UP}, {16, 0}, {18, 0}, {19, 0}};
    for (auto o : others) {
        pending_key = 0;
        push_button(o.button);
        poll_input();
        EXPECT_EQ(pending_key, o.code) << "button " << o.button;
    }
}

// A stick held still repeats its arrow as a held key does: not before the
// repeat delay, then one at a time, taken a frame each. Each of its four
// ways, for the lists' cursors and the grid's.
TEST_F(JoyInput, AHeldStickRepeatsItsArrowAfterTheDelay)
{
    const struct {
        int button, arrow;
    } ways[] = {{4, SDLK_DOWN}, {2, SDLK_LEFT}, {6, SDLK_RIGHT}, {0, SDLK_UP}};
    for (const auto &w : ways) {
        SCOPED_TRACE(::testing::Message() << "button " << w.button);
        press_only({w.button});
        push_button(w.button);
        Uint32 pressed = SDL_GetTicks();
        poll_input();
        EXPECT_EQ(pending_key, w.arrow);
        int repeats = 0;
        Uint32 until = pressed + 5000;
        while (repeats < 3 && Sint32(SDL_GetTicks() - until) < 0) {
            pending_key = 0;
            poll_input();
            Uint32 polled = SDL_GetTicks();
            if (pending_key) {
                EXPECT_EQ(pending_key, w.arrow);
                EXPECT_GE(polled - pressed, KEY_REPEAT_DELAY_MS);
                repeats++;
            }
            EXPECT_EQ(key_queue_count, 0);  // repeats never pile up
            SDL_Delay(1);
        }
        EXPECT_EQ(repeats, 3);
        press_only({});
        pending_key = 0;
        poll_input();
        EXPECT_EQ(pending_key, 0);
    }
}

TEST_F(JoyInput, StickButtonsCountForTheirDirections)
{
    // Counter-clockwise from up; diagonals count for both their directions.
    const Uint8 want[8][4] = {
        {1, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1},
        {0, 0, 1, 0}, {0, 1, 1, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
    };
    for (int b = 0; b < 8; b++) {
        press_only({b});
        poll_input();
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(held[i], want[b][i]) << "button " << b << " byte " << i;
        EXPECT_EQ(held[4], 0);
    }
}

TEST_F(JoyInput, AboutComesFromButtonEighteenOrBothArrowKeys)
{
    press_only({18});
    poll_input();
    EXPECT_EQ(held[4], 1);

    press_only({2, 6});  // the stick's left and right add only to their own bytes
    poll_input();
    EXPECT_EQ(held[1], 1);
    EXPECT_EQ(held[3], 1);
    EXPECT_EQ(held[4], 0);

    press_only({});
    keys[SDLK_LEFT] = keys[SDLK_RIGHT] = 1;
    poll_input();
    EXPECT_EQ(held[4], 1);
    keys[SDLK_LEFT] = keys[SDLK_RIGHT] = 0;
}

TEST_F(JoyInput, EightAndNineTogetherQuitAndStillSendTheirCode)
{
    press_only({8});
    poll_input();
    EXPECT_EQ(quit, 0);

    press_only({8, 9});
    push_button(8);
    push_button(9);
    poll_input();
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(pending_key, SDLK_RETURN);  // the first of the two, routed this frame
}

TEST_F(JoyInput, AStepButtonIsNeverReplacedByALaterOne)
{
    push_button(11);  // next
    push_button(14);  // zoom out
    poll_input();
    EXPECT_EQ(pending_key, SDLK_PAGEDOWN);
    poll_input();
    EXPECT_EQ(pending_key, SDLK_END);
}

// Any button can be given a command, pressed or held, and a command given
// buttons loses its default ones, the buttons polled together for quit and
// button 18 for about among them.
TEST_F(JoyInput, TheKeyMapGivesButtonsTheirCommands)
{
    const char text[] = "next button 20\npan-up button 21 button 0\nzoom-in button 11\n"
                        "quit button 3\nabout button 16\nmenu button 2\n";
    read_key_map(text, sizeof text - 1, "glintbox.keys");
    struct Press {
        int button, code;
        Command viewer;
    } presses[] = {
        {20, BUTTON_KEY + 20, CMD_NEXT},
        {19, 0, CMD_NONE},
        {11, BUTTON_KEY + 11, CMD_ZOOM_IN},
        {3, BUTTON_KEY + 3, CMD_QUIT},
        {2, BUTTON_KEY + 2, CMD_OPEN_MENU},
        {4, SDLK_DOWN, CMD_NONE},
        {15, SDLK_HOME, CMD_NONE},         // zoom-in's default
    };
    for (const Press &p : presses) {
        pending_key = 0;
        push_button(p.button);
        poll_input();
        EXPECT_EQ(pending_key, p.code) << "button " << p.button;
        EXPECT_EQ(mapped_command(MAP_VIEWER, pending_key), p.viewer) << "button " << p.button;
    }
    // Where the file gives a button nothing, it is the key it sends by
    // default; that key is not given the button's command.
    EXPECT_EQ(mapped_command(MAP_SELECTOR, BUTTON_KEY + 11), CMD_PAGE_DOWN);
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_PAGEDOWN), CMD_NONE);  // next's default, next moved
    EXPECT_EQ(mapped_command(MAP_SELECTOR, BUTTON_KEY + 2), CMD_FLIP_MENU);
    EXPECT_EQ(mapped_command(MAP_MENU, BUTTON_KEY + 2), CMD_NONE);
    struct Hold {
        std::initializer_list<int> buttons;
        Uint8 up, right, about, quits;
    } holds[] = {
        {{21}, 1, 0, 0, 0}, {{0}, 1, 0, 0, 0}, {{7}, 0, 1, 0, 0},
        {{18}, 0, 0, 0, 0}, {{16}, 0, 0, 1, 0}, {{8, 9}, 0, 0, 0, 0},
    };
    for (const Hold &h : holds) {
        press_only(h.buttons);
        poll_input();
        EXPECT_EQ(held[HELD_UP], h.up) << "hold " << &h - holds;
        EXPECT_EQ(held[HELD_RIGHT], h.right) << "hold " << &h - holds;
        EXPECT_EQ(held[HELD_ABOUT], h.about) << "hold " << &h - holds;
        EXPECT_EQ(quit, h.quits) << "hold " << &h - holds;
    }
}

TEST(JoyNoStick, WithoutAJoystickOnlyTheKeyboardDrivesHeld)
{
    fake_present = false;
    memset(fake_buttons, 1, sizeof fake_buttons);  // would count if it were read
    start_dummy_display();
    ::testing::internal::CaptureStdout();
    input_init();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(joystick, nullptr);
    poll_input();
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(held[i], 0);
    EXPECT_EQ(quit, 0);
    SDL_Quit();
}
