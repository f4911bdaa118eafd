// The fixtures the in-process tests build on: the dummy display as start-up
// leaves it, and at the end whatever a test may leave held let go again.
#pragma once
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/selector.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/prefs.h"
#include "main/startup.h"
#include "main/view.h"
#include "support/fixtures.h"

// The dummy display with input ready. At the end the selector is closed (it
// holds the list lock while open) and the arrow keys and held bytes released.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        input_init();
    }
    void TearDown() override
    {
        if (browser_open)
            file_selector_toggle();
        memset(held, 0, sizeof held);
        for (int k : {SDLK_UP, SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT})
            keys[k] = 0;
        SDL_Quit();
    }
};

// The same inside a frame: the display lock held, as the frame loop holds it.
class FrameTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        lock_display();
    }
    void TearDown() override
    {
        if (browser_open)
            file_selector_toggle();
        unlock_display();
        DisplayTest::TearDown();
    }
};

// The loader's cache over a scratch folder, run pass by pass in the test's
// own thread; what it holds is let go at the end.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        dir = make_temp_dir();
    }
    void TearDown() override
    {
        loader_release(c);
        SDL_Quit();
    }
    void list(const std::string &d) { list_folder(d); }
    // Pictures fitted inside the view as they come, turned into a portrait
    // view or not.
    void fit_inside(bool turned)
    {
        auto_fit = 1;
        fit_mode = 0;
        auto_rotate = turned;
        publish_fit_policy();
    }
    // The listed index of name, 0 when it is not listed.
    int index_of(const char *name)
    {
        for (int i = file_min; i < file_max; i++)
            if (!strcmp(file_list[i], name))
                return i;
        return 0;
    }

    std::string dir;
    LoaderCache c = {};
};
