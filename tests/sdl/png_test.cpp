// PNGs decoded by libpng in the child, straight into 5-6-5: every file of
// PngSuite shows as it did through SDL_image, reduced ones are the means of
// their boxes, any size shows, and a cut file shows its rows.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <png.h>

#include "decoder/decoder.h"
#include "decoder/png.h"
#include "scale/normalise.h"
#include "support/decoders.h"
#include "support/fixtures.h"
#include "support/pngs.h"

namespace {

bool always(int) { return true; }

std::vector<std::string> suite(bool corrupt)
{
    std::vector<std::string> names;
    DIR *d = opendir(TEST_SOURCE_DIR "/pngsuite");
    EXPECT_NE(d, nullptr) << "tests/pngsuite is missing";
    for (dirent *e = d ? readdir(d) : nullptr; e; e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0 && (n[0] == 'x') == corrupt)
            names.push_back(n);
    }
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string suite_path(const std::string &name)
{
    return TEST_SOURCE_DIR "/pngsuite/" + name;
}

Uint16 at(const SDL_Surface *s, int x, int y)
{
    Uint16 v;
    memcpy(&v, static_cast<const Uint8 *>(s->pixels) + size_t(y) * s->pitch + size_t(x) * 2, 2);
    return v;
}

// Which rows and columns of two 5-6-5 pictures of one size differ; empty
// when none.
std::string first_difference(const SDL_Surface *got, const SDL_Surface *want)
{
    if (got->w != want->w || got->h != want->h)
        return std::to_string(got->w) + "x" + std::to_string(got->h) + " for " + std::to_string(want->w) + "x" +
               std::to_string(want->h);
    for (int y = 0; y < want->h; y++)
        for (int x = 0; x < want->w; x++)
            if (at(got, x, y) != at(want, x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(at(got, x, y)) +
                       " for " + std::to_string(at(want, x, y));
    return "";
}

Uint16 pack(unsigned r, unsigned g, unsigned b)
{
    return Uint16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// The picture SDL_image gives held at 1/2^shift: each held pixel the
// rounded mean of its box's colours over black. None for the 2-byte
// surfaces SDL_image gives grey PNGs with a transparent grey (already cut
// to 5-6-5 there).
SDL_Surface *reduced_by_sdl_image(const char *path, int shift)
{
    SDL_Surface *s = IMG_Load(path);
    if (!s)
        return nullptr;
    normalise_picture(s);
    const int bpp = s->format->BytesPerPixel;
    SDL_Surface *out = nullptr;
    if (bpp != 2) {
        int step = 1 << shift, w = (s->w + step - 1) >> shift, h = (s->h + step - 1) >> shift;
        out = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                Uint32 sum[3] = {0, 0, 0}, n = 0;
                for (int v = y * step; v < std::min(s->h, (y + 1) * step); v++)
                    for (int u = x * step; u < std::min(s->w, (x + 1) * step); u++, n++) {
                        const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + size_t(v) * s->pitch + size_t(u) * bpp;
                        Uint8 c[4] = {0, 0, 0, 255};
                        if (bpp == 1) {
                            const SDL_Color &k = s->format->palette->colors[*p];
                            c[0] = k.r, c[1] = k.g, c[2] = k.b;
                        } else {
                            memcpy(c, p, size_t(bpp));
                        }
                        Uint32 f = c[3] * 257u + (c[3] == 255);
                        for (int k = 0; k < 3; k++)
                            sum[k] += (c[k] * f) >> 16;
                    }
                Uint16 px = pack((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n);
                memcpy(static_cast<Uint8 *>(out->pixels) + size_t(y) * out->pitch + size_t(x) * 2, &px, 2);
            }
    }
    SDL_FreeSurface(s);
    return out;
}

class Png : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        dir = make_temp_dir();
    }
    void TearDown() override
    {
        SDL_Quit();
    }
    static Decoded decode(const std::string &path, const ViewPlan *plan = nullptr, RowsWritten rows = nullptr)
    {
        return decode_picture({path.c_str(), false, picture_budget, 1, always, rows, plan});
    }
    std::string dir;
    SavedLimits saved;
};

}  // namespace

TEST_F(Png, EveryGoodFileOfPngSuiteShowsAsSdlImageShowedIt)
{
    std::vector<std::string> names = suite(false);
    ASSERT_GE(names.size(), 150u);
    for (const std::string &n : names) {
        Decoded d = decode(suite_path(n));
        SDL_Surface *want = shown_by_sdl_image(suite_path(n).c_str());
        ASSERT_NE(want, nullptr) << n;
        ASSERT_NE(d.surface, nullptr) << n;
        EXPECT_EQ(int(d.fault), int(FAULT_NONE)) << n;
        EXPECT_EQ(d.surface->format->BytesPerPixel, 2) << n;
        EXPECT_EQ(d.size.shift, 0) << n;
        EXPECT_EQ(first_difference(d.surface, want), "") << n;
        SDL_FreeSurface(want);
        release_picture(d.surface);
    }
}

TEST_F(Png, HeldReducedEachPixelIsTheMeanOfItsBox)
{
    // 32x32 pictures (some smaller, odd sizes among them) in views that want
    // 1/2 and 1/4 of them.
    const ViewPlan plans[] = {{10, 10, 0, 1, 0}, {5, 5, 0, 1, 0}};
    int compared = 0;
    for (const std::string &n : suite(false)) {
        for (int shift : {1, 2}) {
            Decoded d = decode(suite_path(n), &plans[shift - 1]);
            ASSERT_NE(d.surface, nullptr) << n;
            SDL_Surface *want = reduced_by_sdl_image(suite_path(n).c_str(), d.size.shift);
            if (want) {
                compared++;
                EXPECT_EQ(first_difference(d.surface, want), "") << n << " at 1/" << (1 << d.size.shift);
            }
            if (d.size.w == 32 && d.size.h == 32) {
                EXPECT_EQ(int(d.size.shift), shift) << n;
            }
            SDL_FreeSurface(want);
            release_picture(d.surface);
        }
    }
    EXPECT_GE(compared, 250);
}

namespace {

// Bytes that take every turn of every filter: no two neighbours alike.
std::vector<unsigned char> noise(size_t n)
{
    std::vector<unsigned char> v(n);
    Uint32 x = 12345;
    for (unsigned char &b : v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = Uint8(x >> 11);
    }
    return v;
}

}  // namespace

// Every filter on every kind of 8-bit row, the data in chunks of 100
// bytes, whole and held reduced: as SDL_image shows them. Their rows come
// to more than 64 KB, which the decoder inflates at a time.
TEST_F(Png, EveryFilterOfEveryEightBitKindShowsAsSdlImageShowsIt)
{
    const Uint32 w = 1001, h = 70;  // boxes cut short at the edges
    const struct {
        const char *name;
        int colour, channels;
    } kinds[] = {{"grey", PNG_COLOR_TYPE_GRAY, 1},
                 {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                 {"RGB", PNG_COLOR_TYPE_RGB, 3},
                 {"RGBA", PNG_COLOR_TYPE_RGBA, 4},
                 {"palette", PNG_COLOR_TYPE_PALETTE, 1}};
    const struct {
        const char *name;
        int flag;
    } filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB}, {"up", PNG_FILTER_UP},
                   {"average", PNG_FILTER_AVG}, {"Paeth", PNG_FILTER_PAETH}};
    const ViewPlan plans[] = {{333, 23, 0, 1, 0}, {166, 11, 0, 1, 0}};  // held at 1/2, 1/4
    for (const auto &k : kinds) {
        const std::vector<unsigned char> pixels = noise(size_t(w) * h * k.channels);
        for (const auto &f : filters) {
            std::string what = std::string(k.name) + ", " + f.name, path = dir + "f.png";
            write_png_rows(path.c_str(), {w, h, k.colour, false, f.flag, 100},
                           [&](Uint32 y) { return pixels.data() + size_t(y) * w * k.channels; });
            Decoded d = decode(path);
            SDL_Surface *want = shown_by_sdl_image(path.c_str());
            ASSERT_NE(d.surface, nullptr) << what;
            ASSERT_NE(want, nullptr) << what;
            EXPECT_EQ(first_difference(d.surface, want), "") << what;
            SDL_FreeSurface(want);
            release_picture(d.surface);
            for (int shift : {1, 2}) {
                d = decode(path, &plans[shift - 1]);
                want = reduced_by_sdl_image(path.c_str(), shift);
                ASSERT_NE(d.surface, nullptr) << what;
                ASSERT_NE(want, nullptr) << what;
                EXPECT_EQ(int(d.size.shift), shift) << what;
                EXPECT_EQ(first_difference(d.surface, want), "") << what << " at 1/" << (1 << shift);
                SDL_FreeSurface(want);
                release_picture(d.surface);
            }
        }
    }
}

