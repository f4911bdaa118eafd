// GIFs decoded by giflib in the child: a still shows as SDL_image showed it,
// an animation's frames are composed as their disposal says and held one
// after another, its delays and plays as the file has them, and the player
// shows each frame in its turn.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "decoder/region.h"
#include "decoder/sandbox.h"
#include "files/listing.h"
#include "main/frame.h"
#include "main/loader.h"
#include "main/play.h"
#include "support/decoders.h"
#include "support/display_fixtures.h"
#include "support/fixtures.h"
#include "support/gifs.h"
#include "support/pngs.h"

namespace {

bool always(int) { return true; }

const std::vector<GifRgb> PALETTE = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {100, 150, 200}};
const std::vector<GifRgb> LOCAL = {{255, 255, 0}, {0, 255, 255}};
const Uint16 RED = rgb565_of(PALETTE[0]), GREEN = rgb565_of(PALETTE[1]), BLUE = rgb565_of(PALETTE[2]),
             WHITE = rgb565_of(PALETTE[3]), YELLOW = rgb565_of(LOCAL[0]);
constexpr Uint16 GREY = 0x8410;

// Frame k of a decoded picture: -1 is the picture as shown.
Uint16 at(const SDL_Surface *s, int k, int x, int y)
{
    Uint16 v;
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + size_t(k + 1) * s->h * s->pitch;
    memcpy(&v, p + size_t(y) * s->pitch + size_t(x) * 2, 2);
    return v;
}

// Indices that change from pixel to pixel, for a frame that compresses badly
// and whose rows all differ.
TestFrame noisy_frame(int w, int h, int colours, unsigned seed)
{
    TestFrame f = flat_frame(0, 0, w, h, 0);
    for (size_t i = 0; i < f.indices.size(); i++) {
        seed = seed * 1103515245 + 12345;
        f.indices[i] = Uint8((seed >> 16) % unsigned(colours));
    }
    return f;
}

class Gif : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        dir = make_temp_dir();
    }
    void TearDown() override
    {
        decoder_probe = PROBE_NONE;
        SDL_Quit();
    }
    Decoded decode(const std::string &name, const std::vector<unsigned char> &file, const ViewPlan *plan = nullptr,
                   size_t room = 0)
    {
        write_file(dir + name, file);
        return decode_picture(
            {(dir + name).c_str(), false, room ? room : picture_budget, 1, always, nullptr, plan, all_frames});
    }
    std::string dir;
    SavedLimits saved;
    bool all_frames = true;
};

}  // namespace

// The colours SDL_image gave, the transparent one black; interlaced rows in
// their places, a frame's own palette, a frame smaller than the screen.
TEST_F(Gif, AStillShowsAsSdlImageShowedItItsTransparentColourBlack)
{
    struct Case {
        const char *name;
        bool interlaced, local;
        int transparent;
    } cases[] = {
        {"plain", false, false, -1},
        {"interlaced", true, false, -1},
        {"transparent", false, false, 4},
        {"local palette", true, true, 1},
    };
    for (const Case &c : cases) {
        TestFrame f = noisy_frame(21, 19, c.local ? 2 : 5, 7);
        f.interlaced = c.interlaced;
        f.transparent = c.transparent;
        if (c.local)
            f.palette = LOCAL;
        std::vector<unsigned char> file = gif_file(21, 19, PALETTE, {f});
        Decoded d = decode(std::string(c.name) + ".gif", file);
        ASSERT_NE(d.surface, nullptr) << c.name << ": " << int(d.fault);
        EXPECT_EQ(int(d.fault), int(FAULT_NONE)) << c.name;
        EXPECT_EQ(d.animation.frames, 0) << c.name;
        SDL_Surface *want = shown_by_sdl_image((dir + c.name + ".gif").c_str());
        ASSERT_NE(want, nullptr) << c.name;
        ASSERT_EQ(d.surface->w, want->w);
        ASSERT_EQ(d.surface->h, want->h);
        int wrong = 0;
        for (int y = 0; y < 19; y++)
            for (int x = 0; x < 21; x++) {
                bool clear = f.indices[size_t(y) * 21 + x] == c.transparent;
                wrong += at(d.surface, -1, x, y) != (clear ? 0 : at(want, -1, x, y));
            }
        EXPECT_EQ(wrong, 0) << c.name;
        SDL_FreeSurface(want);
        release_picture(d.surface);
    }
}

