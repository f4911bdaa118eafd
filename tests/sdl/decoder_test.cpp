// Decoding in a child process: good pictures come back exactly as SDL_image
// gives them, bad files fail without harm, and a decode nobody wants any
// more is given up at once.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <SDL_image.h>
#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "decoder/exif.h"
#include "decoder/jpeg.h"
#include "decoder/sandbox.h"
#include "decoder/webp.h"
#include "scale/normalise.h"
#include "scale/rgb565.h"
#include "scale/scale.h"
#include "support/decoders.h"
#include "support/fixtures.h"
#include "support/jpegs.h"
#include "support/pngs.h"
#include "support/raws.h"

// GCC says when a sanitizer with an allocator of its own is in; clang
// answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZERS_ALLOCATE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZERS_ALLOCATE 1
#endif
#endif
#ifndef SANITIZERS_ALLOCATE
#define SANITIZERS_ALLOCATE 0
#endif

namespace {

// SDL_image 1.2.12 dies of SIGSEGV reading this XPM: its pixel rows are missing.
const char CUT_XPM[] = "/* XPM */\nstatic char *x[] = {\n\"8 8 2 1\",\n\"a c #000000\",\n\"b c #ffffff\",\n";
bool always(int) { return true; }

int wanted_calls;
bool wanted_for_a_while(int)
{
    return ++wanted_calls < 10;
}

class Decoder : public ::testing::Test {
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
    std::string file(const std::string &name, const void *bytes, size_t n)
    {
        const unsigned char *b = static_cast<const unsigned char *>(bytes);
        write_file(dir + name, std::vector<unsigned char>(b, b + n));
        return dir + name;
    }
    Decoded decode(const std::string &path, bool jpeg = false, StillWanted wanted = always)
    {
        return decode_picture({path.c_str(), jpeg, picture_budget, 1, wanted});
    }
    // No decoder child is left running (a zombie waits for the next decode).
    static void expect_no_children()
    {
        EXPECT_TRUE(no_decoder_running()) << decoder_processes(true).size() << " still running";
    }
    std::string endless(const std::string &name = "endless.xcf", size_t size = 0)
    {
        write_endless_xcf(dir + name, size);
        return dir + name;
    }

    std::string dir;
    SavedLimits saved;
};

void expect_same_surface(SDL_Surface *got, SDL_Surface *want, const std::string &what)
{
    ASSERT_NE(got, nullptr) << what;
    ASSERT_NE(want, nullptr) << what;
    const SDL_PixelFormat *g = got->format, *w = want->format;
    EXPECT_EQ(got->w, want->w) << what;
    EXPECT_EQ(got->h, want->h) << what;
    ASSERT_EQ(got->pitch, want->pitch) << what;
    EXPECT_EQ(g->BitsPerPixel, w->BitsPerPixel) << what;
    EXPECT_EQ(g->Rmask, w->Rmask) << what;
    EXPECT_EQ(g->Gmask, w->Gmask) << what;
    EXPECT_EQ(g->Bmask, w->Bmask) << what;
    EXPECT_EQ(g->Amask, w->Amask) << what;
    EXPECT_EQ(got->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA), want->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA)) << what;
    if (want->flags & SDL_SRCCOLORKEY) {
        EXPECT_EQ(g->colorkey, w->colorkey) << what;
    }
    ASSERT_EQ(!g->palette, !w->palette) << what;
    if (w->palette) {
        ASSERT_EQ(g->palette->ncolors, w->palette->ncolors) << what;
        EXPECT_EQ(memcmp(g->palette->colors, w->palette->colors, sizeof(SDL_Color) * w->palette->ncolors), 0) << what;
    }
    size_t row = size_t(want->w) * w->BytesPerPixel;  // the padding is nobody's
    for (int y = 0; y < want->h; y++) {
        const Uint8 *a = static_cast<const Uint8 *>(got->pixels) + size_t(y) * got->pitch;
        const Uint8 *b = static_cast<const Uint8 *>(want->pixels) + size_t(y) * want->pitch;
        if (memcmp(a, b, row)) {
            size_t x = 0;
            while (a[x] == b[x])
                x++;
            ADD_FAILURE() << what << ": pixels differ in row " << y << " at byte " << x;
            return;
        }
    }
}

}  // namespace

TEST_F(Decoder, GoodPicturesComeBackAsSdlImageGivesThem)
{
    struct Case {
        const char *name, *args, *format;
    } cases[] = {
        {"a.bmp", "-size 37x23 gradient:red-blue", ""},
        {"a.tga", "-size 37x23 gradient:red-blue", ""},
        {"a.ppm", "-size 37x23 gradient:red-blue -depth 8", ""},
    };
    for (const Case &c : cases) {
        make_picture(dir + c.name, c.args, c.format);
        Decoded d = decode(dir + c.name);
        SDL_Surface *want = IMG_Load((dir + c.name).c_str());
        normalise_picture(want);  // done in the decoder too
        expect_same_surface(d.surface, want, c.name);
        SDL_FreeSurface(want);
        release_picture(d.surface);
    }
    // A PNG and a GIF arrive in the display's format, as the viewer showed
    // SDL_image's surface (PngSuite's every kind in png_test.cpp, GIF's in
    // gif_test.cpp).
    make_picture(dir + "rgba.png", "-size 37x23 gradient:red-none", "png32");
    make_picture(dir + "a.gif", "-size 37x23 gradient:lime-navy -colors 8");
    for (const char *name : {"rgba.png", "a.gif"}) {
        Decoded shown_565 = decode(dir + name);
        SDL_Surface *shown = shown_by_sdl_image((dir + name).c_str());
        expect_same_surface(shown_565.surface, shown, name);
        SDL_FreeSurface(shown);
        release_picture(shown_565.surface);
    }
    // A JPEG arrives in the display's format, converted as SDL_DisplayFormat does.
    make_picture(dir + "a.jpg", "-size 37x23 gradient:red-blue");
    Decoded d = decode(dir + "a.jpg", true);
    SDL_Surface *decoded = IMG_Load((dir + "a.jpg").c_str());
    SDL_Surface *want = SDL_DisplayFormat(decoded);
    expect_same_surface(d.surface, want, "a.jpg");
    SDL_FreeSurface(want);
    SDL_FreeSurface(decoded);
    release_picture(d.surface);
    expect_no_children();
}

