// Input common to both programs: one command per frame, events held back
// while a picture loads, the held bytes, and SDL_QUIT.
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

TEST_F(Input, OnlyTheLastKeyOfAFrameCounts)
{
    push_key(key_for(viewer_keys, CMD_ZOOM_IN));
    push_key(SDLK_a);  // a key no mode acts on still replaces the first
    poll_input();
    EXPECT_EQ(pending_key, SDLK_a);
}

// Quitting, a step and going to the selector are acted on in their frame:
// what comes after them waits for the next one, loading or not.
TEST_F(Input, QuittingSteppingAndTheSelectorAreNeverReplacedByALaterKey)
{
    struct Case {
        Uint8 *screen;  // open while the keys come, or none for the viewer
        const KeyTable &table;
        Command command;
    } cases[] = {
        {nullptr, viewer_keys, CMD_QUIT},
        {nullptr, viewer_keys, CMD_NEXT},
        {nullptr, viewer_keys, CMD_PREV},
        {nullptr, viewer_keys, CMD_OPEN_SELECTOR},
        {&menu_open, menu_keys, CMD_QUIT},
        {&menu_open, menu_keys, CMD_MENU_TO_SELECTOR},
        {&browser_open, selector_keys, CMD_QUIT},
    };
    for (Uint8 busy : {0, 1}) {
        load_busy = busy;
        for (const Case &c : cases) {
            if (c.screen)
                *c.screen = 1;
            int key = key_for(c.table, c.command);
            push_key(key);
            push_key(SDLK_1);
            poll_input();
            EXPECT_EQ(pending_key, key) << "command " << c.command << (busy ? " while loading" : "");
            pending_key = 0;
            poll_input();  // the later key's frame (while loading it is dropped there)
            EXPECT_EQ(pending_key, busy && !c.screen ? 0 : SDLK_1) << "command " << c.command;
            pending_key = 0;
            if (c.screen)
                *c.screen = 0;
        }
    }
    load_busy = 0;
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

TEST_F(Input, EventsWhileLoadingAreDroppedOnePerFrame)
{
    push_key(SDLK_1);
    push_key(SDLK_2);
    push_key(SDLK_3);
    load_busy = 1;
    poll_input();
    EXPECT_EQ(pending_key, 0);
    poll_input();
    EXPECT_EQ(pending_key, 0);
    load_busy = 0;
    poll_input();
    EXPECT_EQ(pending_key, SDLK_3);  // what was still queued is handled normally
}

TEST_F(Input, QuittingSteppingAndOpeningAreTakenWhileLoading)
{
    load_busy = 1;
    for (Command c : {CMD_QUIT, CMD_NEXT, CMD_PREV, CMD_OPEN_SELECTOR, CMD_OPEN_MENU}) {
        int key = key_for(viewer_keys, c);
        push_key(SDLK_1);  // acts on the picture: still dropped
        push_key(key);
        poll_input();
        EXPECT_EQ(pending_key, 0) << "command " << c << " jumped the queue";
        poll_input();
        EXPECT_EQ(pending_key, key) << "command " << c << " was dropped";
        pending_key = 0;
    }
    // Inside the menu and the selector nothing is held back.
    for (Uint8 *open : {&menu_open, &browser_open}) {
        *open = 1;
        push_key(SDLK_1);
        poll_input();
        EXPECT_EQ(pending_key, SDLK_1);
        *open = 0;
        pending_key = 0;
    }
    load_busy = 0;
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
