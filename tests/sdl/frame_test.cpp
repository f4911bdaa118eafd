// The frame loop and the viewer's commands: routing, panning by rotation,
// stepping, and drawing only when something changed.
#include <cstring>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/selector.h"
#include "main/view.h"
#include "support/display_fixtures.h"
#include "support/events.h"
#include "support/fixtures.h"
#include "support/keys.h"
#include "support/surfaces.h"

namespace {

class Frame : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        needs_redraw = 0;
    }
    void hold(std::initializer_list<int> directions)
    {
        memset(held, 0, sizeof held);
        for (int d : directions)
            held[d] = 1;
    }
    // a.png red, b.png blue, listed; a passes through the loader as the
    // main thread sleeps.
    void red_then_blue(LoaderCache &c)
    {
        std::string dir = make_temp_dir();
        make_picture(dir + "a.png", "-size 32x16 xc:red", "png24");
        make_picture(dir + "b.png", "-size 32x16 xc:blue", "png24");
        list_folder(dir);
        unlock_display();
        loader_pass(c);
        lock_display();
    }
    // Files 3..7 as in a list with two subdirectories.
    void five_pictures()
    {
        file_min = 3;
        file_max = 8;
        file_index = 3;
    }
};

enum { UP, RIGHT, DOWN, LEFT };

}  // namespace

TEST_F(Frame, HeldDirectionsPanTheWayTheyPointOnScreen)
{
    struct Case {
        int rotation;
        std::initializer_list<int> held;
        int dx, dy;
    } cases[] = {
        {0, {RIGHT}, 20, 0},  {0, {DOWN}, 0, 20},   {0, {UP, LEFT}, -20, -20},
        {1, {DOWN}, 20, 0},   {1, {RIGHT}, 0, -20}, {2, {RIGHT}, -20, 0},
        {3, {RIGHT}, 0, 20},  {3, {UP}, 20, 0},     {0, {LEFT, RIGHT}, 0, 0},
        {2, {UP, DOWN}, 0, 0},
    };
    for (const Case &c : cases) {
        rotation = c.rotation;
        pan_x = pan_y = 100;
        hold(c.held);
        needs_redraw = 0;
        apply_change(viewer_input());
        EXPECT_EQ(pan_x, 100 + c.dx) << "rotation " << c.rotation;
        EXPECT_EQ(pan_y, 100 + c.dy) << "rotation " << c.rotation;
        EXPECT_EQ(needs_redraw, 1);
    }
}

TEST_F(Frame, TheAboutCombinationAsksForARedrawEveryFrame)
{
    hold({});
    held[4] = 1;
    apply_change(viewer_input());
    EXPECT_EQ(needs_redraw, 1);
}

TEST_F(Frame, StepsWrapOverThePicturesAndStopThePan)
{
    five_pictures();
    const struct {
        Command command;
        int want;
    } steps[] = {{CMD_PREV, 7}, {CMD_NEXT, 3}, {CMD_NEXT, 4}, {CMD_PREV, 3}};
    for (const auto &s : steps) {
        pan_x = pan_y = 0;
        hold({RIGHT, DOWN});
        pending_key = key_for(viewer_keys, s.command);
        viewer_input();
        EXPECT_EQ(file_index, s.want);
        EXPECT_EQ(pan_x, 0) << "the old picture panned in the frame that left it";
        EXPECT_EQ(pan_y, 0);
    }
}

TEST_F(Frame, WithoutPicturesSteppingStaysOnNone)
{
    file_min = file_max = 4;
    file_index = 0;
    pending_key = key_for(viewer_keys, CMD_NEXT);
    viewer_input();
    EXPECT_EQ(file_index, 0);
}

TEST_F(Frame, CommandsThatChangeTheViewAskForARedrawEvenWithNoPicture)
{
    for (Command c : {CMD_ZOOM_IN, CMD_ZOOM_OUT, CMD_TURN_CW, CMD_TURN_CCW}) {
        needs_redraw = 0;
        pending_key = key_for(viewer_keys, c);
        apply_change(viewer_input());
        EXPECT_EQ(needs_redraw, 1) << int(c);
        EXPECT_EQ(zoom, 0x10000u);
        EXPECT_EQ(rotation, 0);
    }
    needs_redraw = 0;
    pending_key = key_for(viewer_keys, CMD_QUIT);
    apply_change(viewer_input());
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(needs_redraw, 0);
}

TEST_F(Frame, InputGoesToTheSelectorThenTheMenuThenTheViewer)
{
    list_folder(make_temp_dir());

    push_key(key_for(viewer_keys, CMD_OPEN_MENU));
    frame();
    EXPECT_EQ(menu_open, 1);
    EXPECT_EQ(pending_key, 0);

    file_selector_toggle();  // the selector comes first while both are open
    push_key(key_for(selector_keys, CMD_QUIT));
    frame();
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(browser_open, 1);
}

TEST_F(Frame, AnIdleFrameDrawsNothingAndRunsItsWholeLength)
{
    Uint16 *px = static_cast<Uint16 *>(screen->pixels);
    px[0] = 0xABCD;
    Uint32 start = SDL_GetTicks();
    frame();
    EXPECT_EQ(px[0], 0xABCD);
    EXPECT_GE(SDL_GetTicks() - start, FRAME_MS);
    EXPECT_GE(next_frame, start + FRAME_MS);
}