TEST_F(Decoder, BadFilesFailWithoutHarm)
{
    const unsigned char cut_png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const std::string slow = endless();
    std::string bad[] = {
        file("cut.xpm", CUT_XPM, sizeof CUT_XPM - 1),
        slow,
        file("cut.png", cut_png, sizeof cut_png),
        file("empty.png", "", 0),
        dir + "fifo.png",
        dir + "folder.png",
        dir + "missing.png",
    };
    ASSERT_EQ(mkfifo((dir + "fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "folder.png").c_str(), 0755), 0);
    make_picture(dir + "good.png", "-size 8x6 xc:red", "png24");
    for (const std::string &path : bad) {
        decode_time_limit_ms = path == slow ? 300 : saved.time;  // the endless one runs out of it
        Decoded d = decode(path);
        decode_time_limit_ms = saved.time;
        EXPECT_EQ(d.surface, nullptr) << path;
        EXPECT_FALSE(d.abandoned) << path;
        Decoded good = decode(dir + "good.png");
        EXPECT_NE(good.surface, nullptr) << "after " << path;
        release_picture(good.surface);
    }
    expect_no_children();
}

TEST_F(Decoder, ADecodeNoLongerWantedIsGivenUp)
{
    std::string path = endless();
    wanted_calls = 0;
    Uint32 start = SDL_GetTicks();
    Decoded d = decode(path, false, wanted_for_a_while);
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_TRUE(d.abandoned);
    EXPECT_EQ(wanted_calls, 10);
    EXPECT_LT(SDL_GetTicks() - start, decode_time_limit_ms);
    expect_no_children();
}

TEST_F(Decoder, TheTimeLimitGrowsWithTheFileAndRunningOutOfItIsNoAbandonment)
{
    decode_time_limit_ms = 200;
    decode_time_per_mb_ms = 300;
    struct Case {
        size_t size;
        Uint32 allowed;  // ms: the limit's base, and its share for each whole MB
    } cases[] = {
        {0, 200},
        {(size_t(4) << 20) + 1000, 1400},
    };
    for (const Case &c : cases) {
        std::string path = endless("endless" + std::to_string(c.size) + ".xcf", c.size);
        auto start = std::chrono::steady_clock::now();
        Decoded d = decode(path);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(d.surface, nullptr) << c.size;
        EXPECT_FALSE(d.abandoned) << c.size;
        EXPECT_GE(took, c.allowed) << "given up early on a file of " << c.size << " bytes";
        EXPECT_LT(took, c.allowed + 20000) << c.size;
    }
    expect_no_children();
}

TEST_F(Decoder, APictureBeyondTheMemoryFailsOrSaysWhatItNeeds)
{
    make_picture(dir + "big.bmp", "-size 1000x1000 xc:red", "");  // 3 MB decoded, said in its header
    make_picture(dir + "big.tif", "-size 1000x1000 xc:red", "");  // no size read from its header
    for (const char *name : {"big.bmp", "big.tif"}) {
        std::string path = dir + name;
        picture_budget = size_t(2) << 20;  // too big for the device at all
        Decoded d = decode(path);
        EXPECT_EQ(d.surface, nullptr) << name;
        EXPECT_EQ(d.need, 0u) << name;
        picture_budget = size_t(8) << 20;  // fits, but not in the room left
        d = decode_picture({path.c_str(), false, size_t(1) << 20, 1, always});
        EXPECT_EQ(d.surface, nullptr) << name;
        EXPECT_GE(d.need, size_t(3000000)) << name;  // 3 or 4 bytes a pixel
        EXPECT_LE(d.need, size_t(4100000)) << name;
        d = decode(path);
        EXPECT_NE(d.surface, nullptr) << name;
        release_picture(d.surface);
    }
}

TEST_F(Decoder, ADecodeThatRunsOutOfMemoryFailsAlone)
{
    // A TIFF states no size where we look: SDL_image's own allocation of
    // 16 MB meets the child's memory limit of 4 MB.
    make_picture(dir + "big.tif", "-size 2000x2000 xc:red", "");
    make_picture(dir + "small.png", "-size 8x6 xc:red", "png24");
    memory_limit = size_t(4) << 20;
    picture_budget = size_t(64) << 20;
    Decoded d = decode(dir + "big.tif");
    EXPECT_EQ(d.surface, nullptr);
    d = decode(dir + "small.png");
    EXPECT_NE(d.surface, nullptr);
    release_picture(d.surface);
    expect_no_children();
}

TEST_F(Decoder, TheLimitComesFromTheEnvironmentElseTheMachine)
{
    // The pictures get the limit less 12 MB for the viewer, or half of a
    // limit under 24 MB.
    const struct {
        const char *mb;
        size_t limit_mb, budget_kb;
    } read[] = {{"24", 24, 12 << 10}, {"64", 64, 52 << 10}, {"16", 16, 8 << 10}, {"1", 1, 512}};
    for (auto r : read) {
        setenv("GLINTBOX_MEMORY_MB", r.mb, 1);
        ::testing::internal::CaptureStderr();
        decoder_init();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << r.mb;
        EXPECT_EQ(memory_limit, r.limit_mb << 20) << r.mb;
        EXPECT_EQ(picture_budget, r.budget_kb << 10) << r.mb;
    }
    // A value it cannot read is said, in one line, and the machine's memory used.
    for (const char *ignored : {"", "0", "12x", "-5", "64M", " 64"}) {
        setenv("GLINTBOX_MEMORY_MB", ignored, 1);
        ::testing::internal::CaptureStderr();
        decoder_init();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_GT(memory_limit, size_t(1) << 20) << '"' << ignored << '"';
        if (*ignored)
            EXPECT_EQ(said, std::string("glintbox: GLINTBOX_MEMORY_MB=") + ignored +
                                " is not a number of megabytes; using the memory available\n");
        else
            EXPECT_EQ(said, "") << "an empty value is none";
    }
    unsetenv("GLINTBOX_MEMORY_MB");
    decoder_init();
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    EXPECT_GT(memory_limit, size_t(1) << 20);
    EXPECT_LE(memory_limit, size_t(pages) * size_t(page));
}

TEST_F(Decoder, TheStampIsTheDecodedFiles)
{
    make_picture(dir + "a.png", "-size 8x6 xc:red", "png24");
    Decoded d = decode(dir + "a.png");
    FileStamp now;
    ASSERT_TRUE(stamp_of((dir + "a.png").c_str(), &now));
    EXPECT_TRUE(same_stamp(d.stamp, now));
    make_picture(dir + "a.png", "-size 9x6 xc:red", "png24");
    ASSERT_TRUE(stamp_of((dir + "a.png").c_str(), &now));
    EXPECT_FALSE(same_stamp(d.stamp, now));
    release_picture(d.surface);
}

// ---- JPEGs through libjpeg ----

#include <jpeglib.h>

namespace {

struct JpegKind {
    const char *name;
    int y_h, y_v;        // luma sampling: 1x1 4:4:4, 2x1 4:2:2, 2x2 4:2:0
    bool progressive, grey;
    int restart_rows;
};

// Writes a w x h JPEG whose pixels come from colour(x, y) as R, G, B (or C,
// M, Y, K for four components), with libjpeg itself, so every kind of file
// can be made exactly.
template <typename Colour>
void write_jpeg(const std::string &path, int w, int h, const JpegKind &k, Colour colour,
                J_COLOR_SPACE in = JCS_RGB, J_COLOR_SPACE stored = JCS_UNKNOWN, bool adobe = false)
{
    TestJpeg s;
    s.w = w;
    s.h = h;
    s.in = k.grey ? JCS_GRAYSCALE : in;
    s.stored = stored;
    s.adobe = adobe || stored == JCS_YCCK;
    s.quality = 95;
    s.y_h = k.y_h;
    s.y_v = k.y_v;
    s.restart_rows = k.restart_rows;
    s.progressive = k.progressive;
    ASSERT_TRUE(write_test_jpeg(path, s, colour));
}

// Something to decode: gradients, edges and a little noise.
void busy(int x, int y, JSAMPLE *p)
{
    unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 27;
    p[0] = JSAMPLE((x * 7 + noise) & 0xFF);
    p[1] = JSAMPLE((y * 5 + (x > 30 ? 100 : 0)) & 0xFF);
    p[2] = JSAMPLE((x * y + noise * 3) & 0xFF);
}

// Busy with fine grain: a file of many bytes a block.
void grainy(int x, int y, JSAMPLE *p)
{
    busy(x, y, p);
    unsigned h = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 2246822519u);
    h ^= h >> 13;
    h *= 3266489917u;
    for (int i = 0; i < 3; i++)
        p[i] = JSAMPLE((p[i] + (h >> (8 * i) & 0x7F)) & 0xFF);
}

void grey_busy(int x, int y, JSAMPLE *p)
{
    p[0] = JSAMPLE((x * 7 + y * 3) & 0xFF);
}

SDL_Surface *display_format_of(const std::string &path)
{
    SDL_Surface *decoded = IMG_Load(path.c_str());
    SDL_Surface *s = decoded ? SDL_DisplayFormat(decoded) : nullptr;
    SDL_FreeSurface(decoded);
    return s;
}

Uint16 pixel_565(const SDL_Surface *s, int x, int y)
{
    Uint16 v;
    memcpy(&v, static_cast<const Uint8 *>(s->pixels) + size_t(y) * s->pitch + size_t(x) * 2, 2);
    return v;
}

}  // namespace

// Whether a process here can be held to a size of address space.
bool address_space_limits_hold()
{
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_AS, &none);
        void *m = mmap(nullptr, size_t(64) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _exit(m == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child's own memory limit, not the room check made afterwards, stops
// a decode that would go past it: this progressive JPEG's picture fits the
// room, but libjpeg's coefficients for it (11.8 MB) do not fit the limit.
TEST_F(Decoder, TheChildsMemoryLimitStopsADecodeThatWouldGoPastIt)
{
    if (!address_space_limits_hold())
        GTEST_SKIP() << "limits on the address space do not hold here (qemu-arm keeps them for itself)";
    std::string path = dir + "progressive.jpg";
    write_jpeg(path, 1400, 1400, JpegKind{"progressive 4:4:4", 1, 1, true, false, 0}, busy);
    picture_budget = size_t(64) << 20;  // no reduction, and no refusal before the child
    memory_limit = size_t(4) << 20;     // the room takes the 3.9 MB picture
    Decoded d = decode(path, true);
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_EQ(d.need, 0u);
    memory_limit = size_t(16) << 20;
    d = decode(path, true);
    EXPECT_NE(d.surface, nullptr) << "the same decode within a limit it fits";
    release_picture(d.surface);
}

TEST_F(Decoder, JpegsComeOutAsSdlImageAndDisplayFormatMadeThem)
{
    const JpegKind kinds[] = {
        {"baseline 4:2:0", 2, 2, false, false, 0},
        {"baseline 4:2:2", 2, 1, false, false, 0},
        {"baseline 4:4:4", 1, 1, false, false, 0},
        {"progressive 4:2:0", 2, 2, true, false, 0},
        {"progressive 4:4:4", 1, 1, true, false, 0},
        {"greyscale", 1, 1, false, true, 0},
        {"restart markers", 2, 2, false, false, 1},
    };
    for (const JpegKind &k : kinds) {
        std::string path = dir + "kind.jpg";
        write_jpeg(path, 61, 37, k, k.grey ? grey_busy : busy);
        Decoded d = decode(path, true);
        SDL_Surface *want = display_format_of(path);
        expect_same_surface(d.surface, want, k.name);
        EXPECT_EQ(d.size.w, 61);
        EXPECT_EQ(d.size.shift, 0);
        SDL_FreeSurface(want);
        release_picture(d.surface);
    }
}

namespace {

// What libjpeg itself makes of a four-component JPEG at (x, y), as stored.
std::vector<int> libjpeg_cmyk_at(const std::string &path, int x, int y)
{
    std::vector<int> at;
    read_test_jpeg(path, [](J_COLOR_SPACE) { return JCS_CMYK; }, 1,
                   [&](const jpeg_decompress_struct &, int line, const JSAMPLE *row) {
                       if (line == y)
                           at.assign(row + x * 4, row + x * 4 + 4);
                   });
    return at;
}

}  // namespace

TEST_F(Decoder, CmykAndYcckJpegsShowTheirOwnColours)
{
    // Four blocks of 16x16, one colour each, as C, M, Y, K ink (0 = none).
    // Each channel is (255 - ink) (255 - K) / 255 rounded to the nearest,
    // then cut to 5 or 6 bits: the last block's green is 128 * 191 / 255 =
    // 95.87, 96 (not 95) before the cut.
    static const JSAMPLE inks[4][4] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {0, 0, 0, 0}, {0, 127, 255, 64}};
    struct Case {
        const char *what;
        J_COLOR_SPACE stored;
        bool adobe;             // Adobe's files keep the ink inverted
        int libjpeg[4][4];      // what libjpeg gives at each block, as stored
        Uint16 want[4];
    } cases[] = {
        {"CMYK", JCS_CMYK, false, {{0, 255, 255, 0}, {255, 0, 255, 0}, {0, 0, 0, 0}, {0, 127, 255, 64}},
         {0xF800, 0x07E0, 0xFFFF, 0xBB00}},
        {"Adobe CMYK", JCS_CMYK, true, {{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}, {255, 128, 0, 191}},
         {0xF800, 0x07E0, 0xFFFF, 0xBB00}},
        // YCCK's round trip through YCC moves two values by one: green is
        // then 127 * 191 / 255 = 95.1, 95.
        {"YCCK", JCS_YCCK, true, {{255, 0, 0, 255}, {0, 255, 1, 255}, {255, 255, 255, 255}, {255, 127, 0, 191}},
         {0xF800, 0x07E0, 0xFFFF, 0xBAE0}},
    };
    for (const Case &c : cases) {
        bool inverted = c.adobe;
        auto ink = [inverted](int x, int, JSAMPLE *p) {
            for (int i = 0; i < 4; i++)
                p[i] = JSAMPLE(inverted ? 255 - inks[x / 16][i] : inks[x / 16][i]);
        };
        std::string path = dir + "cmyk.jpg";
        write_jpeg(path, 64, 16, JpegKind{c.what, 1, 1, false, false, 0}, ink, JCS_CMYK, c.stored, c.adobe);
        Decoded d = decode(path, true);
        ASSERT_NE(d.surface, nullptr) << c.what;
        for (int b = 0; b < 4; b++) {
            std::vector<int> stored = libjpeg_cmyk_at(path, b * 16 + 8, 8);
            ASSERT_EQ(stored, std::vector<int>(c.libjpeg[b], c.libjpeg[b] + 4)) << c.what << " block " << b;
            int off = 0;
            for (int y = 0; y < 16; y++)
                for (int x = b * 16; x < b * 16 + 16; x++)
                    off += pixel_565(d.surface, x, y) != c.want[b];
            EXPECT_EQ(off, 0) << c.what << " block " << b << ": " << std::hex << pixel_565(d.surface, b * 16 + 8, 8)
                              << " where " << c.want[b];
        }
        release_picture(d.surface);
    }
}

TEST_F(Decoder, AJpegTooBigForTheMemoryIsDecodedSmallerInItsOwnColour)
{
    std::string path = dir + "flat.jpg";
    auto flat = [](int, int, JSAMPLE *p) { p[0] = 181, p[1] = 190, p[2] = 222; };
    write_jpeg(path, 2000, 1500, JpegKind{"flat", 2, 2, false, false, 0}, flat);
    Decoded full = decode(path, true);
    ASSERT_NE(full.surface, nullptr);
    Uint16 colour = pixel_565(full.surface, 1000, 750);
    release_picture(full.surface);
    bool seen[4] = {};
    int last_shift = 3;
    for (size_t budget = size_t(16) << 20; budget >= (size_t(1) << 19); budget = budget * 4 / 5) {
        picture_budget = budget;
        Decoded d = decode(path, true);
        if (!d.surface)
            continue;  // below the smallest scale
        int s = d.size.shift;
        EXPECT_GE(s, last_shift == 3 && !seen[3] ? 0 : last_shift) << "a smaller budget gave a larger picture";
        last_shift = s;
        seen[s] = true;
        EXPECT_EQ(d.size.w, 2000);
        EXPECT_EQ(d.size.h, 1500);
        EXPECT_EQ(d.surface->w, (2000 + (1 << s) - 1) >> s);
        EXPECT_EQ(d.surface->h, (1500 + (1 << s) - 1) >> s);
        EXPECT_LE(picture_bytes(d.surface), budget);
        int off = 0;
        for (int y = 0; y < d.surface->h; y++)
            for (int x = 0; x < d.surface->w; x++)
                off += pixel_565(d.surface, x, y) != colour;
        EXPECT_EQ(off, 0) << "pixels not of the picture's colour at 1/" << (1 << s);
        release_picture(d.surface);
    }
    for (int s = 0; s < 4; s++)
        EXPECT_TRUE(seen[s]) << "never decoded at 1/" << (1 << s);
}

TEST_F(Decoder, AReducedJpegWhoseSidesAreNoMultipleOfEightIsHeldRoundedUp)
{
    // libjpeg's reduced sizes are the own size divided and rounded up; the
    // size given for the label stays the own size.
    std::string path = dir + "odd.jpg";
    write_jpeg(path, 2001, 1500, JpegKind{"odd", 2, 2, false, false, 0}, busy);
    const int held[4][2] = {{2001, 1500}, {1001, 750}, {501, 375}, {251, 188}};
    bool seen[4] = {};
    for (size_t budget = size_t(32) << 20; budget >= (size_t(1) << 19) && !seen[3]; budget = budget * 4 / 5) {
        picture_budget = budget;
        Decoded d = decode(path, true);
        if (!d.surface)
            continue;
        int s = d.size.shift;
        ASSERT_LE(s, 3);
        seen[s] = true;
        EXPECT_EQ(d.surface->w, held[s][0]) << "at 1/" << (1 << s);
        EXPECT_EQ(d.surface->h, held[s][1]) << "at 1/" << (1 << s);
        EXPECT_EQ(d.size.w, 2001) << "at 1/" << (1 << s);
        EXPECT_EQ(d.size.h, 1500) << "at 1/" << (1 << s);
        release_picture(d.surface);
    }
    for (int s = 0; s < 4; s++)
        EXPECT_TRUE(seen[s]) << "never decoded at 1/" << (1 << s);
}

TEST_F(Decoder, ThePictureStillHeldIsNeverTheMemoryADecodeReuses)
{
    make_picture(dir + "a.png", "-size 64x48 xc:red", "png24");
    make_picture(dir + "b.png", "-size 64x48 gradient:lime-navy", "png24");
    make_picture(dir + "c.png", "-size 64x48 xc:blue", "png24");
    make_picture(dir + "d.png", "-size 64x48 xc:yellow", "png24");
    Decoded a = decode(dir + "a.png");
    ASSERT_NE(a.surface, nullptr);
    release_picture(a.surface);  // its memory is kept for the next decode
    Decoded b = decode(dir + "b.png");
    ASSERT_NE(b.surface, nullptr);
    size_t bytes = size_t(b.surface->h) * b.surface->pitch;
    const Uint8 *pixels = static_cast<const Uint8 *>(b.surface->pixels);
    std::vector<Uint8> kept(pixels, pixels + bytes);
    Decoded c = decode(dir + "c.png");
    ASSERT_NE(c.surface, nullptr);
    EXPECT_EQ(memcmp(b.surface->pixels, kept.data(), bytes), 0) << "b overwritten by c's decode";

    // A picture with two holders, let go by one, is still held.
    b.surface->refcount++;
    release_picture(b.surface);
    Decoded d = decode(dir + "d.png");
    ASSERT_NE(d.surface, nullptr);
    EXPECT_EQ(memcmp(b.surface->pixels, kept.data(), bytes), 0) << "b overwritten by d's decode";
    release_picture(b.surface);
    release_picture(c.surface);
    release_picture(d.surface);
}

namespace {

// The JPEG's bytes with an APP1 right after the start of image, holding the
// one tag.
std::vector<unsigned char> with_orientation(const std::vector<unsigned char> &bytes, int orientation, bool motorola)
{
    Uint8 o = Uint8(orientation);
    std::vector<unsigned char> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    std::vector<unsigned char> tiff = motorola
        ? std::vector<unsigned char>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, o, 0, 0, 0, 0, 0, 0}
        : std::vector<unsigned char>{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    size_t len = app1.size() - 2;
    app1[2] = Uint8(len >> 8);
    app1[3] = Uint8(len);
    std::vector<unsigned char> tagged(bytes.begin(), bytes.begin() + 2);
    tagged.insert(tagged.end(), app1.begin(), app1.end());
    tagged.insert(tagged.end(), bytes.begin() + 2, bytes.end());
    return tagged;
}

}  // namespace

TEST_F(Decoder, TheExifOrientationTurnsAndMirrorsTheJpeg)
{
    // Stored as 3 x 2 blocks of 8x8, each of one colour: red at the top
    // left, green at the top right, blue at the bottom left, grey elsewhere.
    // Flat blocks come out flat, so each lands whole where its orientation
    // puts it.
    enum { RED, GREEN, BLUE, MARKERS };
    auto blocks = [](int x, int y, JSAMPLE *p) {
        int bx = x / 8, by = y / 8;
        bool red = bx == 0 && by == 0, green = bx == 2 && by == 0, blue = bx == 0 && by == 1;
        p[0] = red ? 230 : green || blue ? 20 : 128;
        p[1] = green ? 230 : red || blue ? 20 : 128;
        p[2] = blue ? 230 : red || green ? 20 : 128;
    };
    // Where each marker's block is when shown upright, in blocks, by the
    // EXIF definitions (where the stored top row and left column go).
    struct Case {
        int orientation;
        int w, h;  // upright, in blocks
        int at[MARKERS][2];
    } cases[] = {
        {1, 3, 2, {{0, 0}, {2, 0}, {0, 1}}},
        {2, 3, 2, {{2, 0}, {0, 0}, {2, 1}}},  // mirrored left to right
        {3, 3, 2, {{2, 1}, {0, 1}, {2, 0}}},  // upside down
        {4, 3, 2, {{0, 1}, {2, 1}, {0, 0}}},  // mirrored top to bottom
        {5, 2, 3, {{0, 0}, {0, 2}, {1, 0}}},  // top row to the left, left column to the top
        {6, 2, 3, {{1, 0}, {1, 2}, {0, 0}}},  // top row to the right, left column to the top
        {7, 2, 3, {{1, 2}, {1, 0}, {0, 2}}},  // top row to the right, left column to the bottom
        {8, 2, 3, {{0, 2}, {0, 0}, {1, 2}}},  // top row to the left, left column to the bottom
    };
    std::string plain = dir + "plain.jpg";
    write_jpeg(plain, 24, 16, JpegKind{"plain", 1, 1, false, false, 0}, blocks);
    std::vector<unsigned char> bytes = read_file(plain);
    Decoded upright = decode(plain, true);
    ASSERT_NE(upright.surface, nullptr);
    Uint16 colour[MARKERS] = {pixel_565(upright.surface, 4, 4), pixel_565(upright.surface, 20, 4),
                              pixel_565(upright.surface, 4, 12)};
    Uint16 grey = pixel_565(upright.surface, 12, 4);
    release_picture(upright.surface);
    for (const Case &c : cases) {
        for (bool motorola : {false, true}) {
            write_file(dir + "tagged.jpg", with_orientation(bytes, c.orientation, motorola));
            std::string what = "orientation " + std::to_string(c.orientation) + (motorola ? " (MM)" : " (II)");
            Decoded d = decode(dir + "tagged.jpg", true);
            ASSERT_NE(d.surface, nullptr) << what;
            ASSERT_EQ(d.surface->w, c.w * 8) << what;
            ASSERT_EQ(d.surface->h, c.h * 8) << what;
            EXPECT_EQ(d.size.w, c.w * 8) << what;
            EXPECT_EQ(d.size.h, c.h * 8) << what;
            int off = 0;
            for (int y = 0; y < c.h * 8; y++)
                for (int x = 0; x < c.w * 8; x++) {
                    Uint16 want = grey;
                    for (int m = 0; m < MARKERS; m++)
                        if (x / 8 == c.at[m][0] && y / 8 == c.at[m][1])
                            want = colour[m];
                    off += pixel_565(d.surface, x, y) != want;
                }
            EXPECT_EQ(off, 0) << what;
            release_picture(d.surface);
        }
    }
}

namespace {

bool started_a_child(Uint32 before)
{
    return sandbox_children_made() != before;
}

}  // namespace

TEST_F(Decoder, ADecodeBegunEarlyIsTakenOverByItsOwnFileOnly)
{
    make_picture(dir + "a.jpg", "-size 64x48 plasma:fractal");
    make_picture(dir + "b.png", "-size 8x6 xc:red", "png24");
    // A decode that never ends by itself shows that one not taken is ended.
    std::string a = dir + "a.jpg", b = dir + "b.png", endless = this->endless();
    Decoded plain = decode(a, true);
    struct Case {
        const char *what;
        std::string early, path;
        size_t room;
        bool taken;
    } cases[] = {
        {"the same file", a, a, picture_budget, true},
        {"another file", endless, b, picture_budget, false},
        {"the same file, less room", a, a, size_t(1) << 20, false},
    };
    for (const Case &c : cases) {
        decode_early(c.early.c_str(), c.early == a);
        Uint32 early = sandbox_children_made();
        Decoded d = decode_picture({c.path.c_str(), c.path == a, c.room, 1, always});
        EXPECT_EQ(started_a_child(early), !c.taken) << c.what;
        if (c.path == a)
            expect_same_surface(d.surface, plain.surface, c.what);
        else
            EXPECT_NE(d.surface, nullptr) << c.what;
        release_picture(d.surface);
        expect_no_children();
    }
    release_picture(plain.surface);

    // Nobody takes it: the memory kept for decodes goes, and the child with it.
    decode_early(endless.c_str(), false);
    drop_spare_memory();
    expect_no_children();

    // Its time limit runs from its start, on a clock of its own (SDL's
    // ticks may not have started yet).
    decode_time_limit_ms = 300;
    decode_early(endless.c_str(), false);
    Uint32 start = SDL_GetTicks();
    Decoded d = decode(endless);
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_FALSE(d.abandoned);
    EXPECT_LT(SDL_GetTicks() - start, 3000u);
    expect_no_children();
}

// ---- why a picture does not show ----

namespace {

// Where a JPEG's first scan's data begins.
size_t first_scan_data(const std::vector<unsigned char> &f)
{
    for (size_t i = 2; i + 3 < f.size(); i++)
        if (f[i] == 0xFF && f[i + 1] == 0xDA)
            return i + 2 + (size_t(f[i + 2]) << 8 | f[i + 3]);
    return 0;
}

}  // namespace

TEST_F(Decoder, EachFailureSaysWhy)
{
    const char text[] = "not a picture at all\n";
    const unsigned char cut_png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    make_picture(dir + "whole.png", "-size 64x256 plasma:fractal", "png24");
    write_jpeg(dir + "whole.jpg", 64, 64, JpegKind{"baseline", 2, 2, false, false, 0}, busy);
    std::vector<unsigned char> jpeg = read_file(dir + "whole.jpg");
    size_t data = first_scan_data(jpeg);
    ASSERT_GT(data, 0u);
    std::vector<unsigned char> no_scan(jpeg.begin(), jpeg.begin() + ptrdiff_t(data - 20));
    std::vector<unsigned char> first_row(jpeg.begin(), jpeg.begin() + ptrdiff_t(data + 4));
    write_file(dir + "no_scan.jpg", no_scan);
    write_file(dir + "first_row.jpg", first_row);
    ASSERT_EQ(mkfifo((dir + "fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "folder.png").c_str(), 0755), 0);
    // A regular file whose reads fail: the viewer's own memory at address 0.
    ASSERT_EQ(symlink("/proc/self/mem", (dir + "eio.png").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/mem", (dir + "eio.jpg").c_str()), 0);
    struct Case {
        std::string path;
        bool jpeg;
        Uint8 fault;
    } cases[] = {
        {file("text.png", text, sizeof text - 1), false, FAULT_NOT_A_PICTURE},
        {file("text.jpg", text, sizeof text - 1), true, FAULT_NOT_A_PICTURE},
        {file("text.tga", text, sizeof text - 1), false, FAULT_NOT_A_PICTURE},  // TGA has no signature
        {file("empty.png", "", 0), false, FAULT_NOT_A_PICTURE},
        {file("cut.xpm", CUT_XPM, sizeof CUT_XPM - 1), false, FAULT_DAMAGED},  // the reader crashes
        {file("cut.png", cut_png, sizeof cut_png), false, FAULT_DAMAGED},
        {dir + "no_scan.jpg", true, FAULT_DAMAGED},
        {dir + "first_row.jpg", true, FAULT_DAMAGED},
        {endless(), false, FAULT_TOO_SLOW},
        {dir + "fifo.png", false, FAULT_UNREADABLE},
        {dir + "folder.png", false, FAULT_UNREADABLE},
        {dir + "missing.png", false, FAULT_UNREADABLE},
        {dir + "eio.png", false, FAULT_UNREADABLE},
        {dir + "eio.jpg", true, FAULT_UNREADABLE},
    };
    for (const Case &c : cases) {
        // Only the endless one is given a short time, to run out of it.
        decode_time_limit_ms = c.fault == FAULT_TOO_SLOW ? 300 : saved.time;
        Decoded d = decode(c.path, c.jpeg);
        decode_time_limit_ms = saved.time;
        EXPECT_EQ(d.surface, nullptr) << c.path;
        EXPECT_EQ(int(d.fault), int(c.fault)) << c.path;
        EXPECT_EQ(d.takes, 0u) << c.path;
    }
    Decoded good = decode(dir + "whole.png");
    EXPECT_NE(good.surface, nullptr);
    EXPECT_EQ(int(good.fault), int(FAULT_NONE));
    release_picture(good.surface);
    wanted_calls = 0;
    Decoded given_up = decode(endless("endless2.xcf"), false, wanted_for_a_while);
    EXPECT_TRUE(given_up.abandoned);
    EXPECT_EQ(int(given_up.fault), int(FAULT_NONE)) << "nothing to say of a decode nobody wants";
    expect_no_children();
}

TEST_F(Decoder, APictureTooBigSaysWhatItWouldTakeWhereThatIsKnown)
{
    // The BMP's header says its size (3 bytes a pixel); the TIFF's is known
    // once decoded (4 bytes a pixel).
    make_picture(dir + "big.bmp", "-size 1000x1000 xc:red", "");
    make_picture(dir + "big.tif", "-size 1000x1000 xc:red", "");
    write_jpeg(dir + "big.jpg", 1000, 1000, JpegKind{"baseline", 2, 2, false, false, 0}, busy);
    struct Case {
        const char *name;
        size_t budget, room, takes;
        bool retry;  // would fit in the room the loader can make
    } cases[] = {
        {"big.bmp", size_t(2) << 20, size_t(2) << 20, 3000000, false},
        {"big.bmp", size_t(8) << 20, size_t(1) << 20, 3000000, true},
        {"big.tif", size_t(2) << 20, size_t(2) << 20, 4000000, false},
        {"big.tif", size_t(8) << 20, size_t(1) << 20, 4000000, true},
    };
    for (const Case &c : cases) {
        picture_budget = c.budget;
        Decoded d = decode_picture({(dir + c.name).c_str(), false, c.room, 1, always});
        EXPECT_EQ(d.surface, nullptr) << c.name;
        EXPECT_EQ(int(d.fault), int(FAULT_TOO_BIG)) << c.name;
        EXPECT_EQ(d.takes, c.takes) << c.name;
        EXPECT_EQ(d.need, c.retry ? c.takes : 0u) << c.name;
    }
    // A JPEG too big at 1/8: what 1/8 would take, picture and working memory.
    picture_budget = size_t(1) << 20;
    Decoded d = decode(dir + "big.jpg", true);
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_EQ(int(d.fault), int(FAULT_TOO_BIG));
    EXPECT_GT(d.takes, size_t(1) << 20);
    EXPECT_EQ(d.need, 0u);
    // Out of the child's memory with no size known beforehand: too big,
    // by how much not known. (The sanitizers' allocators end the child
    // instead of giving none, a crash.)
    const bool allocator_gives_none = !SANITIZERS_ALLOCATE;
    if (allocator_gives_none && address_space_limits_hold()) {
        make_picture(dir + "huge.tif", "-size 2000x2000 xc:red", "");
        memory_limit = size_t(4) << 20;
        picture_budget = size_t(64) << 20;
        d = decode(dir + "huge.tif");
        EXPECT_EQ(d.surface, nullptr);
        EXPECT_EQ(int(d.fault), int(FAULT_TOO_BIG));
        EXPECT_EQ(d.takes, 0u);
    }
}

namespace {

// Says w x h in a JPEG's frame header, whatever its data holds.
void restate_jpeg_size(std::vector<unsigned char> &f, int w, int h)
{
    for (size_t i = 2; i + 8 < f.size(); i++)
        if (f[i] == 0xFF && f[i + 1] == 0xC0) {
            const unsigned char size[4] = {Uint8(h >> 8), Uint8(h), Uint8(w >> 8), Uint8(w)};
            memcpy(&f[i + 5], size, sizeof size);
            return;
        }
    ADD_FAILURE() << "no frame header";
}

void put_le(std::vector<unsigned char> &b, size_t at, Uint32 v, int n)
{
    for (int i = 0; i < n; i++)
        b[at + size_t(i)] = Uint8(v >> (8 * i));
}

}  // namespace

// 65500 x 32787 takes 4.29 GB in 5-6-5, which a 32-bit size_t counts as
// 129,704 bytes, and more in other formats; a header that says so is all
// a file needs.
TEST_F(Decoder, APictureWhoseBytesPassThirtyTwoBitsIsTooBigAndSaysHowMuch)
{
    const int w = 65500, h = 32787;
    memory_limit = size_t(64) << 20;  // as on the device
    picture_budget = size_t(52) << 20;
    write_jpeg(dir + "small.jpg", 16, 16, JpegKind{"baseline", 2, 2, false, false, 0}, busy);
    std::vector<unsigned char> jpeg = read_file(dir + "small.jpg");
    restate_jpeg_size(jpeg, w, h);
    std::vector<unsigned char> bmp(54), tga(18);
    bmp[0] = 'B', bmp[1] = 'M';
    put_le(bmp, 2, 54, 4);
    put_le(bmp, 10, 54, 4);  // the rows would begin here
    put_le(bmp, 14, 40, 4);
    put_le(bmp, 18, w, 4);
    put_le(bmp, 22, h, 4);
    put_le(bmp, 26, 1, 2);
    put_le(bmp, 28, 24, 2);
    tga[2] = 2;  // uncompressed true colour
    put_le(tga, 12, w, 2);
    put_le(tga, 14, h, 2);
    tga[16] = 24;
    const Uint64 rgb_rows = Uint64(w * 3 + 3) / 4 * 4 * h;
    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
        Uint64 takes;  // 0: a JPEG's, what 1/8 takes
    } cases[] = {
        {"huge.jpg", jpeg, 0},
        {"huge.bmp", bmp, rgb_rows},
        {"huge.tga", tga, rgb_rows},
    };
    const Uint64 eighth = Uint64((w + 7) / 8 * 2) * ((h + 7) / 8);  // 8188 x 4099
    for (const Case &c : cases) {
        write_file(dir + c.name, c.bytes);
        Decoded d = decode(dir + c.name, !c.takes);
        EXPECT_EQ(d.surface, nullptr) << c.name;
        EXPECT_EQ(int(d.fault), int(FAULT_TOO_BIG)) << c.name;
        EXPECT_EQ(d.need, 0u) << c.name << ": no room the viewer can make holds it";
        if (c.takes) {
            EXPECT_EQ(d.takes, c.takes) << c.name;
        } else {
            EXPECT_GE(d.takes, eighth) << c.name << ": the picture at 1/8 and its working memory";
            EXPECT_LT(d.takes, eighth + (Uint64(8) << 20)) << c.name;
        }
        release_picture(d.surface);
    }
    expect_no_children();
}

// SDL keeps a surface's row length in 16 bits: a JPEG 32768 wide held
// whole would have rows of 65536 bytes, 0 to SDL.
TEST_F(Decoder, AJpegWhoseRowsPassASurfacesRowLengthIsHeldHalved)
{
    memory_limit = size_t(64) << 20;
    picture_budget = size_t(52) << 20;  // room enough for it whole
    auto flat = [](int, int, JSAMPLE *p) { p[0] = 181, p[1] = 190, p[2] = 222; };
    write_jpeg(dir + "wide.jpg", 32768, 16, JpegKind{"flat", 2, 2, false, false, 0}, flat);
    Decoded d = decode(dir + "wide.jpg", true);
    ASSERT_NE(d.surface, nullptr);
    EXPECT_EQ(d.size.w, 32768);
    EXPECT_EQ(d.size.shift, 1);
    ASSERT_EQ(d.surface->w, 16384);
    ASSERT_EQ(d.surface->h, 8);
    ASSERT_EQ(d.surface->pitch, 32768);
    Uint16 colour = pixel_565(d.surface, 0, 0);
    EXPECT_NE(colour, 0);
    int off = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16384; x++)
            off += pixel_565(d.surface, x, y) != colour;
    EXPECT_EQ(off, 0);
    release_picture(d.surface);
}

TEST_F(Decoder, AJpegCutShortShowsItsRowsAndSaysSo)
{
    const JpegKind kinds[] = {
        {"baseline 4:2:0", 2, 2, false, false, 0},
        {"progressive 4:2:0", 2, 2, true, false, 0},
    };
    // Shown at full size, at 1/8 (a progressive file's own path there), and
    // from two blocks a pixel (a grainy progressive file's own path at 1/4).
    const ViewPlan eighth{20, 15, 0, 1, 0}, two_blocks{40, 30, 0, 1, 0};
    struct Plan {
        const ViewPlan *plan;
        int shift, progressive_shift;
    } plans[] = {{nullptr, 0, 0}, {&eighth, 3, 3}, {&two_blocks, 3, 2}};
    for (const JpegKind &k : kinds) {
        write_jpeg(dir + "p.jpg", 640, 480, k, grainy);
        const std::vector<unsigned char> file = read_file(dir + "p.jpg");
        for (const Plan &p : plans) {
            const ViewPlan *plan = p.plan;
            int shift = k.progressive ? p.progressive_shift : p.shift;
            std::string what = std::string(k.name) + " at 1/" + std::to_string(1 << shift);
            Decoded whole = decode_picture({(dir + "p.jpg").c_str(), true, picture_budget, 1, always, nullptr, plan});
            ASSERT_NE(whole.surface, nullptr) << what;
            EXPECT_EQ(int(whole.fault), int(FAULT_NONE)) << what;
            EXPECT_EQ(whole.size.shift, shift) << what;
            size_t data = first_scan_data(file);
            struct Cut {
                size_t at;
                bool shows;
            } cuts[] = {{data + 4, false}, {file.size() * 3 / 4, true}};
            for (const Cut &cut : cuts) {
                write_file(dir + "cut.jpg", std::vector<unsigned char>(file.begin(), file.begin() + ptrdiff_t(cut.at)));
                Decoded d = decode_picture({(dir + "cut.jpg").c_str(), true, picture_budget, 1, always, nullptr, plan});
                std::string at = what + " cut at " + std::to_string(cut.at) + " of " + std::to_string(file.size());
                EXPECT_EQ(int(d.fault), int(cut.shows ? FAULT_INCOMPLETE : FAULT_DAMAGED)) << at;
                ASSERT_EQ(d.surface != nullptr, cut.shows) << at;
                if (!d.surface)
                    continue;
                EXPECT_EQ(d.surface->w, whole.surface->w) << at;
                // A baseline file's top rows are the file's own.
                if (!k.progressive) {
                    EXPECT_EQ(memcmp(d.surface->pixels, whole.surface->pixels, size_t(whole.surface->pitch) * 16), 0) << at;
                }
                release_picture(d.surface);
            }
            release_picture(whole.surface);
        }
    }
    expect_no_children();
}

// ---- WebPs through libwebp ----

#include <webp/decode.h>
#include <webp/encode.h>

namespace {

// libwebp's own whole decode of a WebP, as RGBA, laid into 5-6-5 by the
// viewer's own rules and scaler at 1/2^shift: over black, opaque where the
// alpha says nothing. Only the whole boxes at the edges count, so the
// sides are rounded down.
struct Reference {
    int w, h;
    std::vector<Uint16> px;
    Uint16 at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

Reference libwebp_reference(const std::string &path, int shift)
{
    std::vector<unsigned char> file = read_file(path);
    int w = 0, h = 0;
    EXPECT_TRUE(WebPGetInfo(file.data(), file.size(), &w, &h)) << path;
    std::vector<Uint8> rgba(size_t(w) * 4 * size_t(h) + 64);  // the scaler may read a little past
    EXPECT_NE(WebPDecodeRGBAInto(file.data(), file.size(), rgba.data(), rgba.size(), w * 4), nullptr) << path;
    SDL_Surface *src = SDL_CreateRGBSurfaceFrom(rgba.data(), w, h, 32, w * 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    normalise_picture(src);
    Reference r{w >> shift, h >> shift, {}};
    SDL_Surface *dst = rgb565_surface(r.w, r.h);
    SDL_Rect all = {0, 0, Uint16(r.w), Uint16(r.h)};
    scalers[4](src, dst, 0, 0, &all, 0x10000 >> shift, 0x10000 << shift);
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++)
            r.px.push_back(pixel_565(dst, x, y));
    SDL_FreeSurface(dst);
    SDL_FreeSurface(src);
    return r;
}

// How far a held picture is from the reference: pixels that differ, and
// the mean difference of a channel in its own steps.
struct Distance {
    int differ;
    double mean;
};

Distance distance(SDL_Surface *s, const Reference &r)
{
    Distance d{0, 0};
    Uint64 sum = 0;
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) {
            Uint16 a = pixel_565(s, x, y), b = r.at(x, y);
            d.differ += a != b;
            sum += Uint64(abs((a >> 11) - (b >> 11)) + abs((a >> 5 & 63) - (b >> 5 & 63)) + abs((a & 31) - (b & 31)));
        }
    d.mean = double(sum) / (3.0 * r.w * r.h);
    return d;
}

// A w x h picture, busy, its alpha 0 everywhere: written by libwebp's
// lossless encoder, told to keep the colours under it.
void write_unseen_webp(const std::string &path, int w, int h)
{
    std::vector<Uint8> rgba(size_t(w) * 4 * size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Uint8 *p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            busy(x, y, p);
            p[3] = 0;
        }
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    config.lossless = 1;
    config.exact = 1;
    WebPPicture pic;
    ASSERT_TRUE(WebPPictureInit(&pic));
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    WebPMemoryWriter out;
    WebPMemoryWriterInit(&out);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &out;
    EXPECT_TRUE(WebPPictureImportRGBA(&pic, rgba.data(), w * 4) && WebPEncode(&config, &pic));
    write_file(path, std::vector<unsigned char>(out.mem, out.mem + out.size));
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&out);
}

}  // namespace

// ---- Camera raws, by their JPEG preview ----

namespace {

using Bytes = std::vector<unsigned char>;

Bytes jpeg_of(const std::string &path, int w, int h, bool progressive = false)
{
    write_jpeg(path, w, h, JpegKind{"preview", 2, 2, progressive, false, 0}, busy);
    return read_file(path);
}

// A DNG-like raw: IFD0's strip the small preview, a SubIFD's pair the
// large, each followed by bytes of no picture, as a raw's data is.
Bytes raw_with(const Bytes &small, const Bytes &large, int orientation = 1)
{
    RawFile r;
    const Uint32 a = 512, b = a + Uint32(small.size()) + 100;
    r.ifd(8, joined(strip_of(a, Uint32(small.size())),
                    {{TAG_ORIENTATION, RAW_SHORT, 1, Uint32(orientation)}, {TAG_SUBIFDS, RAW_LONG, 1, 100}}));
    r.ifd(100, pair_of(b, Uint32(large.size())));
    r.put(a, small);
    r.put(b, large);
    r.put(b + large.size(), Bytes(4096, 0x5A));
    return r.b;
}

// The same big-endian, the large preview as IFD1's.
Bytes nef_with(const Bytes &large)
{
    RawFile r(true);
    r.ifd(8, {{TAG_ORIENTATION, RAW_SHORT, 1, 1}}, 50);
    r.ifd(50, pair_of(200, Uint32(large.size())));
    r.put(200, large);
    return r.b;
}

Bytes raf_with(const Bytes &jpeg)
{
    const char magic[] = "FUJIFILMCCD-RAW 0201FF383501";
    Bytes b(magic, magic + sizeof magic - 1);
    b.resize(256);
    b[84 + 2] = 1;  // at 256, big-endian
    b[88 + 1] = Uint8(jpeg.size() >> 16);
    b[88 + 2] = Uint8(jpeg.size() >> 8);
    b[88 + 3] = Uint8(jpeg.size());
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    b.resize(b.size() + 1000, 0x33);
    return b;
}

}  // namespace

TEST_F(Decoder, WebpsOfEveryKindShowLibwebpsPixelsOverBlack)
{
    struct Case {
        const char *name, *args;
    } cases[] = {
        {"lossy.webp", "-seed 1 -size 61x37 plasma:fractal -quality 80"},
        {"lossless.webp", "-seed 1 -size 61x37 plasma:fractal -define webp:lossless=true"},
        {"lossless alpha.webp", "-size 61x37 gradient:red-none -define webp:lossless=true"},
        {"lossy alpha.webp", "-size 61x37 gradient:lime-none -quality 80"},
        {"unseen alpha.webp", nullptr},  // shows opaque
    };
    for (const Case &c : cases) {
        std::string path = dir + c.name;
        if (c.args)
            make_picture(path, c.args);
        else
            write_unseen_webp(path, 61, 37);
        Decoded d = decode(path);
        ASSERT_NE(d.surface, nullptr) << c.name;
        EXPECT_TRUE(is_rgb565(d.surface->format)) << c.name;
        EXPECT_EQ(d.surface->w, 61) << c.name;
        EXPECT_EQ(d.surface->h, 37) << c.name;
        EXPECT_EQ(d.size.w, 61) << c.name;
        EXPECT_EQ(d.size.shift, 0) << c.name;
        EXPECT_EQ(int(d.fault), int(FAULT_NONE)) << c.name;
        Reference want = libwebp_reference(path, 0);
        EXPECT_EQ(distance(d.surface, want).differ, 0) << c.name;
        int black = 0;
        for (Uint16 p : want.px)
            black += p == 0;
        EXPECT_LT(black, 61 * 37 / 2) << c.name << ": a fixture that shows nothing";
        release_picture(d.surface);
    }
    // The lossy one as SDL_image and SDL_DisplayFormat made it.
    Decoded d = decode(dir + "lossy.webp");
    SDL_Surface *want = display_format_of(dir + "lossy.webp");
    expect_same_surface(d.surface, want, "lossy.webp");
    SDL_FreeSurface(want);
    release_picture(d.surface);
    expect_no_children();
}

TEST_F(Decoder, AWebpIsHeldReducedForItsViewAndForTheMemory)
{
    make_picture(dir + "lossy.webp", "-seed 2 -size 2000x1500 plasma:fractal -quality 80");
    make_picture(dir + "alpha.webp", "-size 2000x1500 gradient:red-none -define webp:lossless=true");
    const ViewPlan fitted{320, 240, 0, 1, 0};  // 500 x 375 held: half as many again as shown
    for (const char *name : {"lossy.webp", "alpha.webp"}) {
        std::string path = dir + name;
        Decoded d = decode_picture({path.c_str(), false, picture_budget, 1, always, nullptr, &fitted});
        ASSERT_NE(d.surface, nullptr) << name;
        EXPECT_EQ(d.size.shift, 2) << name;
        EXPECT_EQ(d.size.w, 2000) << name;
        EXPECT_EQ(d.surface->w, 500) << name;
        EXPECT_EQ(d.surface->h, 375) << name;
        Distance off = distance(d.surface, libwebp_reference(path, 2));
        EXPECT_LT(off.mean, 0.5) << name << ": libwebp's scaling strays from the area average";
        release_picture(d.surface);
    }
    // 6000 x 4500 takes 54 MB whole: in 64 MB it is held at 1/2.
    make_picture(dir + "big.webp", "-size 6000x4500 gradient:navy-orange -quality 50");
    setenv("GLINTBOX_MEMORY_MB", "64", 1);
    decoder_init();
    unsetenv("GLINTBOX_MEMORY_MB");
    Decoded d = decode(dir + "big.webp");
    ASSERT_NE(d.surface, nullptr);
    EXPECT_EQ(d.size.shift, 1);
    EXPECT_EQ(d.size.w, 6000);
    EXPECT_EQ(d.surface->w, 3000);
    EXPECT_LE(picture_bytes(d.surface), picture_budget);
    EXPECT_LT(distance(d.surface, libwebp_reference(dir + "big.webp", 1)).mean, 0.5);
    release_picture(d.surface);
    // Too big at 1/8: what 1/8 would take.
    picture_budget = size_t(1) << 20;
    d = decode(dir + "big.webp");
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_EQ(int(d.fault), int(FAULT_TOO_BIG));
    EXPECT_GT(d.takes, Uint64(750 * 563 * 2));
    expect_no_children();
}

TEST_F(Decoder, ACutWebpShowsItsRowsAndABrokenOneIsRefused)
{
    struct Kind {
        const char *name, *args;
    } kinds[] = {
        {"lossy.webp", "-seed 3 -size 320x240 plasma:fractal -quality 90"},
        {"lossless.webp", "-seed 3 -size 320x240 plasma:fractal -define webp:lossless=true"},
        {"alpha.webp", "-seed 3 -size 320x240 plasma:fractal \\( -size 320x240 gradient: \\) -alpha off "
                       "-compose copy_opacity -composite -quality 90"},
    };
    for (const Kind &k : kinds) {
        make_picture(dir + k.name, k.args);
        const std::vector<unsigned char> file = read_file(dir + k.name);
        Decoded whole = decode(dir + k.name);
        ASSERT_NE(whole.surface, nullptr) << k.name;
        struct Cut {
            size_t at;
            bool shows;
        } cuts[] = {{file.size() * 3 / 4, true}, {40, false}, {12, false}};
        for (const Cut &cut : cuts) {
            std::string at = std::string(k.name) + " cut at " + std::to_string(cut.at);
            write_file(dir + "cut.webp", std::vector<unsigned char>(file.begin(), file.begin() + ptrdiff_t(cut.at)));
            Decoded d = decode(dir + "cut.webp");
            EXPECT_EQ(int(d.fault), int(cut.shows ? FAULT_INCOMPLETE : FAULT_DAMAGED)) << at;
            ASSERT_EQ(d.surface != nullptr, cut.shows) << at;
            if (!d.surface)
                continue;
            ASSERT_EQ(d.surface->w, 320) << at;
            EXPECT_EQ(memcmp(d.surface->pixels, whole.surface->pixels, size_t(d.surface->pitch) * 16), 0) << at;
            EXPECT_EQ(pixel_565(d.surface, 160, 239), 0x8410) << at << ": the rows it lacks are grey";
            release_picture(d.surface);
        }
        release_picture(whole.surface);
    }
    // The header of a WebP and then nothing of one.
    std::vector<unsigned char> garbage(4000);
    for (size_t i = 0; i < garbage.size(); i++)
        garbage[i] = Uint8(i * 2654435761u >> 13);
    memcpy(garbage.data(), "RIFF\xa0\x0f\0\0WEBPVP8 ", 16);
    write_file(dir + "garbage.webp", garbage);
    Decoded d = decode(dir + "garbage.webp");
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_EQ(int(d.fault), int(FAULT_DAMAGED));
    expect_no_children();
}

TEST_F(Decoder, AnAnimatedWebpShowsItsFirstFrame)
{
    make_picture(dir + "anim.webp", "-delay 10 -size 40x30 xc:red xc:blue -loop 0");
    Decoded d = decode(dir + "anim.webp");
    ASSERT_NE(d.surface, nullptr);
    EXPECT_EQ(d.size.w, 40);
    EXPECT_EQ(d.size.h, 30);
    int off = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++)
            off += pixel_565(d.surface, x, y) != 0xF800;
    EXPECT_EQ(off, 0) << "not the first frame's red";
    release_picture(d.surface);
}

TEST_F(Decoder, ARawShowsItsLargestPreviewAsThatJpegAloneShows)
{
    Bytes small = jpeg_of(dir + "small.jpg", 40, 24), large = jpeg_of(dir + "large.jpg", 96, 64);
    Bytes grand = jpeg_of(dir + "grand.jpg", 512, 384, true);
    // Shown in a small view, the progressive preview takes the path that
    // reads its file itself.
    const ViewPlan small_view = {16, 12, 0, 1, 0};
    struct Case {
        const char *name;
        Bytes bytes;
        const char *alone;
        const ViewPlan *plan;
    } cases[] = {
        {"a.dng", raw_with(small, large), "large.jpg", nullptr},
        {"b.NEF", nef_with(large), "large.jpg", nullptr},
        {"c.raf", raf_with(large), "large.jpg", nullptr},
        {"d.cr2", raw_with(small, grand), "grand.jpg", &small_view},
        {"e.arw", raw_with(large, small), "large.jpg", nullptr},  // the larger whichever holds it
    };
    for (const Case &c : cases) {
        write_file(dir + c.name, c.bytes);
        Decoded d = decode_picture({(dir + c.name).c_str(), false, picture_budget, 1, always, nullptr, c.plan});
        Decoded want = decode_picture({(dir + c.alone).c_str(), true, picture_budget, 1, always, nullptr, c.plan});
        expect_same_surface(d.surface, want.surface, c.name);
        EXPECT_EQ(d.size.w, want.size.w) << c.name;  // the label's size is the preview's
        EXPECT_EQ(d.size.h, want.size.h) << c.name;
        EXPECT_EQ(d.size.shift, want.size.shift) << c.name;
        EXPECT_EQ(int(d.fault), int(FAULT_NONE)) << c.name;
        if (c.plan) {
            EXPECT_EQ(want.size.shift, 3) << c.name;
        }
        release_picture(d.surface);
        release_picture(want.surface);
    }
    expect_no_children();
}

TEST_F(Decoder, ARawIsShownUprightByItsOwnOrientationWhereItsPreviewSaysNone)
{
    Bytes small = jpeg_of(dir + "small.jpg", 40, 24), large = jpeg_of(dir + "large.jpg", 96, 64);
    Decoded upright = decode(dir + "large.jpg", true);
    ASSERT_NE(upright.surface, nullptr);
    write_file(dir + "turned.dng", raw_with(small, large, 6));
    Decoded d = decode(dir + "turned.dng");
    ASSERT_NE(d.surface, nullptr);
    ASSERT_EQ(d.surface->w, 64);
    ASSERT_EQ(d.surface->h, 96);
    EXPECT_EQ(d.size.w, 64);
    EXPECT_EQ(d.size.h, 96);
    int off = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 96; x++) {
            Point p = orient_point(6, 96, 64, x, y);
            off += pixel_565(d.surface, p.x, p.y) != pixel_565(upright.surface, x, y);
        }
    EXPECT_EQ(off, 0);
    release_picture(d.surface);
    // A preview's own orientation is the one it is shown by.
    Bytes tagged = with_orientation(large, 3, false);
    write_file(dir + "tagged.jpg", tagged);
    write_file(dir + "tagged.dng", raw_with(small, tagged, 6));
    Decoded own = decode(dir + "tagged.dng"), want = decode(dir + "tagged.jpg", true);
    expect_same_surface(own.surface, want.surface, "the preview's own orientation");
    release_picture(own.surface);
    release_picture(want.surface);
    release_picture(upright.surface);
}

TEST_F(Decoder, ARawWithoutAWholePreviewIsNotSupportedOrShowsTheOneItHas)
{
    Bytes small = jpeg_of(dir + "small.jpg", 40, 24), large = jpeg_of(dir + "large.jpg", 96, 64);
    Bytes whole = raw_with(small, large);
    const Uint32 large_at = 512 + Uint32(small.size()) + 100;
    Bytes cut(whole.begin(), whole.begin() + large_at + ptrdiff_t(large.size() / 2));
    RawFile none, past, loop, broken;
    none.ifd(8, strip_of(200, 64, 1));  // uncompressed
    none.put(200, small);
    past.ifd(8, pair_of(0xFFFFFF00u, Uint32(small.size())));
    past.put(200, small);
    loop.ifd(8, {{TAG_SUBIFDS, RAW_LONG, 1, 8}}, 8);
    broken.ifd(8, pair_of(200, 64));
    broken.put(200, Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16, 3});
    broken.put(264, Bytes(100, 0));
    Bytes raf = raf_with(large);
    raf[84] = 0x7F;  // its JPEG past the end
    struct Case {
        const char *name;
        Bytes bytes;
        Uint8 fault;
        const char *shows;  // the picture it shows instead, if any
    } cases[] = {
        {"none.dng", none.b, FAULT_NOT_SUPPORTED, nullptr},
        {"past.nef", past.b, FAULT_NOT_SUPPORTED, nullptr},
        {"loop.pef", loop.b, FAULT_NOT_SUPPORTED, nullptr},
        {"past.raf", raf, FAULT_NOT_SUPPORTED, nullptr},
        {"broken.orf", broken.b, FAULT_DAMAGED, nullptr},  // it begins as a JPEG
        {"cut.dng", cut, FAULT_NONE, "small.jpg"},         // the larger cut inside
    };
    for (const Case &c : cases) {
        write_file(dir + c.name, c.bytes);
        Decoded d = decode(dir + c.name);
        EXPECT_EQ(int(d.fault), int(c.fault)) << c.name;
        if (c.shows) {
            Decoded want = decode(dir + c.shows, true);
            expect_same_surface(d.surface, want.surface, c.name);
            release_picture(want.surface);
        } else {
            EXPECT_EQ(d.surface, nullptr) << c.name;
        }
        release_picture(d.surface);
    }
    expect_no_children();
}
