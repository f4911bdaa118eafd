// A JPEG (or PNG) held reduced for the view it got, then zoomed into past what is
// held: the held picture shows enlarged at once, a finer decode replaces it
// in the next pass with the view kept, and at 100% its pixels are those of
// the full decode. A step gives that decode up.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/jpeg.h"
#include "decoder/png.h"
#include "decoder/webp.h"
#include "files/listing.h"
#include "main/constants.h"
#include "main/frame.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/prefs.h"
#include "main/redraw.h"
#include "main/view.h"
#include "main/zoom.h"
#include "scale/scale.h"
#include "support/decoders.h"
#include "support/display_fixtures.h"
#include "support/library_seams.h"

namespace {

int run_pass(void *cache)
{
    loader_pass(*static_cast<LoaderCache *>(cache));
    return 0;
}

class Sharper : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        fit_inside(true);
        make_pictures();
        list(dir);
        loader_pass(c);  // a, fitted: held at 1/2 (640x480 for 320x240)
        ASSERT_NE(image, nullptr);
        take_loader_news();
        ASSERT_EQ(image_size.shift, 1);
        held = image;
    }
    virtual void make_pictures()
    {
        make_picture(dir + "a.jpg", "-seed 3 -size 1280x960 plasma:fractal -blur 0x1 +noise Gaussian");
        make_picture(dir + "b.jpg", "-size 64x48 xc:blue");
    }
    // The whole decode of a, as decoded with no view in mind.
    std::vector<Uint8> full_decode(JpegOut &o)
    {
        std::vector<Uint8> px(size_t(8) << 20);
        FILE *f = fopen((dir + name).c_str(), "rb");
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(f && decode_whole(f, {px.data(), px.size(), px.size(), nullptr, [](size_t) {}, nullptr}, o));
        if (f)
            fclose(f);
        return px;
    }
    // How many of the picture shown's rows are not those of full.
    int rows_unlike(const std::vector<Uint8> &full, const JpegOut &o) const
    {
        int differ = 0;
        for (int y = 0; y < o.h; y++)
            differ += memcmp(static_cast<Uint8 *>(image->pixels) + size_t(y) * image->pitch, full.data() + size_t(y) * o.pitch,
                             size_t(o.w) * 2) != 0;
        return differ;
    }
    // Zoomed to 100%, a finer decode replaces the one held reduced, with
    // its own pixels.
    void expect_finer_decode_at_100()
    {
        zoom_to(0x10000);
        redraw();
        loader_pass(c);
        ASSERT_NE(image, held) << "no finer decode installed";
        EXPECT_EQ(image_size.shift, 0);
        ASSERT_EQ(image->w, 1280);
        take_loader_news();
        EXPECT_EQ(zoom, 0x10000u);
        JpegOut o;
        std::vector<Uint8> full = full_decode(o);
        ASSERT_EQ(o.w, image->w);
        EXPECT_EQ(rows_unlike(full, o), 0) << "rows not those of the full decode";
    }
    const char *name = "a.jpg";
    bool (*decode_whole)(FILE *, const JpegRequest &, JpegOut &) = decode_jpeg;
    SDL_Surface *held = nullptr;
};

}  // namespace