// Frame 0 fills the screen red, frame 1 puts green at (2,1) 3x2, frame 2
// its own yellow at (4,3) 2x2 with two pixels transparent: each frame as
// held shows what the frames before it left, by their disposal.
TEST_F(Gif, EachFrameIsComposedAsTheFramesBeforeItAreDisposedOf)
{
    struct Case {
        int d0, d1;
        Uint16 p1, p2, q2, t2;  // (0,0) in frames 1 and 2; (2,1) in frame 2; the transparent (5,3) in frame 2
    } cases[] = {
        {0, 0, RED, RED, GREEN, RED},  // unspecified: kept
        {1, 1, RED, RED, GREEN, RED},
        {1, 2, RED, RED, 0, RED},      // background: cleared to nothing, over black
        {1, 3, RED, RED, RED, RED},    // previous: what was under it
        {2, 1, 0, 0, GREEN, 0},
        {3, 3, 0, 0, 0, 0},            // the first put back to the empty screen
    };
    for (const Case &c : cases) {
        std::string what = "disposals " + std::to_string(c.d0) + "," + std::to_string(c.d1);
        TestFrame f0 = flat_frame(0, 0, 8, 6, 0), f1 = flat_frame(2, 1, 3, 2, 1), f2 = flat_frame(4, 3, 2, 2, 0);
        f0.disposal = c.d0;
        f1.disposal = c.d1;
        f2.palette = LOCAL;
        f2.transparent = 1;
        f2.indices = {0, 1, 1, 0};
        Decoded d = decode("d.gif", gif_file(8, 6, PALETTE, {f0, f1, f2}));
        ASSERT_NE(d.surface, nullptr) << what;
        ASSERT_EQ(d.animation.frames, 3) << what;
        EXPECT_EQ(at(d.surface, -1, 0, 0), RED) << what;  // shown: the first frame
        EXPECT_EQ(at(d.surface, 0, 0, 0), RED) << what;
        EXPECT_EQ(at(d.surface, 0, 2, 1), RED) << what;
        EXPECT_EQ(at(d.surface, 1, 0, 0), c.p1) << what;
        EXPECT_EQ(at(d.surface, 1, 2, 1), GREEN) << what;
        EXPECT_EQ(at(d.surface, 1, 4, 2), GREEN) << what;
        EXPECT_EQ(at(d.surface, 1, 5, 2), c.p1) << what;
        EXPECT_EQ(at(d.surface, 2, 0, 0), c.p2) << what;
        EXPECT_EQ(at(d.surface, 2, 2, 1), c.q2) << what;
        EXPECT_EQ(at(d.surface, 2, 4, 3), YELLOW) << what;
        EXPECT_EQ(at(d.surface, 2, 5, 4), YELLOW) << what;
        EXPECT_EQ(at(d.surface, 2, 5, 3), c.t2) << what;
        EXPECT_EQ(at(d.surface, 2, 4, 4), c.t2) << what;
        release_picture(d.surface);
    }
}

