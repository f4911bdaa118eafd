// glintbox-keys: every row of its key tables, and keys bound to nothing. The
// one place the tests state the bindings: the others look keys up by command
// (support/keys.h).
#include <gtest/gtest.h>

#include "profile/profile.h"

// Puts each listed key through command_for with one of the three tables and compares the result. A
// key's meaning depends on the table: SDLK_PAGEUP zooms in for the viewer, closes the menu and
// moves the selector's cursor to the top. Several keys may share a command, as SDLK_RETURN and
// SDLK_PERIOD both give CMD_NEXT. The closing checks fix the profile's root and its joystick flag.
TEST(KeysProfile, KeyTables)
{
    struct Case {
        // A reference, so a row names the linked table itself and the lookup runs on that table,
        // not on a copy.
        const KeyTable &table;
        int key;
        Command want;
    } cases[] = {
        {viewer_keys, SDLK_SPACE, CMD_OPEN_MENU},      {viewer_keys, SDLK_TAB, CMD_OPEN_SELECTOR},
        {viewer_keys, SDLK_ESCAPE, CMD_QUIT},          {viewer_keys, SDLK_END, CMD_TURN_CW},
        {viewer_keys, SDLK_HOME, CMD_TURN_CCW},        {viewer_keys, SDLK_PAGEUP, CMD_ZOOM_IN},
        {viewer_keys, SDLK_PAGEDOWN, CMD_ZOOM_OUT},    {viewer_keys, SDLK_COMMA, CMD_PREV},
        {viewer_keys, SDLK_RETURN, CMD_NEXT},          {viewer_keys, SDLK_PERIOD, CMD_NEXT},
        {viewer_keys, SDLK_BACKSLASH, CMD_NONE},       {viewer_keys, SDLK_DELETE, CMD_NONE},
        {menu_keys, SDLK_RETURN, CMD_ACTIVATE},        {menu_keys, SDLK_HOME, CMD_ACTIVATE},
        {menu_keys, SDLK_END, CMD_ACTIVATE},           {menu_keys, SDLK_SPACE, CMD_CLOSE_MENU},
        {menu_keys, SDLK_PAGEUP, CMD_CLOSE_MENU},      {menu_keys, SDLK_PAGEDOWN, CMD_CLOSE_MENU},
        {menu_keys, SDLK_TAB, CMD_MENU_TO_SELECTOR},   {menu_keys, SDLK_ESCAPE, CMD_QUIT},
        {menu_keys, SDLK_COMMA, CMD_NONE},
        {selector_keys, SDLK_RETURN, CMD_PICK},        {selector_keys, SDLK_HOME, CMD_PICK},
        {selector_keys, SDLK_END, CMD_PICK},           {selector_keys, SDLK_TAB, CMD_CLOSE_SELECTOR},
        {selector_keys, SDLK_PAGEDOWN, CMD_CLOSE_SELECTOR}, {selector_keys, SDLK_SPACE, CMD_FLIP_MENU},
        {selector_keys, SDLK_PAGEUP, CMD_CURSOR_TOP},  {selector_keys, SDLK_COMMA, CMD_PAGE_UP},
        {selector_keys, SDLK_PERIOD, CMD_PAGE_DOWN},   {selector_keys, SDLK_ESCAPE, CMD_QUIT},
        {selector_keys, SDLK_INSERT, CMD_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(command_for(c.table, c.key), c.want) << "key " << c.key;
    // Compares the characters, not the pointers; the slash at the end is part of the expected
    // value.
    EXPECT_STREQ(default_root, "/mnt/sd0/");
    EXPECT_FALSE(joystick_profile);
}