// Cut after a known row (the data in stored blocks, so each byte's place
// is known), every row before the cut shows, the rest grey.
TEST_F(Png, ACutPngShowsEveryRowItHolds)
{
    const Uint32 w = 64, h = 400, stride = w * 3 + 1;
    std::vector<unsigned char> rows = noise(size_t(stride) * h);
    for (Uint32 y = 0; y < h; y++)
        rows[size_t(y) * stride] = 0;
    const std::vector<unsigned char> file = png_file(w, h, 8, PNG_COLOR_TYPE_RGB, {}, rows);
    write_file(dir + "whole.png", file);
    Decoded whole = decode(dir + "whole.png");
    ASSERT_NE(whole.surface, nullptr);
    const char idat[] = "IDAT";
    const size_t data = size_t(std::search(file.begin(), file.end(), idat, idat + 4) - file.begin()) + 4;
    for (Uint32 held : {1u, 350u, 399u}) {
        const size_t k = size_t(held) * stride;  // the stream's bytes: its header, then 5 before every 65535
        std::vector<unsigned char> cut(file.begin(), file.begin() + ptrdiff_t(data + 2 + 5 * (k / 65535 + 1) + k));
        write_file(dir + "cut.png", cut);
        Decoded d = decode(dir + "cut.png");
        ASSERT_NE(d.surface, nullptr) << held;
        EXPECT_EQ(int(d.fault), int(FAULT_INCOMPLETE)) << held;
        for (Uint32 y = 0; y < h; y++)
            for (int x : {0, int(w) - 1})
                ASSERT_EQ(at(d.surface, x, int(y)), y < held ? at(whole.surface, x, int(y)) : pack(128, 128, 128))
                    << "row " << y << " of a file cut after " << held;
        release_picture(d.surface);
    }
    release_picture(whole.surface);
}