// Held at half size each frame's pixels are the means of their boxes; an
// interlaced frame lands row by row where it belongs.
TEST_F(Gif, HeldReducedEachFrameIsTheMeanOfItsBoxes)
{
    TestFrame f0 = flat_frame(0, 0, 64, 48, 0), f1 = flat_frame(0, 0, 2, 2, 1);
    for (size_t i = 1; i < f0.indices.size(); i += 2)
        f0.indices[i] = 3;  // red and white columns
    TestFrame f2 = flat_frame(0, 40, 64, 8, 2);
    for (int y = 0; y < 8; y++)
        f2.indices[size_t(y) * 64] = Uint8(y % 2 ? 2 : 1);  // column 0 green on the even rows, blue on the odd
    f2.interlaced = true;
    const ViewPlan small{16, 12, 0, 1, 0};
    Decoded d = decode("half.gif", gif_file(64, 48, PALETTE, {f0, f1, f2}), &small);
    ASSERT_NE(d.surface, nullptr) << int(d.fault);
    ASSERT_EQ(int(d.size.shift), 1);
    ASSERT_EQ(d.animation.frames, 3);
    const Uint16 pink = Uint16(31 << 11 | 32 << 5 | 16);  // red and white: 63/2 and 31/2 rounded up
    const Uint16 cyanish = Uint16(0 << 11 | 16 << 5 | 23);  // a green and three blues
    EXPECT_EQ(at(d.surface, -1, 0, 0), pink);
    EXPECT_EQ(at(d.surface, 0, 31, 23), pink);
    EXPECT_EQ(at(d.surface, 1, 0, 0), GREEN);
    EXPECT_EQ(at(d.surface, 1, 1, 0), pink);
    EXPECT_EQ(at(d.surface, 2, 0, 0), GREEN);
    EXPECT_EQ(at(d.surface, 2, 0, 20), cyanish);
    EXPECT_EQ(at(d.surface, 2, 0, 23), cyanish);
    EXPECT_EQ(at(d.surface, 2, 1, 20), BLUE);
    EXPECT_EQ(at(d.surface, 2, 0, 19), pink);
    release_picture(d.surface);
}

// Delays in hundredths, 0 and 1 as browsers show them; plays: once without
// the loop extension, for ever at 0, else once and that many more.
TEST_F(Gif, DelaysAndPlaysAreThoseOfTheFile)
{
    struct Case {
        int loops;
        Uint32 plays;
    } cases[] = {{-1, 1}, {0, 0}, {3, 4}, {65535, 65536}};
    const int delays_cs[] = {0, 1, 2, 250};
    const Uint32 delays_ms[] = {100, 100, 20, 2500};
    for (const Case &c : cases) {
        std::vector<TestFrame> frames;
        for (int i = 0; i < 4; i++) {
            frames.push_back(flat_frame(0, 0, 4, 4, Uint8(i)));
            frames.back().delay_cs = delays_cs[i];
        }
        Decoded d = decode("l.gif", gif_file(4, 4, PALETTE, frames, c.loops));
        ASSERT_NE(d.surface, nullptr);
        ASSERT_EQ(d.animation.frames, 4);
        EXPECT_EQ(d.animation.plays, c.plays) << c.loops;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(d.animation.delay_ms[i], delays_ms[i]) << i;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(at(d.surface, i, 3, 3), rgb565_of(PALETTE[size_t(i)])) << i;
        release_picture(d.surface);
    }
}

// A file that ends inside its first frame shows the rows it has, the rest
// grey; inside a later one, the frames before it. Both say so.
TEST_F(Gif, ACutGifShowsWhatItHolds)
{
    std::vector<TestFrame> frames = {noisy_frame(64, 48, 4, 1), noisy_frame(64, 48, 4, 2), noisy_frame(64, 48, 4, 3)};
    const std::vector<unsigned char> one = gif_file(64, 48, PALETTE, {frames[0]});
    const std::vector<unsigned char> all = gif_file(64, 48, PALETTE, frames);
    Decoded whole = decode("whole.gif", all);
    ASSERT_NE(whole.surface, nullptr);
    struct Case {
        const char *name;
        size_t bytes;
        int frames;
    } cases[] = {{"in the first", one.size() * 6 / 10, 0}, {"in the last", all.size() - 300, 2}};
    for (const Case &c : cases) {
        Decoded d = decode("cut.gif", std::vector<unsigned char>(all.begin(), all.begin() + long(c.bytes)));
        ASSERT_NE(d.surface, nullptr) << c.name << ": " << int(d.fault);
        EXPECT_EQ(int(d.fault), int(FAULT_INCOMPLETE)) << c.name;
        EXPECT_EQ(d.animation.frames, c.frames) << c.name;
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(at(d.surface, -1, x, 0), at(whole.surface, -1, x, 0)) << c.name;
        if (!c.frames) {
            EXPECT_EQ(at(d.surface, -1, 0, 47), GREY) << c.name;
            EXPECT_EQ(at(d.surface, -1, 63, 47), GREY) << c.name;
        }
        for (int k = 0; k < c.frames; k++)
            for (int y = 0; y < 48; y++)
                ASSERT_EQ(at(d.surface, k, 5, y), at(whole.surface, k, 5, y)) << c.name << " frame " << k;
        release_picture(d.surface);
    }
    release_picture(whole.surface);
}

