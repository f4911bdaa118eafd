// glintbox-keys: its key tables, and joystick buttons that mean nothing.
#include <gtest/gtest.h>

#include "main/display.h"
#include "main/input.h"
#include "profile/profile.h"
#include "support/events.h"
#include "support/fixtures.h"

TEST(KeysProfile, KeyTables)
{
    struct Case {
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
    EXPECT_STREQ(default_root, "/mnt/sd0/");
    EXPECT_FALSE(joystick_profile);
}

TEST(KeysProfile, JoystickButtonsChangeNothing)
{
    start_dummy_display();
    input_init();
    for (int b = 0; b < 20; b++)
        push_button(b);
    pending_key = 0;
    poll_input();
    EXPECT_EQ(pending_key, 0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(held[i], 0);
    EXPECT_EQ(quit, 0);
    SDL_Quit();
}

TEST(KeysProfile, DisplayTakesTheCurrentSizeFullScreen)
{
    // The dummy driver reports no current size, so the mode cannot be set:
    // this is the start-failure path, and the flags still say full screen.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    EXPECT_EQ(open_video_mode(), nullptr);
    EXPECT_EQ(video_flags, Uint32(SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN));
    EXPECT_EQ(screen_w, 0);
    SDL_Quit();
}