namespace {

// The loader's side of an install, as far as the main thread sees it.
int install_after_a_while(void *)
{
    SDL_Delay(30);  // the point: the frame sleeps until the news, and no longer
    SDL_mutexP(display_lock);
    image_changed = 1;
    SDL_CondSignal(news_ready);
    SDL_mutexV(display_lock);
    return 0;
}

}  // namespace

TEST_F(Frame, TheSleepEndsWhenThePictureIsInstalled)
{
    // Timed from before the thread starts; a millisecond of leeway for
    // the tick counter's rounding.
    Uint32 start = SDL_GetTicks();
    SDL_Thread *t = SDL_CreateThread(install_after_a_while, nullptr);
    sleep_until(start + 5000);
    Uint32 slept = SDL_GetTicks() - start;
    SDL_WaitThread(t, nullptr);
    EXPECT_EQ(image_changed, 1);
    EXPECT_GE(slept, 29u);
    EXPECT_LT(slept, 5000u) << "slept through the news";
    EXPECT_TRUE(display_held);
    image_changed = 0;
}

TEST_F(Frame, ARedrawWithNoPictureClearsTheScreen)
{
    Uint16 *px = static_cast<Uint16 *>(screen->pixels);
    px[100] = 0xABCD;
    needs_redraw = 1;
    frame();
    EXPECT_EQ(px[100], 0);
    EXPECT_EQ(needs_redraw, 0);
}

TEST_F(Frame, WithNoPictureToShowTheScreenSaysWhy)
{
    std::string dir = make_temp_dir();
    SDL_Surface *expected = rgb565_surface(320, 240);
    SDL_FillRect(expected, nullptr, 0);
    text8x8(expected, (320 - 8 * 12) / 2, 116, "Empty folder", COLOUR_WHITE);
    load_file_list(dir.c_str(), true);
    draw_frame();
    EXPECT_EQ(differing_pixels(screen, expected), 0);
    SDL_FreeSurface(expected);

    // A picture that is current but not yet shown: the loader's labels say
    // what happens to it, the screen stays black.
    write_file(dir + "a.png", {});
    load_file_list(dir.c_str(), true);
    ASSERT_EQ(file_index, 1);
    draw_frame();
    EXPECT_EQ(pixels_not(screen, 0), 0);
}

TEST_F(Frame, APictureIsFittedEvenWhenTheNextReplacementBeganBeforeItsNews)
{
    LoaderCache c = {};
    red_then_blue(c);  // a installed while we sleep
    image_ready = 0;  // and b's replacement begun before we looked
    load_busy = 1;
    take_loader_news();
    EXPECT_EQ(view, view_surfaces[0]);
    EXPECT_EQ(scaled_w, 128);  // a fitted (at 400%): what is drawn is what was fitted
    draw_frame();
    EXPECT_EQ(pixel_at(screen, 160, 120), 0xF800);
    load_busy = 0;
    unlock_display();
    loader_release(c);
    lock_display();
}

// Saying "Loading..." redraws the view as it stands: the picture shown is
// not scaled again (a 12 MP PNG takes as long to scale as to decode on the
// device). Its pixels are changed behind the view's back to show it.
TEST_F(Frame, LoadingNewsKeepsTheViewDrawnAndASharperPictureRedrawsIt)
{
    LoaderCache c = {};
    red_then_blue(c);
    take_loader_news();
    draw_frame();
    ASSERT_EQ(pixel_at(screen, 160, 120), 0xF800);
    SDL_FillRect(image, nullptr, SDL_MapRGB(image->format, 0, 255, 0));

    image_ready = 0;  // the loader's news that b replaces a
    load_busy = 1;
    image_changed = 1;
    take_loader_news();
    draw_frame();
    EXPECT_EQ(pixel_at(screen, 160, 120), 0xF800);

    image_sharpened = true;  // the same picture finer: drawn afresh
    image_changed = 1;
    take_loader_news();
    draw_frame();
    EXPECT_EQ(pixel_at(screen, 160, 120), 0x07E0);
    load_busy = 0;
    image_ready = 1;
    unlock_display();
    loader_release(c);
    lock_display();
}

TEST_F(Frame, ANewPictureIsFittedAfterTheSleepAndDrawnInTheNextFrame)
{
    std::string dir = make_temp_dir();
    make_picture(dir + "a.png", "-size 32x16 xc:red", "png24");
    list_folder(dir);
    LoaderCache c = {};
    unlock_display();
    loader_pass(c);  // installs, as the loader does while we sleep
    lock_display();
    ASSERT_EQ(image_changed, 1);

    frame();  // the news is taken after this frame's sleep
    EXPECT_EQ(image_changed, 0);
    EXPECT_EQ(needs_redraw, 1);
    EXPECT_EQ(view, view_surfaces[0]);
    frame();
    EXPECT_EQ(needs_redraw, 0);
    unlock_display();
    loader_release(c);
    lock_display();
}
