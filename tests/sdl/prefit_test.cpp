// The fit made while a picture decodes, fed rows as a decoder child writes
// them: what the first redraw takes from it is, pixel for pixel, the
// ordinary fit of the whole picture.
#include <cstring>

#include <gtest/gtest.h>

#include "main/loader.h"
#include "main/menu.h"
#include "main/prefit.h"
#include "main/prefs.h"
#include "main/redraw.h"
#include "main/view.h"
#include "main/zoom.h"
#include "scale/scale.h"
#include "support/fixtures.h"
#include "support/surfaces.h"

namespace {

Uint16 busy(int x, int y)
{
    return Uint16((unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 9);
}

Uint16 *row_of(SDL_Surface *s, int y)
{
    return reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(s->pixels) + size_t(y) * s->pitch);
}

class Prefit : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        auto_fit = 1;
        fit_mode = 0;
        auto_rotate = 0;
        publish_fit_policy();
    }
    void TearDown() override
    {
        prefit_free();
        image = nullptr;
        image_ready = 0;
        SDL_Quit();
    }
};

}  // namespace

TEST_F(Prefit, AtHalfAndQuarterZoomItIsTheFitOfTheWholePicture)
{
    struct Case {
        int w, h;
        Uint32 zoom;
    } cases[] = {{640, 480, 0x8000}, {1280, 960, 0x4000}};
    // How far the rows get between two reports: odd and even counts, and
    // the decoder's bands of 16.
    const int steps[] = {1, 2, 3, 16, 5, 16, 17, 32, 8, 1};
    for (const Case &c : cases) {
        SDL_Surface *whole = rgb565_surface(c.w, c.h);
        SDL_Surface *held = rgb565_surface(c.w, c.h);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                row_of(whole, y)[x] = busy(x, y);
                row_of(held, y)[x] = Uint16(~busy(x, y));  // not written yet
            }
        PictureSize size = {Uint16(c.w), Uint16(c.h), 0};
        prefit_begin(1);
        int rows = 0;
        for (int i = 0; rows < c.h; i++) {
            int more = steps[i % (sizeof steps / sizeof *steps)];
            int to = rows + more < c.h ? rows + more : c.h;
            for (; rows < to; rows++)
                memcpy(row_of(held, rows), row_of(whole, rows), size_t(c.w) * 2);
            prefit_rows(PartialPicture{static_cast<Uint8 *>(held->pixels), c.w, c.h, held->pitch, size, rows, false});
        }
        // Installed, as the loader does it, and fitted as the frame does.
        image = held;
        image_size = size;
        image_ready = 1;
        image_serial++;
        prefit_install(held);
        fit_installed_image();
        ASSERT_EQ(zoom, c.zoom) << c.w;
        SDL_Surface *want = rgb565_surface(view->w, view->h);
        SDL_Rect r = view_rect;
        fixed_scale_16(whole, want, 0, 0, &r, zoom, inv_zoom);
        memset(held->pixels, 0, size_t(held->h) * held->pitch);  // drawn from the fit or not at all
        redraw();
        int differ = 0;
        for (int y = 0; y < view_rect.h; y++)
            differ += memcmp(row_of(view, y), row_of(want, y), size_t(view_rect.w) * 2) != 0;
        EXPECT_EQ(differ, 0) << "rows of the " << c.w << "x" << c.h << " picture not as the whole fit";
        image = nullptr;
        SDL_FreeSurface(want);
        SDL_FreeSurface(held);
        SDL_FreeSurface(whole);
    }
}