// A CRC that does not match its chunk, in the image data's first chunks
// or its last, with every row decoded from it.
TEST_F(Png, ImageDataThatFailsItsCrcIsDamaged)
{
    const Uint32 w = 45, h = 29;
    const std::vector<unsigned char> pixels = noise(size_t(w) * h * 3);
    std::string path = dir + "good.png";
    write_png_rows(path.c_str(), {w, h, PNG_COLOR_TYPE_RGB, false, PNG_FILTER_PAETH, 100},
                   [&](Uint32 y) { return pixels.data() + size_t(y) * w * 3; });
    const std::vector<unsigned char> file = read_file(path);
    std::vector<size_t> idat;  // where each chunk's data begins
    for (size_t at = 8; at + 8 <= file.size();) {
        size_t n = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
        if (memcmp(&file[at + 4], "IDAT", 4) == 0)
            idat.push_back(at + 8);
        at += 12 + n;
    }
    ASSERT_GE(idat.size(), 10u);
    Decoded whole = decode(path);
    ASSERT_NE(whole.surface, nullptr);
    release_picture(whole.surface);
    for (size_t chunk : {size_t(1), idat.size() - 1}) {
        std::vector<unsigned char> bad = file;
        bad[idat[chunk]] ^= 0x10;
        write_file(dir + "bad.png", bad);
        Decoded d = decode(dir + "bad.png");
        EXPECT_EQ(d.surface, nullptr) << "chunk " << chunk;
        EXPECT_EQ(int(d.fault), int(FAULT_DAMAGED)) << "chunk " << chunk;
        release_picture(d.surface);
    }
}

TEST_F(Png, TheCorruptFilesOfPngSuiteAreRefused)
{
    std::vector<std::string> names = suite(true);
    ASSERT_EQ(names.size(), 14u);
    for (const std::string &n : names) {
        Decoded d = decode(suite_path(n));
        EXPECT_EQ(d.surface, nullptr) << n;
        EXPECT_TRUE(d.fault == FAULT_DAMAGED || d.fault == FAULT_NOT_A_PICTURE) << n << ": " << int(d.fault);
    }
    EXPECT_TRUE(no_decoder_running());
}

