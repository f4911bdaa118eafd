// Keys pressed as a stepped-to picture comes in: a step pressed while the
// picture is installed (taken in the frame after the sleep that installed
// it, before the picture is first drawn) or just after its first draw still
// steps on; a zoom pressed while the picture was being replaced acts on the
// new one once it is in. The loader's passes run one at a time, the held
// one on a thread of its own with its decoder child held, so each moment
// comes exactly.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/constants.h"
#include "main/frame.h"
#include "main/loader.h"
#include "main/view.h"
#include "support/display_fixtures.h"
#include "support/events.h"
#include "support/fixtures.h"
#include "support/keys.h"
#include "support/library_seams.h"

namespace {

int run_pass(void *cache)
{
    loader_pass(*static_cast<LoaderCache *>(cache));
    return 0;
}

enum Moment { AS_IT_IS_INSTALLED, ONCE_DRAWN };

class StepMoment : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        needs_redraw = 0;
        std::string dir = make_temp_dir();
        make_picture(dir + "a.png", "-size 32x16 xc:red", "png24");
        make_picture(dir + "b.png", "-size 640x480 xc:lime", "png24");
        make_picture(dir + "c.png", "-size 16x16 xc:blue", "png24");
        list_folder(dir);
        pass_unlocked();  // a
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override
    {
        stop_holding_decodes();
        unlock_display();
        loader_release(c);
        lock_display();
        FrameTest::TearDown();
    }
    // A whole pass while the main thread sleeps without display_lock, and
    // the news taken after the sleep, as a frame ends.
    void pass_unlocked()
    {
        unlock_display();
        loader_pass(c);
        lock_display();
        take_news();
    }
    static void take_news()
    {
        if (loader_news_due())
            take_loader_news();
    }
    // Steps to b, whose decode is held until let_b_in: "Loading..." meanwhile.
    void step_to_b_held()
    {
        push_key(key_for(viewer_keys, CMD_NEXT));
        frame();
        ASSERT_EQ(file_index, index_of("b.png"));
        ASSERT_TRUE(hold_decodes());
        pass = SDL_CreateThread(run_pass, &c);
        ASSERT_TRUE(a_held_decode_waits(20000)) << "no decode began";
        stop_holding_decodes();
        frame();
        ASSERT_TRUE(load_busy);
    }
    // b's decode goes on and the pass installs it as the main thread
    // sleeps; the news after the sleep.
    void let_b_in()
    {
        let_held_decode_go();
        unlock_display();
        SDL_WaitThread(pass, nullptr);
        pass = nullptr;
        lock_display();
        ASSERT_EQ(image_changed, 1);
        ASSERT_FALSE(load_busy);
        take_news();
    }
    static int index_of(const char *name)
    {
        for (int i = file_min; i < file_max; i++)
            if (!strcmp(file_list[i], name))
                return i;
        return 0;
    }

    LoaderCache c = {};
    SDL_Thread *pass = nullptr;
};

}  // namespace

TEST_F(StepMoment, AStepAsThePictureComesInStepsOn)
{
    for (Moment m : {AS_IT_IS_INSTALLED, ONCE_DRAWN}) {
        SCOPED_TRACE(m);
        loader_release(c);  // nothing cached: b is decoded when stepped to
        c = {};
        file_index = index_of("a.png");
        pass_unlocked();
        ASSERT_EQ(image->w, 32);
        step_to_b_held();
        let_b_in();
        ASSERT_EQ(image->w, 640);
        if (m == ONCE_DRAWN) {
            EXPECT_EQ(needs_redraw, 1);
            frame();
            EXPECT_EQ(needs_redraw, 0);
        }
        push_key(key_for(viewer_keys, CMD_NEXT));
        frame();
        EXPECT_EQ(file_index, index_of("c.png"));
        pass_unlocked();
        frame();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->w, 16) << "c is shown";
        EXPECT_FALSE(load_busy);
    }
}

TEST_F(StepMoment, AZoomPressedWhileThePictureIsReplacedActsOnTheNewOne)
{
    step_to_b_held();
    Uint32 old_zoom = zoom;
    push_key(key_for(viewer_keys, CMD_ZOOM_IN));
    for (int i = 0; i < 3; i++)
        frame();
    EXPECT_EQ(zoom, old_zoom) << "the picture being replaced was zoomed";
    let_b_in();
    ASSERT_EQ(image->w, 640);
    Uint32 fitted = zoom;
    frame();
    EXPECT_EQ(zoom, Uint32((Uint64(fitted) * ZOOM_IN_STEP) >> 16));
}