// The frames kept are those the room holds beside the picture shown.
TEST_F(Gif, AnAnimationKeepsTheFramesTheRoomHolds)
{
    std::vector<TestFrame> frames;
    for (int i = 0; i < 12; i++)
        frames.push_back(flat_frame(0, 0, 320, 240, Uint8(i % 4)));
    const size_t frame = 320 * 240 * 2;
    Decoded d = decode("many.gif", gif_file(320, 240, PALETTE, frames), nullptr, frame * 6 + 100);
    ASSERT_NE(d.surface, nullptr) << int(d.fault);
    EXPECT_EQ(d.animation.frames, 5);
    EXPECT_EQ(at(d.surface, 4, 319, 239), RED);
    EXPECT_EQ(picture_bytes(d.surface), whole_pages(frame * 6));
    release_picture(d.surface);
}

// A child's word for more frames than may be, or than its room holds, is
// no picture.
TEST_F(Gif, AChildThatLiesAboutItsFramesIsRefused)
{
    std::vector<unsigned char> file =
        gif_file(320, 240, PALETTE, {flat_frame(0, 0, 320, 240, 0), flat_frame(0, 0, 1, 1, 1)});
    for (Uint8 probe : {PROBE_FRAMES_PAST, PROBE_FRAMES_BEYOND}) {
        decoder_probe = probe;
        Decoded d = decode("lie.gif", file, nullptr, size_t(16) << 20);
        EXPECT_EQ(d.surface, nullptr) << int(probe);
        EXPECT_EQ(int(d.fault), int(FAULT_DAMAGED)) << int(probe);
    }
    decoder_probe = PROBE_NONE;
    Decoded d = decode("lie.gif", file, nullptr, size_t(16) << 20);
    ASSERT_NE(d.surface, nullptr);
    EXPECT_EQ(d.animation.frames, 2);
    release_picture(d.surface);
}

namespace {

// The frame the picture shows, by its colour: frame i is PALETTE[i].
int shown_frame()
{
    Uint16 v = at(image, -1, 0, 0);
    for (int i = 0; i < 4; i++)
        if (v == rgb565_of(PALETTE[size_t(i)]))
            return i;
    return -1;
}

}  // namespace