// Alpha is laid over black as soon as one pixel says anything; one that is
// 0 throughout says nothing, and the picture is opaque.
TEST_F(Png, AnAlphaThatIsZeroEverywhereIsOpaqueElseTheRowsAboveAreBlack)
{
    const int w = 4, h = 6;
    struct Case {
        const char *name;
        int alpha_row;  // the first with alpha, -1 none
    } cases[] = {{"none.png", -1}, {"late.png", 4}, {"first.png", 0}};
    const ViewPlan half{2, 3, 0, 1, 0};
    for (const Case &c : cases) {
        std::vector<unsigned char> rows;
        for (int y = 0; y < h; y++) {
            rows.push_back(0);
            for (int x = 0; x < w; x++)
                for (unsigned char v : {Uint8(200), Uint8(100), Uint8(40), Uint8(y >= c.alpha_row && c.alpha_row >= 0 ? 255 : 0)})
                    rows.push_back(v);
        }
        write_file(dir + c.name, png_file(w, h, 8, 6, {}, rows));
        for (const ViewPlan *plan : {static_cast<const ViewPlan *>(nullptr), &half}) {
            Decoded d = decode(dir + c.name, plan);
            ASSERT_NE(d.surface, nullptr) << c.name;
            const int step = 1 << d.size.shift;
            for (int y = 0; y < d.surface->h; y++) {
                bool opaque = c.alpha_row < 0 || y * step >= c.alpha_row;
                EXPECT_EQ(at(d.surface, 0, y), opaque ? pack(200, 100, 40) : 0) << c.name << " row " << y << " at 1/" << step;
            }
            release_picture(d.surface);
        }
    }
}

// No surface SDL can make holds them (a row's length is kept in 16 bits), and
// 20000x20000 whole would take 800 MB: each is held as its view needs.
TEST_F(Png, AnyWidthOrHeightShowsHeldForItsView)
{
    struct Case {
        Uint32 w, h;
        int shift;  // for a 320x240 view, fitted
    } cases[] = {{17000, 1000, 5}, {40000, 200, 6}, {20000, 20000, 5}};
    const ViewPlan fitted{320, 240, 0, 1, 0};
    // What is tested is the size, not the time: 400 million pixels take
    // their while under a sanitizer or an emulator.
    decode_time_limit_ms = 600000;
    for (const Case &c : cases) {
        std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        std::string path = dir + what + ".png";
        write_two_grey_png(path.c_str(), c.w, c.h, c.h / 2, 40, 200);
        Decoded d = decode(path, &fitted);
        ASSERT_NE(d.surface, nullptr) << what << ": " << int(d.fault);
        EXPECT_EQ(d.size.w, c.w) << what;
        EXPECT_EQ(d.size.h, c.h) << what;
        EXPECT_EQ(int(d.size.shift), c.shift) << what;
        EXPECT_EQ(Uint32(d.surface->w), (c.w + (1u << c.shift) - 1) >> c.shift) << what;
        EXPECT_EQ(at(d.surface, 0, 0), pack(40, 40, 40)) << what;
        EXPECT_EQ(at(d.surface, d.surface->w - 1, d.surface->h - 1), pack(200, 200, 200)) << what;
        remove(path.c_str());
        release_picture(d.surface);
    }
}

// 5120x2880 with alpha: whole in 29 MB at full size, and in less for the view.
TEST_F(Png, ALargeRgbaPngFitsTheDevicesMemory)
{
    memory_limit = size_t(64) << 20;  // as on the device
    picture_budget = size_t(52) << 20;
    const int w = 5120, h = 2880;
    std::vector<unsigned char> rows;
    rows.reserve(size_t(h) * (w * 4 + 1));
    for (int y = 0; y < h; y++) {
        rows.push_back(0);
        for (int x = 0; x < w; x++)
            for (unsigned char v : {Uint8(x), Uint8(y), Uint8(x + y), Uint8(128)})
                rows.push_back(v);
    }
    write_file(dir + "big.png", png_file(w, h, 8, 6, {}, rows));
    const ViewPlan fitted{320, 240, 0, 1, 0};
    for (const ViewPlan *plan : {static_cast<const ViewPlan *>(nullptr), &fitted}) {
        Decoded d = decode(dir + "big.png", plan);
        ASSERT_NE(d.surface, nullptr) << int(d.fault) << " " << d.takes;
        EXPECT_EQ(int(d.size.shift), plan ? 3 : 0);
        EXPECT_EQ(d.size.w, w);
        // 200 over black at half: 100.
        if (!plan) {
            EXPECT_EQ(at(d.surface, 200, 0), pack(100, 0, 100));
        }
        release_picture(d.surface);
    }
}

