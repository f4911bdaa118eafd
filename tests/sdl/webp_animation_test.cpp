// Animated WebPs play as GIFs do: libwebp composes each frame on the
// canvas, held one after another over black, with its duration and the
// file's loop count.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "decoder/decoder.h"
#include "support/decoders.h"
#include "support/fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool always(int) { return true; }

void le(Bytes &b, Uint32 v, int n)
{
    for (int i = 0; i < n; i++)
        b.push_back(Uint8(v >> (8 * i)));
}

void chunk(Bytes &b, const char *type, const Bytes &data)
{
    b.insert(b.end(), type, type + 4);
    le(b, Uint32(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0);
}

struct WebpFrame {
    int x, y, w, h;  // x and y even
    Uint32 rgba;     // one colour all over, 0xAABBGGRR
    int duration_ms;
    bool blend, dispose;
};

// The frame's lossless bitstream: the VP8L chunk of a still WebP of it.
Bytes vp8l_chunk(const WebpFrame &f)
{
    std::vector<Uint32> px(size_t(f.w) * size_t(f.h), f.rgba);
    Uint8 *out = nullptr;
    size_t n = WebPEncodeLosslessRGBA(reinterpret_cast<const Uint8 *>(px.data()), f.w, f.h, f.w * 4, &out);
    EXPECT_GT(n, size_t(12));
    Bytes b(out + 12, out + n);  // after RIFF, its size and WEBP
    WebPFree(out);
    return b;
}

Bytes animated_webp(int w, int h, int loops, const std::vector<WebpFrame> &frames)
{
    Bytes body = {'W', 'E', 'B', 'P'}, vp8x, anim;
    le(vp8x, 0x12, 4);  // alpha, animation
    le(vp8x, Uint32(w - 1), 3);
    le(vp8x, Uint32(h - 1), 3);
    chunk(body, "VP8X", vp8x);
    le(anim, 0, 4);  // background
    le(anim, Uint32(loops), 2);
    chunk(body, "ANIM", anim);
    for (const WebpFrame &f : frames) {
        Bytes anmf;
        le(anmf, Uint32(f.x / 2), 3);
        le(anmf, Uint32(f.y / 2), 3);
        le(anmf, Uint32(f.w - 1), 3);
        le(anmf, Uint32(f.h - 1), 3);
        le(anmf, Uint32(f.duration_ms), 3);
        anmf.push_back(Uint8((f.blend ? 0 : 2) | (f.dispose ? 1 : 0)));
        Bytes v = vp8l_chunk(f);
        anmf.insert(anmf.end(), v.begin(), v.end());
        chunk(body, "ANMF", anmf);
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    le(file, Uint32(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Uint16 at(const SDL_Surface *s, int k, int x, int y)
{
    Uint16 v;
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + size_t(k + 1) * s->h * s->pitch;
    memcpy(&v, p + size_t(y) * s->pitch + size_t(x) * 2, 2);
    return v;
}

constexpr Uint16 RED = 0xF800, GREEN = 0x07E0, BLUE = 0x001F;

class WebpAnimation : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        dir = make_temp_dir();
    }
    void TearDown() override { SDL_Quit(); }
    Decoded decode(const Bytes &file, const ViewPlan *plan = nullptr)
    {
        write_file(dir + "a.webp", file);
        return decode_picture({(dir + "a.webp").c_str(), false, picture_budget, 1, always, nullptr, plan, all_frames});
    }
    std::string dir;
    SavedLimits saved;
    bool all_frames = true;
};

const std::vector<WebpFrame> FRAMES = {
    {0, 0, 16, 12, 0xFF0000FF, 0, true, false},   // red all over
    {4, 2, 4, 4, 0xFF00FF00, 10, false, true},    // green, cleared after
    {0, 0, 2, 2, 0x80FF0000, 200, true, false},   // blue at half over what is there
};

}  // namespace

TEST_F(WebpAnimation, EveryFrameIsHeldComposedWithItsDuration)
{
    Decoded d = decode(animated_webp(16, 12, 3, FRAMES));
    ASSERT_NE(d.surface, nullptr) << int(d.fault);
    EXPECT_EQ(int(d.fault), int(FAULT_NONE));
    ASSERT_EQ(d.animation.frames, 3);
    EXPECT_EQ(d.animation.plays, 3u);
    EXPECT_EQ(d.animation.delay_ms[0], 100u);  // 0 and 10 as browsers show them
    EXPECT_EQ(d.animation.delay_ms[1], 100u);
    EXPECT_EQ(d.animation.delay_ms[2], 200u);
    EXPECT_EQ(at(d.surface, -1, 5, 3), RED);
    EXPECT_EQ(at(d.surface, 0, 5, 3), RED);
    EXPECT_EQ(at(d.surface, 1, 5, 3), GREEN);
    EXPECT_EQ(at(d.surface, 1, 0, 0), RED);
    EXPECT_EQ(at(d.surface, 2, 5, 3), 0);  // cleared to nothing, over black
    EXPECT_EQ(at(d.surface, 2, 15, 11), RED);
    Uint16 mixed = at(d.surface, 2, 0, 0);
    EXPECT_NE(mixed, RED);
    EXPECT_NE(mixed, BLUE);
    EXPECT_GT(mixed >> 11, 10);  // red and blue both in it
    EXPECT_GT(mixed & 31, 10);
    release_picture(d.surface);
    // Held at half for a small view: each pixel the mean of its box.
    const ViewPlan small{4, 3, 0, 1, 0};
    Decoded half = decode(animated_webp(16, 12, 0, FRAMES), &small);
    ASSERT_NE(half.surface, nullptr);
    EXPECT_EQ(int(half.size.shift), 1);
    EXPECT_EQ(half.animation.plays, 0u);
    EXPECT_EQ(at(half.surface, 1, 2, 1), GREEN);
    EXPECT_EQ(at(half.surface, 2, 2, 1), 0);
    EXPECT_EQ(at(half.surface, 2, 7, 5), RED);
    release_picture(half.surface);
}

// One cut short shows its first frame, as before; unless every frame is
// asked for, so does any, told to have more.
TEST_F(WebpAnimation, ACutOneShowsItsFirstFrame)
{
    all_frames = false;
    Decoded first = decode(animated_webp(16, 12, 0, FRAMES));
    ASSERT_NE(first.surface, nullptr) << int(first.fault);
    EXPECT_EQ(first.animation.frames, 0);
    EXPECT_EQ(first.animation.more, 1);
    EXPECT_EQ(at(first.surface, -1, 5, 3), RED);
    release_picture(first.surface);
    all_frames = true;
    Bytes file = animated_webp(16, 12, 0, FRAMES);
    file.resize(file.size() - 10);
    Decoded d = decode(file);
    ASSERT_NE(d.surface, nullptr) << int(d.fault);
    EXPECT_EQ(d.animation.frames, 0);
    EXPECT_EQ(at(d.surface, -1, 5, 3), RED);
    release_picture(d.surface);
}
