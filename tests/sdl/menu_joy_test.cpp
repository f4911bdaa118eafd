// glintbox-joy: the menu's own keys, and button 8 opening the menu from the
// viewer and closing it again through whole frames.
#include <gtest/gtest.h>

#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/menu.h"
#include "main/selector.h"
#include "support/events.h"
#include "support/fixtures.h"
#include "support/menu_keys.h"

namespace {

class JoyMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        input_init();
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

int title_pixels()
{
    int n = 0;
    const Uint16 *p = static_cast<const Uint16 *>(screen->pixels);
    for (int i = 0; i < screen->pitch / 2 * screen->h; i++)
        n += p[i] == 0x8518;
    return n;
}

}  // namespace

TEST_F(JoyMenu, Button8OpensTheMenuFromTheViewerAndClosesIt)
{
    push_button(8);
    frame();
    EXPECT_EQ(menu_open, 1);
    EXPECT_GT(title_pixels(), 0) << "the menu is drawn in the frame that opened it";

    push_button(8);
    frame();
    EXPECT_EQ(menu_open, 0);
    EXPECT_EQ(title_pixels(), 0);
    EXPECT_EQ(auto_fit, 1);  // closing acts on no row
}

TEST_F(JoyMenu, KeysOfTheMenu)
{
    expect_menu_keys({
        {SDLK_DELETE, 0, 1, 0},     // activate (button 12)
        {SDLK_INSERT, 0, 1, 0},     // activate (button 13)
        {SDLK_RETURN, 1, 0, 0},     // close (button 8)
        {SDLK_HOME, 1, 0, 0},       // close (button 15)
        {SDLK_END, 1, 0, 0},        // close (button 14)
        {SDLK_BACKSLASH, 1, 0, 1},  // to the selector (button 9)
        {SDLK_SPACE, 1, 1, 0},      // nothing
        {SDLK_TAB, 1, 1, 0},        // nothing
    });
}