TEST_F(Sharper, ZoomedInTheHeldPictureShowsAtOnceAndAFinerDecodeReplacesIt)
{
    zoom_to(0x10000);
    pan_x = 300;
    pan_y = 200;
    redraw();  // no decode waited for: the picture held, enlarged
    EXPECT_EQ(image, held);
    EXPECT_EQ(image_size.shift, 1);
    Uint32 serial = image_serial;
    EXPECT_EQ(sharper_serial.load(), serial) << "no finer decode asked for";
    Sint16 px = pan_x, py = pan_y;

    image_changed = 0;
    loader_pass(c);
    ASSERT_NE(image, held) << "no finer decode installed";
    EXPECT_EQ(image_size.shift, 0);
    EXPECT_EQ(image->w, 1280);
    EXPECT_EQ(image_size.w, 1280);
    EXPECT_EQ(c.cur.surface, image);
    EXPECT_EQ(int(image_changed), 1);
    EXPECT_EQ(int(load_busy), 0) << "a finer look is no replacement";
    take_loader_news();
    EXPECT_EQ(zoom, 0x10000u) << "the view was fitted anew";
    EXPECT_EQ(pan_x, px);
    EXPECT_EQ(pan_y, py);

    JpegOut o;
    std::vector<Uint8> full = full_decode(o);
    ASSERT_EQ(o.w, image->w);
    EXPECT_EQ(rows_unlike(full, o), 0) << "rows not those of the full decode";
    redraw();
    for (int y = 0; y < view_rect.h; y++) {
        const Uint8 *shown = static_cast<Uint8 *>(view->pixels) + size_t(y) * view->pitch;
        const Uint8 *want = full.data() + size_t(pan_y + y) * o.pitch + size_t(pan_x) * 2;
        ASSERT_EQ(memcmp(shown, want, size_t(view_rect.w) * 2), 0) << "view row " << y << " at 100%";
    }

    // Zoomed further in, nothing finer is there to decode.
    zoom_by(ZOOM_IN_STEP);
    loader_pass(c);  // the neighbour next, not a again
    EXPECT_EQ(c.cur.surface, image);
    EXPECT_EQ(c.next.index, 2);
}

// A step while the finer decode runs: it is given up, nothing of it shown.
TEST_F(Sharper, AStepGivesTheFinerDecodeUp)
{
    zoom_to(0x10000);
    ASSERT_TRUE(hold_decodes());
    SDL_Thread *t = SDL_CreateThread(run_pass, &c);
    ASSERT_TRUE(a_held_decode_waits(20000)) << "no finer decode began";
    stop_holding_decodes();
    file_index = 2;
    let_held_decode_go();
    SDL_WaitThread(t, nullptr);
    EXPECT_EQ(image, held) << "the finer decode was installed after the step";
    EXPECT_EQ(c.cur.surface, held);
    EXPECT_EQ(image_size.shift, 1);

    loader_pass(c);  // the step
    EXPECT_EQ(c.cur.index, 2);
    EXPECT_NE(image, held);
    EXPECT_EQ(int(image_ready), 1);
}

// With memory for a held at 1/2 but not whole, the finer decode comes back
// at 1/2 again: nothing is swapped in, and it is not tried again for the
// same closer look.
TEST_F(Sharper, AFinerDecodeThatComesNoFinerIsNotInstalled)
{
    size_t saved = picture_budget;
    picture_budget = size_t(2) << 20;  // 2 MB: a at 1/2 takes 600 KB, whole 2.4 MB
    zoom_to(0x10000);
    Uint32 serial = image_serial;
    image_changed = 0;
    loader_pass(c);
    EXPECT_EQ(image, held) << "a decode no finer was swapped in";
    EXPECT_EQ(image_serial, serial);
    EXPECT_EQ(int(image_changed), 0);
    EXPECT_EQ(image_size.shift, 1);
    loader_pass(c);  // the neighbour next, not a again
    EXPECT_EQ(c.next.index, 2);
    EXPECT_EQ(image, held);
    picture_budget = saved;
}

namespace {

// The same, a PNG.
class SharperPng : public Sharper {
protected:
    void make_pictures() override
    {
        name = "a.png";
        decode_whole = decode_png;
        make_picture(dir + name, "-seed 3 -size 1280x960 plasma:fractal", "png24");
    }
};

// And a WebP.
class SharperWebp : public Sharper {
protected:
    void make_pictures() override
    {
        name = "a.webp";
        decode_whole = decode_webp;
        make_picture(dir + name, "-seed 3 -size 1280x960 plasma:fractal -blur 0x1 +noise Gaussian");
    }
};

}  // namespace

// A PNG held reduced decodes finer as a JPEG does: at 100% its own pixels.
TEST_F(SharperPng, ZoomedInAFinerDecodeReplacesIt)
{
    expect_finer_decode_at_100();
}

// A WebP held reduced decodes finer too.
TEST_F(SharperWebp, ZoomedInAFinerDecodeReplacesIt)
{
    expect_finer_decode_at_100();
}
