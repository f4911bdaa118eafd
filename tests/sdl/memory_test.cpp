// The memory budget: the current picture always comes first, neighbours
// only where they fit, and a JPEG too big for the memory is held reduced
// but shown, labelled, fitted and zoomed at its own size.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/prefs.h"
#include "main/redraw.h"
#include "main/view.h"
#include "main/zoom.h"
#include "support/display_fixtures.h"
#include "support/surfaces.h"

namespace {

constexpr size_t MB = size_t(1) << 20;

class Memory : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        saved = picture_budget;
    }
    void TearDown() override
    {
        CacheTest::TearDown();
        picture_budget = saved;
    }
    void jpeg(const std::string &name, int side, const char *colour)
    {
        make_picture(dir + name, "-size " + std::to_string(side) + "x" + std::to_string(side) + " xc:" + colour);
    }
    void expect_within_budget()
    {
        EXPECT_LE(held_bytes(c), picture_budget);
    }

    size_t saved;
};

}  // namespace

TEST_F(Memory, NeighboursAreHeldOnlyWhereTheyFitAndTheCurrentPictureAlwaysComesFirst)
{
    // Shown at 100%, the pictures are decoded whole.
    auto_fit = 0;
    zoom = 0x10000;
    publish_fit_policy();
    picture_budget = 7 * MB;       // two of the 1200x1200 pictures (2.9 MB each), not three
    jpeg("a.jpg", 1200, "red");
    jpeg("b.jpg", 1200, "lime");
    jpeg("c.jpg", 1200, "blue");
    jpeg("d.jpg", 1400, "yellow");  // 3.9 MB: fits once the neighbours go
    jpeg("e.jpg", 1580, "white");   // 5 MB: fits only once the old picture goes too
    list(dir);
    int a = index_of("a.jpg"), b = index_of("b.jpg");

    loader_pass(c);  // a shown
    loader_pass(c);  // b beside it
    loader_pass(c);  // e, the previous one, does not fit beside them
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(c.cur.index, a);
    EXPECT_EQ(c.next.index, b);
    EXPECT_NE(c.next.surface, nullptr);
    EXPECT_EQ(c.prev.index, index_of("e.jpg"));
    EXPECT_EQ(c.prev.surface, nullptr) << "a neighbour held beyond the budget";
    expect_within_budget();

    file_index = b;  // a step: b comes from the cache, c does not fit beside a and b
    loader_pass(c);
    loader_pass(c);
    EXPECT_EQ(image, c.cur.surface);
    EXPECT_EQ(c.cur.index, b);
    EXPECT_EQ(c.next.surface, nullptr);
    expect_within_budget();

    for (const char *name : {"d.jpg", "e.jpg"}) {
        file_index = index_of(name);
        loader_pass(c);
        ASSERT_NE(image, nullptr) << name << ": the current picture was not shown";
        EXPECT_EQ(c.cur.index, file_index) << name;
        EXPECT_EQ(image_size.shift, 0) << name;
        expect_within_budget();
    }
}

TEST_F(Memory, AReducedPictureIsShownAtItsOwnSize)
{
    picture_budget = 3 * MB;  // a 2000x1500 JPEG (6 MB) is held at 1/2 or less
    make_picture(dir + "big.jpg", "-size 2000x1500 xc:'rgb(181,190,222)'");
    list(dir);
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    ASSERT_GT(image_size.shift, 0);
    EXPECT_EQ(image_size.w, 2000);
    EXPECT_EQ(image->w, (2000 + (1 << image_size.shift) - 1) >> image_size.shift);
    take_loader_news();

    EXPECT_EQ(fit_inside_zoom, fit_zooms(2000, 1500, 320, 240).inside);
    EXPECT_EQ(scaled_w, 320);
    EXPECT_EQ(scaled_h, 240);
    EXPECT_STREQ(label_text[ZOOM_LABEL], "2000x1500 16%");

    // In to 400%, far past the resolution held: the held pixels enlarged,
    // every view pixel the picture's colour.
    const Uint16 colour = 0xB5FB;
    for (int step = 0; step < 40 && zoom < ZOOM_MAX; step++) {
        redraw();
        ASSERT_EQ(pixels_not(screen, colour), 0) << "at zoom " << zoom;
        zoom_by(ZOOM_IN_STEP);
    }
    EXPECT_EQ(zoom, ZOOM_MAX);
    EXPECT_STREQ(label_text[ZOOM_LABEL], "2000x1500 400%");
    redraw();
    EXPECT_EQ(pixels_not(screen, colour), 0);
    // Panned to the far corner.
    pan_x = pan_y = 32767;
    redraw();
    EXPECT_EQ(pixels_not(screen, colour), 0);
    EXPECT_EQ(pan_x, 8000 - 320);
}
