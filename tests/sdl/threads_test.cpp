// The main thread and the loader together: opening the selector while
// pictures are being installed must neither deadlock nor leave the frame
// with the previous picture's geometry. Run under TSan too.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "decoder/sandbox.h"
#include "files/listing.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/selector.h"
#include "main/view.h"
#include "support/decoders.h"
#include "support/fixtures.h"

namespace {

// The geometry set_zoom derives from the picture; a mismatch means the
// frame would draw this picture with another one's sizes.
void expect_geometry_of_current_picture()
{
    if (!image || !image_ready)
        return;
    EXPECT_EQ(scaled_w, Uint16((Uint64(image->w) * zoom) >> 16));
    EXPECT_EQ(scaled_h, Uint16((Uint64(image->h) * zoom) >> 16));
}

}  // namespace

TEST(Threads, SelectorOpensWhileInstallsHappenWithoutDeadlockOrStaleGeometry)
{
    start_dummy_display();
    std::string dir = make_temp_dir();
    const char *sizes[] = {"40x30", "64x16", "12x50", "90x90", "33x7", "7x33"};
    for (int i = 0; i < 6; i++)
        make_picture(dir + "p" + std::to_string(i) + ".png", std::string("-size ") + sizes[i] + " xc:gray");
    list_folder(dir);
    lock_display();
    SDL_Thread *t = SDL_CreateThread(loader_thread, nullptr);

    int installs_while_waiting = 0;
    // The case needs the loader waiting to install as the selector opens:
    // after each step, once the step's decoder has ended, the loader has
    // its picture and needs display_lock, which is held here. Every step
    // forks a decoder; in a sanitizer build on a busy machine a fork is
    // slow, so the run also stops after a while.
    Uint32 until = SDL_GetTicks() + 30000;
    for (int i = 0; i < 1000 && installs_while_waiting < 25 && Sint32(SDL_GetTicks() - until) < 0; i++) {
        Uint32 made = sandbox_children_made();
        Uint32 stepped = image_serial;
        file_index = wrap_file_index(file_index + 1, true);
        unlock_display();
        SDL_Delay(1);  // the loader's window, as between frames
        lock_display();
        if (image_changed)
            take_loader_news();
        expect_geometry_of_current_picture();

        if (image_serial == stepped)
            wait_until([&] { return sandbox_children_made() != made && decoder_processes(true).empty(); }, 5000);
        Uint32 serial = image_serial;
        toggle_selector();
        if (image_serial != serial)
            installs_while_waiting++;
        expect_geometry_of_current_picture();
        file_selector_toggle();
        if (HasFailure())
            break;
    }
    EXPECT_GT(installs_while_waiting, 0) << "the case under test never came up";

    unlock_display();
    loader_stop = 1;
    SDL_WaitThread(t, nullptr);
    EXPECT_EQ(image, nullptr);
    SDL_Quit();
}

TEST(Threads, FramesStepThroughPicturesWhileTheLoaderRuns)
{
    start_dummy_display();
    input_init();
    std::string dir = make_temp_dir();
    for (int i = 0; i < 4; i++)
        make_picture(dir + "p" + std::to_string(i) + ".png", "-size 20x10 xc:red");
    list_folder(dir);
    lock_display();
    SDL_Thread *t = SDL_CreateThread(loader_thread, nullptr);

    // Each step is installed within some frames, and wraps at the end.
    for (int step = 0; step < 6; step++) {
        int want = wrap_file_index(file_index + 1, true);
        Uint32 serial = image_serial;
        file_index = want;
        int frames = 0;
        while ((image_serial == serial || image_changed) && ++frames < 500)
            frame();
        ASSERT_LT(frames, 500) << "step " << step << " was never installed: serial " << image_serial << " busy " << int(load_busy) << " changed " << int(image_changed) << " index " << file_index;
        EXPECT_EQ(file_index, want);
        EXPECT_NE(image, nullptr);
        expect_geometry_of_current_picture();
    }
    unlock_display();
    loader_stop = 1;
    SDL_WaitThread(t, nullptr);
    SDL_Quit();
}
