// glintbox-keys: the menu's own keys. RETURN acts on the highlighted row in
// the menu, where in the viewer it steps to the next picture.
#include <cstring>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/menu.h"
#include "main/selector.h"
#include "support/fixtures.h"
#include "support/menu_keys.h"

namespace {

class KeysMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        lock_display();
    }
    void TearDown() override
    {
        if (browser_open)
            file_selector_toggle();
        unlock_display();
        SDL_Quit();
    }
};

}  // namespace

TEST_F(KeysMenu, ReturnActivatesInTheMenuButStepsInTheViewer)
{
    const char *names[] = {"a.jpg", "b.jpg", "c.jpg"};
    for (int i = 0; i < 3; i++)
        file_list[i + 1] = strdup(names[i]);
    file_min = 1;
    file_max = 4;
    file_index = 1;

    pending_key = SDLK_RETURN;
    viewer_input();
    EXPECT_EQ(file_index, 2);
    EXPECT_EQ(menu_open, 0);

    pending_key = SDLK_SPACE;
    viewer_input();
    ASSERT_EQ(menu_open, 1);
    menu_cursor = 7;
    pending_key = SDLK_RETURN;
    menu_input();
    EXPECT_EQ(auto_rotate, 1);
    EXPECT_EQ(menu_open, 1);
    EXPECT_EQ(file_index, 2);
}

TEST_F(KeysMenu, KeysOfTheMenu)
{
    expect_menu_keys({
        {SDLK_RETURN, 0, 1, 0},    {SDLK_HOME, 0, 1, 0},     {SDLK_END, 0, 1, 0},   // activate
        {SDLK_SPACE, 1, 0, 0},     {SDLK_PAGEUP, 1, 0, 0},   {SDLK_PAGEDOWN, 1, 0, 0},  // close
        {SDLK_TAB, 1, 0, 1},                                                        // to the selector
        {SDLK_BACKSLASH, 1, 1, 0}, {SDLK_DELETE, 1, 1, 0},  {SDLK_COMMA, 1, 1, 0},  // nothing
    });
}
