// glintbox-joy: every row of its key tables, and keys bound to nothing. The
// one place the tests state the bindings: the others look keys up by command
// (support/keys.h).
#include <gtest/gtest.h>

#include "profile/profile.h"

// Looks up each listed key through command_for in the viewer, menu or selector table and compares
// the command it gives. The tables are separate, so one key can have three meanings: SDLK_RETURN
// gives CMD_OPEN_MENU, CMD_CLOSE_MENU and CMD_FLIP_MENU. Rows that want CMD_NONE show what an
// unbound key yields. The last checks pin default_root and joystick_profile, so the test passes
// only in a program linked with this profile's definitions.
TEST(JoyProfile, KeyTables)
{
    struct Case {
        const KeyTable &table;
        int key;
        Command want;
    } cases[] = {
        {viewer_keys, SDLK_RETURN, CMD_OPEN_MENU},     {viewer_keys, SDLK_BACKSLASH, CMD_OPEN_SELECTOR},
        {viewer_keys, SDLK_ESCAPE, CMD_QUIT},          {viewer_keys, SDLK_INSERT, CMD_TURN_CW},
        {viewer_keys, SDLK_DELETE, CMD_TURN_CCW},      {viewer_keys, SDLK_HOME, CMD_ZOOM_IN},
        {viewer_keys, SDLK_END, CMD_ZOOM_OUT},         {viewer_keys, SDLK_PAGEUP, CMD_PREV},
        {viewer_keys, SDLK_PAGEDOWN, CMD_NEXT},        {viewer_keys, SDLK_PERIOD, CMD_NONE},
        {viewer_keys, SDLK_SPACE, CMD_NONE},
        {menu_keys, SDLK_DELETE, CMD_ACTIVATE},        {menu_keys, SDLK_INSERT, CMD_ACTIVATE},
        {menu_keys, SDLK_RETURN, CMD_CLOSE_MENU},      {menu_keys, SDLK_HOME, CMD_CLOSE_MENU},
        {menu_keys, SDLK_END, CMD_CLOSE_MENU},         {menu_keys, SDLK_BACKSLASH, CMD_MENU_TO_SELECTOR},
        {menu_keys, SDLK_ESCAPE, CMD_QUIT},            {menu_keys, SDLK_PAGEUP, CMD_NONE},
        {selector_keys, SDLK_DELETE, CMD_PICK},        {selector_keys, SDLK_INSERT, CMD_PICK},
        {selector_keys, SDLK_BACKSLASH, CMD_CLOSE_SELECTOR}, {selector_keys, SDLK_END, CMD_CLOSE_SELECTOR},
        {selector_keys, SDLK_RETURN, CMD_FLIP_MENU},   {selector_keys, SDLK_HOME, CMD_CURSOR_TOP},
        {selector_keys, SDLK_PAGEUP, CMD_PAGE_UP},     {selector_keys, SDLK_PAGEDOWN, CMD_PAGE_DOWN},
        {selector_keys, SDLK_ESCAPE, CMD_QUIT},        {selector_keys, SDLK_TAB, CMD_NONE},
    };
    // EXPECT, unlike ASSERT, lets the loop go on, so one run reports every wrong row. The message
    // gives the key code but not the table.
    for (const Case &c : cases)
        EXPECT_EQ(command_for(c.table, c.key), c.want) << "key " << c.key;
    EXPECT_STREQ(default_root, "/mnt/sd/");
    EXPECT_TRUE(joystick_profile);
}
