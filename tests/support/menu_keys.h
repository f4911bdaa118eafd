// What each key does in the options menu, checked from the Auto-fit row:
// activating flips auto_fit, closing clears menu_open, the selector key
// opens the selector. Each program passes its own table.
#pragma once
#include <initializer_list>

#include <gtest/gtest.h>

#include "main/input.h"
#include "main/menu.h"
#include "main/selector.h"

struct MenuKeyCase {
    int key;
    Uint8 auto_fit, menu_open, browser_open;
};

inline void expect_menu_keys(std::initializer_list<MenuKeyCase> cases)
{
    for (const MenuKeyCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key);
        auto_fit = 1;
        menu_open = 1;
        menu_cursor = 6;
        pending_key = c.key;
        menu_input();
        EXPECT_EQ(auto_fit, c.auto_fit);
        EXPECT_EQ(menu_open, c.menu_open);
        EXPECT_EQ(browser_open, c.browser_open);
        if (browser_open)
            file_selector_toggle();
    }
}
