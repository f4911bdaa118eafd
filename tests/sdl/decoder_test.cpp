// Decoding in a child process: good pictures come back exactly as SDL_image
// gives them, bad files fail without harm, and a decode nobody wants any
// more is given up at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL_image.h>
#include <gtest/gtest.h>

#include "main/decoder.h"
#include "support/fixtures.h"

namespace {

// SDL_image 1.2.12 dies of SIGSEGV reading this XPM: its pixel rows are missing.
const char CUT_XPM[] = "/* XPM */\nstatic char *x[] = {\n\"8 8 2 1\",\n\"a c #000000\",\n\"b c #ffffff\",\n";
// And reads properties past the end of this XCF header for ever.
const unsigned char ENDLESS_XCF[] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e', 0,
                                     0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0};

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
        saved_limit = memory_limit;
        saved_budget = picture_budget;
        saved_time = decode_time_limit_ms;
    }
    void TearDown() override
    {
        memory_limit = saved_limit;
        picture_budget = saved_budget;
        decode_time_limit_ms = saved_time;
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
        return decode_picture(path.c_str(), jpeg, picture_budget, 1, wanted);
    }
    // No decoder child is left running or unreaped.
    static void expect_no_children()
    {
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }

    std::string dir;
    size_t saved_limit, saved_budget;
    Uint32 saved_time;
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
        {"rgb.png", "-size 37x23 gradient:red-blue", "png24"},
        {"rgba.png", "-size 37x23 gradient:red-none", "png32"},
        {"palette.png", "-size 37x23 gradient:red-blue -colors 16", "png8"},
        {"keyed.png", "-size 37x23 xc:red -fill blue -draw 'point 3,3' -transparent blue", "png8"},
        {"a.gif", "-size 37x23 gradient:lime-navy -colors 8", ""},
        {"a.bmp", "-size 37x23 gradient:red-blue", ""},
        {"a.tga", "-size 37x23 gradient:red-blue", ""},
        {"a.ppm", "-size 37x23 gradient:red-blue -depth 8", ""},
    };
    for (const Case &c : cases) {
        make_picture(dir + c.name, c.args, c.format);
        Decoded d = decode(dir + c.name);
        SDL_Surface *want = IMG_Load((dir + c.name).c_str());
        expect_same_surface(d.surface, want, c.name);
        SDL_FreeSurface(want);
        release_picture(d.surface);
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
    decode_time_limit_ms = 300;  // for the endless one
    const unsigned char cut_png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::string bad[] = {
        file("cut.xpm", CUT_XPM, sizeof CUT_XPM - 1),
        file("endless.xcf", ENDLESS_XCF, sizeof ENDLESS_XCF),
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
        Decoded d = decode(path);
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
    std::string path = file("endless.xcf", ENDLESS_XCF, sizeof ENDLESS_XCF);
    wanted_calls = 0;
    Uint32 start = SDL_GetTicks();
    Decoded d = decode(path, false, wanted_for_a_while);
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_TRUE(d.abandoned);
    EXPECT_EQ(wanted_calls, 10);
    EXPECT_LT(SDL_GetTicks() - start, decode_time_limit_ms);
    expect_no_children();
}

TEST_F(Decoder, APictureBeyondTheMemoryFailsOrSaysWhatItNeeds)
{
    make_picture(dir + "big.png", "-size 1000x1000 xc:red", "png24");  // 3 MB decoded
    make_picture(dir + "big.tif", "-size 1000x1000 xc:red", "");        // no size read from its header
    for (const char *name : {"big.png", "big.tif"}) {
        std::string path = dir + name;
        picture_budget = size_t(2) << 20;  // too big for the device at all
        Decoded d = decode(path);
        EXPECT_EQ(d.surface, nullptr) << name;
        EXPECT_EQ(d.need, 0u) << name;
        picture_budget = size_t(8) << 20;  // fits, but not in the room left
        d = decode_picture(path.c_str(), false, size_t(1) << 20, 1, always);
        EXPECT_EQ(d.surface, nullptr) << name;
        EXPECT_GE(d.need, size_t(3000000)) << name;  // 3 or 4 bytes a pixel
        EXPECT_LE(d.need, size_t(4100000)) << name;
        d = decode(path);
        EXPECT_NE(d.surface, nullptr) << name;
        release_picture(d.surface);
    }
}

TEST_F(Decoder, TheLimitComesFromTheEnvironmentElseTheMachine)
{
    setenv("GLINTBOX_MEMORY_MB", "24", 1);
    decoder_init();
    EXPECT_EQ(memory_limit, size_t(24) << 20);
    for (const char *ignored : {"", "0", "12x", "-5"}) {
        setenv("GLINTBOX_MEMORY_MB", ignored, 1);
        decoder_init();
        EXPECT_GT(memory_limit, size_t(1) << 20) << '"' << ignored << '"';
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