// Driven by the frame loop's clock: each frame at its delay, through twice,
// held while the picture is not on top, begun again when it is installed
// again; a delay no file could give holds no longer than the longest.
TEST_F(Gif, ThePlayerShowsEachFrameInItsTurn)
{
    std::vector<TestFrame> frames;
    for (int i = 0; i < 3; i++) {
        frames.push_back(flat_frame(0, 0, 8, 8, Uint8(i)));
        frames.back().delay_cs = 10 * (i + 1);
    }
    Decoded d = decode("p.gif", gif_file(8, 8, PALETTE, frames, 1));
    ASSERT_NE(d.surface, nullptr);
    image = d.surface;
    image_animation = d.animation;
    struct Step {
        Uint32 at;
        bool shown;
        int frame;
    } steps[] = {
        {1000, true, 0}, {1099, true, 0}, {1100, true, 1}, {1299, true, 1}, {1300, true, 2},
        {1600, true, 0},                                    // the second time through
        {1700, true, 1}, {1750, false, 1}, {9000, false, 1}, // held with 150 ms to go
        {10000, true, 1}, {10149, true, 1}, {10150, true, 2}, {10450, true, 2}, {99999, true, 2},  // ended on its last
    };
    for (const Step &s : steps) {
        play_animation(s.at, s.shown);
        EXPECT_EQ(shown_frame(), s.frame) << "at " << s.at;
    }
    image_serial++;  // installed again: from the first frame
    EXPECT_TRUE(play_animation(100000, true).redraw);
    EXPECT_EQ(shown_frame(), 0);
    image_animation.delay_ms[0] = 0xFFFFFFFF;
    image_animation.delay_ms[1] = 0;
    image_serial++;
    play_animation(200000, true);
    play_animation(200000 + 655349, true);
    EXPECT_EQ(shown_frame(), 0);
    play_animation(200000 + 655350, true);
    EXPECT_EQ(shown_frame(), 1);
    play_animation(200000 + 655351, true);
    EXPECT_EQ(shown_frame(), 2);
    image = nullptr;
    release_picture(d.surface);
}

// Unless every frame is asked for, the first is the picture, told to have
// more after it; the loader shows it, then has every frame decoded beside
// it, which takes its place and plays; the picture stepped back to plays
// at once.
TEST_F(Gif, TheFirstFrameComesFirstAndTheRestBesideIt)
{
    all_frames = false;
    std::vector<TestFrame> frames = {flat_frame(0, 0, 8, 8, 0), flat_frame(0, 0, 8, 8, 1), flat_frame(0, 0, 8, 8, 2)};
    const std::vector<unsigned char> file = gif_file(8, 8, PALETTE, frames);
    Decoded first = decode("a.gif", file);
    ASSERT_NE(first.surface, nullptr);
    EXPECT_EQ(first.animation.frames, 0);
    EXPECT_EQ(first.animation.more, 1);
    EXPECT_EQ(at(first.surface, -1, 0, 0), RED);
    EXPECT_EQ(picture_bytes(first.surface), whole_pages(size_t(first.surface->h) * first.surface->pitch));
    release_picture(first.surface);
    Decoded still = decode("b.gif", gif_file(8, 8, PALETTE, {frames[1]}));
    ASSERT_NE(still.surface, nullptr);
    EXPECT_EQ(still.animation.more, 0);
    release_picture(still.surface);
}

namespace {

class GifLoader : public CacheTest {};

}  // namespace

TEST_F(GifLoader, TheLoaderShowsTheFirstFrameThenEveryFrame)
{
    std::vector<TestFrame> frames = {flat_frame(0, 0, 8, 8, 0), flat_frame(0, 0, 8, 8, 1), flat_frame(0, 0, 8, 8, 2)};
    write_file(dir + "a.gif", gif_file(8, 8, PALETTE, frames));
    write_file(dir + "b.gif", gif_file(8, 8, PALETTE, {frames[1]}));
    write_file(dir + "c.gif", gif_file(8, 8, PALETTE, {frames[2]}));
    list(dir);
    file_index = index_of("a.gif");
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image_animation.frames, 0);
    const SDL_Surface *first = image;
    take_loader_news();
    loader_pass(c);  // every frame, in its place
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image, first);
    EXPECT_EQ(image_animation.frames, 3);
    EXPECT_EQ(at(image, 2, 0, 0), BLUE);
    take_loader_news();
    loader_pass(c);  // the neighbour
    file_index = index_of("b.gif");
    loader_pass(c);
    EXPECT_EQ(image_animation.frames, 0);
    EXPECT_EQ(at(image, -1, 0, 0), GREEN);
    take_loader_news();
    file_index = index_of("a.gif");
    loader_pass(c);  // from the neighbour it became
    EXPECT_EQ(image_animation.frames, 3);
    EXPECT_EQ(at(image, 2, 0, 0), BLUE);
}
