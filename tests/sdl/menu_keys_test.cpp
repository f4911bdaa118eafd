// glintbox-keys: RETURN acts on the highlighted row in the menu, where in
// the viewer it steps to the next picture.
#include <cstring>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/menu.h"
#include "main/prefs.h"
#include "main/selector.h"
#include "main/startup.h"
#include "support/display_fixtures.h"
#include "support/fixtures.h"
#include "support/keys.h"

namespace {

class KeysMenu : public FrameTest {};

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

    pending_key = key_for(viewer_keys, CMD_OPEN_MENU);
    viewer_input();
    ASSERT_EQ(menu_open, 1);
    menu_cursor = 7;
    pending_key = SDLK_RETURN;
    menu_input();
    EXPECT_EQ(auto_rotate, 1);
    EXPECT_EQ(menu_open, 1);
    EXPECT_EQ(file_index, 2);
}
