// glintbox-joy: button 8 opens the menu from the viewer and closes it again,
// through whole frames.
#include <gtest/gtest.h>

#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/menu.h"
#include "main/prefs.h"
#include "main/selector.h"
#include "main/startup.h"
#include "support/display_fixtures.h"
#include "support/events.h"

namespace {

class JoyMenu : public FrameTest {};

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
