// Input common to both programs: every press acted on, one a frame, a zoom
// or turn held back while a picture is replaced, key repeats, the held
// bytes, and SDL_QUIT.
#include <gtest/gtest.h>

#include "main/input.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/selector.h"
#include "support/display_fixtures.h"
#include "support/events.h"
#include "support/keys.h"

namespace {

class Input : public DisplayTest {};

}  // namespace

// Presses that come in one frame are each acted on, one a frame, in the
// order pressed, whatever the keys (one no mode acts on counts too), more
// of them than the queue holds included: the rest wait in SDL's queue.
TEST_F(Input, EveryPressIsTakenOneAFrameInOrder)
{
    const int pressed[] = {key_for(viewer_keys, CMD_ZOOM_IN), SDLK_a, key_for(viewer_keys, CMD_NEXT),
                           key_for(viewer_keys, CMD_QUIT), SDLK_1};
    for (int k : pressed) {
        push_key(k);
        push_key(k, SDL_KEYUP);
    }
    for (int k : pressed) {
        poll_input();
        EXPECT_EQ(pending_key, k);
        pending_key = 0;
    }
    poll_input();
    EXPECT_EQ(pending_key, 0);

    const int many = KEY_QUEUE_SIZE + 20;
    for (int i = 0; i < many; i++) {
        push_key(SDLK_a + i % 26);
        push_key(SDLK_a + i % 26, SDL_KEYUP);
    }
    for (int i = 0; i < many; i++) {
        poll_input();
        EXPECT_EQ(pending_key, SDLK_a + i % 26) << "press " << i;
        pending_key = 0;
    }
    poll_input();
    EXPECT_EQ(pending_key, 0);
}

// While a picture is being replaced a zoom or a turn waits for the new one,
// and what was pressed after it waits behind it; steps, quitting, the menu,
// the selector and keys no command uses are taken at once, and inside the
// menu and the selector nothing waits.
TEST_F(Input, ZoomAndTurnWaitForThePictureBeingReplaced)
{
    const struct {
        Command command;
        bool waits;
    } cases[] = {
        {CMD_ZOOM_IN, true}, {CMD_ZOOM_OUT, true}, {CMD_TURN_CW, true}, {CMD_TURN_CCW, true},
        {CMD_NEXT, false},   {CMD_PREV, false},    {CMD_QUIT, false},   {CMD_OPEN_MENU, false},
        {CMD_OPEN_SELECTOR, false}, {CMD_NONE, false},
    };
    for (Uint8 *open : {static_cast<Uint8 *>(nullptr), &menu_open, &browser_open}) {
        if (open)
            *open = 1;
        for (auto c : cases) {
            int key = c.command == CMD_NONE ? int(SDLK_1) : key_for(viewer_keys, c.command);
            bool waits = c.waits && !open;
            SCOPED_TRACE(testing::Message() << "command " << int(c.command) << " screen " << (open ? *open : 0));
            load_busy = 1;
            push_key(key);
            push_key(key, SDL_KEYUP);
            push_key(SDLK_2);
            for (int frame = 0; frame < 3; frame++) {
                poll_input();
                EXPECT_EQ(pending_key, waits ? 0 : frame == 0 ? key : frame == 1 ? int(SDLK_2) : 0);
                pending_key = 0;
            }
            load_busy = 0;
            poll_input();  // the picture is in: the keys held back, in order
            EXPECT_EQ(pending_key, waits ? key : 0);
            pending_key = 0;
            poll_input();
            EXPECT_EQ(pending_key, waits ? int(SDLK_2) : 0);
            pending_key = 0;
        }
        if (open)
            *open = 0;
    }
}

// SDL repeats a held key as more presses of it. A repeat while a press of
// the key still waits adds nothing, so a held key acts at most once a
// frame and stops as soon as it is let go; real presses always count.
TEST_F(Input, ARepeatAddsNothingWhileAPressOfTheKeyWaits)
{
    push_key(SDLK_DOWN);
    for (int i = 0; i < 5; i++)
        push_key(SDLK_DOWN);  // repeats: no release came between
    push_key(SDLK_a);
    poll_input();
    EXPECT_EQ(pending_key, SDLK_DOWN);
    poll_input();
    EXPECT_EQ(pending_key, SDLK_a);
    // Still held: the next repeat is taken, once.
    push_key(SDLK_DOWN);
    push_key(SDLK_DOWN);
    poll_input();
    EXPECT_EQ(pending_key, SDLK_DOWN);
    EXPECT_EQ(key_queue_count, 0);
    // Let go, then three quick presses: three.
    push_key(SDLK_DOWN, SDL_KEYUP);
    for (int i = 0; i < 3; i++) {
        push_key(SDLK_DOWN);
        push_key(SDLK_DOWN, SDL_KEYUP);
    }
    for (int i = 0; i < 3; i++) {
        pending_key = 0;
        poll_input();
        EXPECT_EQ(pending_key, SDLK_DOWN) << "press " << i;
    }
    pending_key = 0;
    poll_input();
    EXPECT_EQ(pending_key, 0);
}

TEST_F(Input, ReleasesAndOtherEventsLeaveTheCodeAlone)
{
    pending_key = 0;
    push_key(SDLK_RETURN, SDL_KEYUP);
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    SDL_PushEvent(&motion);
    poll_input();
    EXPECT_EQ(pending_key, 0);
}

TEST_F(Input, QuitEventIsTakenWhileLoading)
{
    load_busy = 1;
    SDL_Event e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_EXIT(poll_input(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Input, HeldBytesFollowTheArrowKeys)
{
    struct Case {
        int up, right, down, left;
        Uint8 want[5];
    } cases[] = {
        {1, 0, 0, 0, {1, 0, 0, 0, 0}},
        {0, 1, 1, 0, {0, 1, 1, 0, 0}},
        {0, 1, 0, 1, {0, 1, 0, 1, 1}},  // left and right together: the about combination
        {1, 1, 1, 1, {1, 1, 1, 1, 1}},
        {0, 0, 0, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        keys[SDLK_UP] = c.up;
        keys[SDLK_RIGHT] = c.right;
        keys[SDLK_DOWN] = c.down;
        keys[SDLK_LEFT] = c.left;
        poll_input();
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(held[i], c.want[i]) << "byte " << i << " for " << c.up << c.right << c.down << c.left;
    }
}

TEST_F(Input, HeldBytesAreSampledEvenWhileLoading)
{
    load_busy = 1;
    keys[SDLK_DOWN] = 1;
    poll_input();
    EXPECT_EQ(held[2], 1);
    load_busy = 0;
}

TEST_F(Input, QuitEventEndsTheProcessAtOnceWithStatusZero)
{
    SDL_Event e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_EXIT(poll_input(), ::testing::ExitedWithCode(0), "");
}