namespace {

int rows_told;
void count_rows(const PartialPicture &p)
{
    if (!p.look && p.rows > rows_told)
        rows_told = p.rows;
}

std::vector<int> rows_in_turn;
void note_rows(const JpegOut &, int rows)
{
    rows_in_turn.push_back(rows);
}

// The rows decode_png tells, one call each, as it goes.
std::vector<int> rows_as_told(const std::string &path, const ViewPlan *plan)
{
    rows_in_turn.clear();
    std::vector<Uint8> room(size_t(4) << 20);
    FILE *f = fopen(path.c_str(), "rb");
    JpegOut o;
    EXPECT_TRUE(f && decode_png(f, {room.data(), room.size(), room.size(), plan, [](size_t) {}, note_rows}, o)) << path;
    if (f)
        fclose(f);
    return rows_in_turn;
}

}  // namespace

// The rows in place are told as they come, as a JPEG's are; a file that
// ends shows those it holds, grey below, and says so.
TEST_F(Png, ACutPngShowsItsRowsAndSaysSo)
{
    const ViewPlan half{160, 120, 0, 1, 0};
    for (bool interlaced : {false, true}) {
        std::string path = dir + (interlaced ? "i.png" : "p.png");
        make_picture(path, std::string("-seed 2 -size 640x480 plasma:fractal") + (interlaced ? " -interlace PNG" : ""), "png24");
        const std::vector<unsigned char> file = read_file(path);
        for (const ViewPlan *plan : {static_cast<const ViewPlan *>(nullptr), &half}) {
            std::string what = std::string(interlaced ? "interlaced" : "not interlaced") + (plan ? " at 1/2" : " whole");
            rows_told = 0;
            Decoded whole = decode(path, plan, count_rows);
            ASSERT_NE(whole.surface, nullptr) << what;
            EXPECT_EQ(int(whole.fault), int(FAULT_NONE)) << what;
            EXPECT_EQ(rows_told, whole.surface->h) << what;
            // Row by row where rows come whole; an interlaced picture at its end.
            std::vector<int> told = rows_as_told(path, plan);
            std::vector<int> each(size_t(whole.surface->h));
            for (size_t i = 0; i < each.size(); i++)
                each[i] = int(i) + 1;
            EXPECT_EQ(told, interlaced ? std::vector<int>{whole.surface->h} : each) << what;
            write_file(dir + "cut.png", std::vector<unsigned char>(file.begin(), file.begin() + ptrdiff_t(file.size() * 3 / 4)));
            Decoded d = decode(dir + "cut.png", plan);
            ASSERT_NE(d.surface, nullptr) << what;
            EXPECT_EQ(int(d.fault), int(FAULT_INCOMPLETE)) << what;
            EXPECT_EQ(d.surface->w, whole.surface->w) << what;
            if (!interlaced || !plan) {  // else a box mixes the pass in with the one missing
                EXPECT_EQ(at(d.surface, d.surface->w - 1, d.surface->h - 1), pack(128, 128, 128)) << what;
            }
            if (!interlaced) {
                EXPECT_EQ(memcmp(d.surface->pixels, whole.surface->pixels, size_t(whole.surface->pitch) * 16), 0) << what;
            }
            release_picture(d.surface);
            release_picture(whole.surface);
            // Cut before its first row: nothing to show.
            write_file(dir + "cut.png", std::vector<unsigned char>(file.begin(), file.begin() + 100));
            d = decode(dir + "cut.png", plan);
            EXPECT_EQ(d.surface, nullptr) << what;
            EXPECT_EQ(int(d.fault), int(FAULT_DAMAGED)) << what;
        }
    }
}
