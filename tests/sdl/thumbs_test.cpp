// The thumbnails' thread with real decoder children, on pictures and cache
// folders the tests make: what each kind of file gives, the order the
// cells come in, what is given up and kept, and the cache on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <md5.h>
#include <png.h>

#include "decoder/decoder.h"
#include "decoder/sandbox.h"
#include "files/listing.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/prefit.h"
#include "main/prefs.h"
#include "main/selector.h"
#include "main/thumbs.h"
#include "main/view.h"
#include "support/decoders.h"
#include "support/fixtures.h"
#include "support/jpegs.h"
#include "support/keys.h"
#include "support/library_seams.h"
#include "support/pngs.h"
#include "support/surfaces.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Rgb {
    Uint8 r, g, b;
};
constexpr Rgb RED = {230, 20, 20}, GREEN = {20, 200, 40}, BLUE = {20, 40, 220};

void solid_jpeg(const std::string &path, int w, int h, Rgb c, bool progressive = false)
{
    TestJpeg j{w, h};
    j.progressive = progressive;
    ASSERT_TRUE(write_test_jpeg(path, j, [c](int, int, JSAMPLE *p) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }));
}

Bytes solid_png(int w, int h, Rgb c, const std::vector<PngChunk> &chunks = {})
{
    Bytes rows;
    for (int y = 0; y < h; y++) {
        rows.push_back(0);
        for (int x = 0; x < w; x++)
            rows.insert(rows.end(), {c.r, c.g, c.b});
    }
    return png_file(Uint32(w), Uint32(h), 8, 2, chunks, rows);
}

void solid_bmp(const std::string &path, int w, int h, Rgb c)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, c.r, c.g, c.b));
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

// A JPEG whose EXIF thumbnail is of another colour than the picture.
void jpeg_with_thumbnail(const std::string &path, int w, int h, Rgb picture, Rgb thumb, const std::string &scratch)
{
    solid_jpeg(scratch + "t.jpg", 160, 120, thumb);
    solid_jpeg(scratch + "p.jpg", w, h, picture);
    write_file(path, with_app1(read_file(scratch + "p.jpg"), exif_app1(1, read_file(scratch + "t.jpg"))));
}

// The 5-6-5 pixel is near the colour.
bool near(Uint16 p, Rgb c)
{
    int r = (p >> 11) << 3, g = (p >> 5 & 63) << 2, b = (p & 31) << 3;
    return abs(r - c.r) < 40 && abs(g - c.g) < 40 && abs(b - c.b) < 40;
}

bool shows(const Thumb &t, Rgb c)
{
    return t.done && t.surface && near(pixel_at(t.surface, t.surface->w / 2, t.surface->h / 2), c);
}

std::string uri_md5_hex(const std::string &uri)
{
    char hex[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const uint8_t *>(uri.data()), uri.size(), hex);
    return hex;
}

// A PNG's text chunks, by key.
std::vector<std::pair<std::string, std::string>> png_texts(const std::string &path)
{
    std::vector<std::pair<std::string, std::string>> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_textp text;
        int n = 0;
        png_get_text(png, info, &text, &n);
        for (int i = 0; i < n; i++)
            out.emplace_back(text[i].key, text[i].text);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return out;
}

std::string text_of(const std::string &path, const char *key)
{
    for (const auto &t : png_texts(path))
        if (t.first == key)
            return t.second;
    return "(none)";
}

PngChunk text_chunk(const std::string &key, const std::string &value)
{
    PngChunk c{"tEXt", {}};
    c.data.assign(key.begin(), key.end());
    c.data.push_back(0);
    c.data.insert(c.data.end(), value.begin(), value.end());
    return c;
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

time_t mtime_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

void set_mtime(const std::string &path, time_t t)
{
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Every file under dir, recursively.
void files_under(const std::string &dir, std::set<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        out.insert(path);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            files_under(path, out);
    }
    closedir(d);
}

constexpr int CELL_W = 64, CELL_H = 48;

class Thumbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        saved_xdg = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
        saved_home = getenv("HOME") ? getenv("HOME") : "";
        had_xdg = getenv("XDG_CACHE_HOME") != nullptr;
        had_home = getenv("HOME") != nullptr;
        setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
        normal = cache.path + "thumbnails/normal/";
        thumbs_start();
    }
    void TearDown() override
    {
        if (browser_open)
            file_selector_toggle();
        stop_holding_decodes();
        thumbs_stop();  // a decode held is given up
        decoder_let_go();
        thumbs_new_list();
        restore("XDG_CACHE_HOME", had_xdg, saved_xdg);
        restore("HOME", had_home, saved_home);
        SDL_Quit();
    }
    static void restore(const char *name, bool had, const std::string &value)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    // The folder listed anew, as the selector does, and a page wanted: from
    // the first picture's on, count cells (0: all the pictures).
    void list_and_want(int from_first, int count)
    {
        SDL_mutexP(list_lock);
        list_folder(pictures.path);
        thumbs_new_list();
        thumbs_want(file_min + from_first, count ? count : file_max - file_min, CELL_W, CELL_H);
        SDL_mutexV(list_lock);
    }
    void want(int first, int count)
    {
        SDL_mutexP(list_lock);
        thumbs_want(first, count, CELL_W, CELL_H);
        SDL_mutexV(list_lock);
    }
    bool done(int first, int count, Uint32 within_ms = 30000)
    {
        return wait_until([=] {
            for (int i = first; i < first + count; i++)
                if (!thumb_of(i).done)
                    return false;
            return true;
        }, within_ms);
    }
    int index_of(const std::string &name)
    {
        for (int i = file_min; i < file_max; i++)
            if (name == file_list[i])
                return i;
        return 0;
    }
    std::string uri_of(const std::string &name) { return "file://" + pictures.path + name; }
    std::string cached(const std::string &uri) { return normal + uri_md5_hex(uri) + ".png"; }

    ScratchDir pictures, cache, scratch;
    std::string normal;
    std::string saved_xdg, saved_home;
    bool had_xdg = false, had_home = false;
};

}  // namespace

// Each kind of file decoded for a small view in its child: a JPEG's own
// EXIF thumbnail standing for it (with its picture's size), a JPEG without
// one and a progressive one at 1/8, a PNG reduced as it decodes.
TEST_F(Thumbs, TheDecoderGivesEachKindItsCheapestThumbnail)
{
    const std::string d = pictures.path;
    jpeg_with_thumbnail(d + "exif.jpg", 1280, 960, BLUE, RED, scratch.path);
    solid_jpeg(d + "plain.jpg", 1280, 960, BLUE);
    solid_jpeg(d + "progressive.jpg", 1280, 960, BLUE, true);
    write_file(d + "big.png", solid_png(1024, 768, BLUE));
    struct Case {
        const char *name;
        int w, h, shift;
        Rgb colour;
        int own_w, own_h;  // said by the thumbnail; 0: none
    } cases[] = {
        {"exif.jpg", 160, 120, 0, RED, 1280, 960},
        {"plain.jpg", 160, 120, 3, BLUE, 0, 0},
        {"progressive.jpg", 160, 120, 3, BLUE, 0, 0},
        {"big.png", 128, 96, 3, BLUE, 0, 0},
    };
    static const ViewPlan plan = {85, 85, 0, 1, 0};  // as the thread plans
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = d + k.name;
        DecodeRequest r{path.c_str(), is_jpeg_file(k.name), size_t(8) << 20, 1, [](int) { return true; }, nullptr,
                        &plan};
        r.thumb = true;
        Decoded got = decode_picture(r);
        ASSERT_NE(got.surface, nullptr);
        EXPECT_EQ(got.surface->w, k.w);
        EXPECT_EQ(got.surface->h, k.h);
        EXPECT_EQ(got.size.shift, k.shift);
        EXPECT_EQ(got.tags.own_w, k.own_w);
        EXPECT_EQ(got.tags.own_h, k.own_h);
        EXPECT_TRUE(near(pixel_at(got.surface, k.w / 2, k.h / 2), k.colour));
        release_picture(got.surface);
    }
}

// Through the thread: each cell fitted inside the size asked, its shape
// kept; a file that will not decode gets its fault.
TEST_F(Thumbs, MakesACellOfEachFileOrItsFault)
{
    const std::string d = pictures.path;
    jpeg_with_thumbnail(d + "a_exif.jpg", 1280, 960, BLUE, RED, scratch.path);
    solid_jpeg(d + "b_plain.jpg", 960, 1280, GREEN);
    write_file(d + "c.png", solid_png(300, 100, BLUE));
    solid_bmp(d + "d.bmp", 100, 100, GREEN);
    write_file(d + "e_bad.jpg", Bytes(5000, 0x5A));
    struct Case {
        const char *name;
        int w, h;
        Rgb colour;
        Uint8 fault;
    } cases[] = {
        {"a_exif.jpg", 64, 48, RED, FAULT_NONE},
        {"b_plain.jpg", 36, 48, GREEN, FAULT_NONE},
        {"c.png", 64, 21, BLUE, FAULT_NONE},
        {"d.bmp", 48, 48, GREEN, FAULT_NONE},
        {"e_bad.jpg", 0, 0, {}, FAULT_NOT_A_PICTURE},
    };
    list_and_want(0, 0);
    ASSERT_TRUE(done(file_min, file_max - file_min));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Thumb t = thumb_of(index_of(k.name));
        EXPECT_TRUE(t.done);
        EXPECT_EQ(t.fault, k.fault);
        if (!k.w) {
            EXPECT_EQ(t.surface, nullptr);
            continue;
        }
        ASSERT_NE(t.surface, nullptr);
        EXPECT_EQ(t.surface->w, k.w);
        EXPECT_EQ(t.surface->h, k.h);
        EXPECT_TRUE(shows(t, k.colour)) << std::hex << pixel_at(t.surface, k.w / 2, k.h / 2);
    }
}

// One decode at a time, each held until let go: the cells come in the
// order wanted, the page in view first, then the next and the one before.
// A decode whose cell leaves the pages kept is given up, its child killed
// while still held.
TEST_F(Thumbs, ThePageInViewComesFirstAndADecodeNoLongerWantedIsGivenUp)
{
    for (int i = 0; i < 40; i++)
        write_file(pictures.path + numbered("p", i, ".png"), solid_png(8, 8, BLUE));
    ASSERT_TRUE(hold_decodes());
    const int page = 4;
    list_and_want(3 * page, page);
    const int view = file_min + 3 * page;
    std::vector<int> order;
    std::set<int> seen;
    for (int n = 0; n < 3 * page; n++) {
        ASSERT_TRUE(a_held_decode_waits(20000)) << "decode " << n;
        let_held_decode_go();
        ASSERT_TRUE(wait_until([&] {
            for (int i = file_min; i < file_max; i++)
                if (thumb_of(i).done && !seen.count(i))
                    return true;
            return false;
        })) << "decode " << n << " made no cell";
        for (int i = file_min; i < file_max; i++)
            if (thumb_of(i).done && seen.insert(i).second)
                order.push_back(i);
    }
    std::vector<int> wanted;
    for (int first : {view, view + page, view - page})
        for (int i = first; i < first + page; i++)
            wanted.push_back(i);
    EXPECT_EQ(order, wanted);

    // The next decode is held; the view moves far off, and it is given up.
    ASSERT_TRUE(a_held_decode_waits(20000));
    std::set<int> held = decoder_processes(true);
    ASSERT_EQ(held.size(), 1u);
    Uint32 made = sandbox_children_made();
    want(file_min + 8 * page, page);
    EXPECT_TRUE(wait_until([&] { return sandbox_children_made() > made; })) << "the thread still waits";
    EXPECT_TRUE(wait_until([&] { return !decoder_processes(true).count(*held.begin()); })) << "not killed";
    EXPECT_FALSE(thumb_of(view + 2 * page).done);
}

// The main thread's calls return while a thumbnail's decode is held.
TEST_F(Thumbs, NoCallWaitsForADecode)
{
    for (int i = 0; i < 8; i++)
        write_file(pictures.path + numbered("p", i, ".png"), solid_png(8, 8, BLUE));
    ASSERT_TRUE(hold_decodes());
    list_and_want(0, 4);
    ASSERT_TRUE(a_held_decode_waits(20000));
    for (int i = 0; i < 20; i++) {
        want(file_min + i % 2 * 4, 4);
        thumb_of(file_min);
    }
    // Its cell is still kept, so its decode goes on, held.
    EXPECT_TRUE(decoder_child_waits()) << "the decode was let go before the calls returned";
    SDL_mutexP(list_lock);
    thumbs_new_list();
    SDL_mutexV(list_lock);
}

// Walking page by page through a folder, only the page in view and two
// either side are kept, and what they take is what is said.
TEST_F(Thumbs, KeepsOnlyThePagesNearTheOneInView)
{
    for (int i = 0; i < 60; i++)
        write_file(pictures.path + numbered("p", i, ".png"), solid_png(40, 30, GREEN));
    const int page = 4;
    list_and_want(0, page);
    for (int first = file_min; first + page <= file_max; first += page) {
        want(first, page);
        ASSERT_TRUE(done(first, page));
    }
    const int last = file_max - page;
    ASSERT_TRUE(done(last - 2 * page, 3 * page));
    size_t bytes = 0;
    for (int i = file_min; i < file_max; i++) {
        Thumb t = thumb_of(i);
        bool near_view = i >= last - 2 * page;
        EXPECT_EQ(t.surface != nullptr, near_view) << i;
        bytes += picture_bytes(t.surface);
    }
    EXPECT_EQ(thumbs_bytes.load(), bytes);
}

// The cache as the standard has it: named by the MD5 of the file's URI,
// percent-encoded; a PNG of at most 128 a side with the URI, the mtime and
// the software; its folders 0700, the file 0600, nothing else left there.
TEST_F(Thumbs, WritesTheCacheAsTheStandardHasIt)
{
    const std::string name = "a b\xc3\xa9#.jpg";
    solid_jpeg(pictures.path + name, 1280, 960, BLUE);
    list_and_want(0, 1);
    ASSERT_TRUE(done(file_min, 1));
    const std::string uri = "file://" + pictures.path + "a%20b%C3%A9%23.jpg";
    const std::string file = cached(uri);
    ASSERT_TRUE(file_exists(file)) << file;
    EXPECT_EQ(mode_of(cache.path + "thumbnails"), 0700u);
    EXPECT_EQ(mode_of(normal), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    std::set<std::string> there;
    files_under(cache.path + "thumbnails", there);
    EXPECT_EQ(there, (std::set<std::string>{cache.path + "thumbnails/normal", file}));
    EXPECT_EQ(text_of(file, "Thumb::URI"), uri);
    EXPECT_EQ(text_of(file, "Thumb::MTime"), std::to_string(mtime_of(pictures.path + name)));
    EXPECT_EQ(text_of(file, "Software"), "Glintbox");
    SDL_Surface *png = shown_by_sdl_image(file.c_str());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->w, 128);
    EXPECT_EQ(png->h, 96);
    EXPECT_TRUE(near(pixel_at(png, 64, 48), BLUE));
    SDL_FreeSurface(png);
}

// The second visit reads the cache, not the picture (which is no longer
// one, its mtime kept); a picture changed since is made, and cached, again.
TEST_F(Thumbs, ReusesTheCacheUntilTheFileChanges)
{
    const std::string picture = pictures.path + "a.jpg";
    solid_jpeg(picture, 640, 480, BLUE);
    const time_t first = mtime_of(picture);
    list_and_want(0, 1);
    ASSERT_TRUE(done(file_min, 1));
    ASSERT_TRUE(shows(thumb_of(file_min), BLUE));
    const std::string file = cached(uri_of("a.jpg"));
    ASSERT_TRUE(file_exists(file));

    write_file(picture, Bytes(3000, 0x5A));
    set_mtime(picture, first);
    Uint32 made = sandbox_children_made();
    list_and_want(0, 1);
    ASSERT_TRUE(done(file_min, 1));
    EXPECT_TRUE(shows(thumb_of(file_min), BLUE)) << "not from the cache";
    EXPECT_EQ(sandbox_children_made() - made, 1u) << "more than the cached thumbnail was decoded";

    solid_jpeg(picture, 640, 480, RED);
    set_mtime(picture, first + 10);
    list_and_want(0, 1);
    ASSERT_TRUE(done(file_min, 1));
    EXPECT_TRUE(shows(thumb_of(file_min), RED)) << "the stale thumbnail was used";
    EXPECT_EQ(text_of(file, "Thumb::MTime"), std::to_string(first + 10));
}

// Without a cache that can be written the cells still come, and nothing
// is written anywhere.
TEST_F(Thumbs, WithoutAWritableCacheTheCellsStillComeAndNothingIsWritten)
{
    solid_jpeg(pictures.path + "a.jpg", 320, 240, GREEN);
    write_file(scratch.path + "not-a-folder", Bytes(10, 0));
    struct Case {
        const char *what;
        const char *xdg;  // none: unset
        const char *home;
    } cases[] = {
        {"neither set", nullptr, nullptr},
        {"relative, no home", "cache", nullptr},
        {"under a file", "not-a-folder/cache", nullptr},
        {"home under a file", nullptr, "not-a-folder"},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(scratch.path.c_str()), 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string xdg = k.xdg && k.xdg[0] != 'c' ? scratch.path + k.xdg : k.xdg ? k.xdg : "";
        std::string home = k.home ? scratch.path + k.home : "";
        restore("XDG_CACHE_HOME", k.xdg != nullptr, xdg);
        restore("HOME", k.home != nullptr, home);
        std::set<std::string> before, after;
        files_under(scratch.path, before);
        list_and_want(0, 1);
        ASSERT_TRUE(done(file_min, 1));
        EXPECT_TRUE(shows(thumb_of(file_min), GREEN));
        files_under(scratch.path, after);
        EXPECT_EQ(before, after);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

// Another program's thumbnail, normal or else large, is used while its
// URI and mtime are the picture's.
TEST_F(Thumbs, UsesAnotherProgramsFreshThumbnail)
{
    const std::string picture = pictures.path + "a.jpg";
    solid_jpeg(picture, 640, 480, BLUE);
    const std::string uri = uri_of("a.jpg"), mtime = std::to_string(mtime_of(picture));
    struct Case {
        const char *what;
        const char *folder;
        std::string uri, mtime;
        Rgb shown;
    } cases[] = {
        {"normal", "normal", uri, mtime, GREEN},
        {"large", "large", uri, mtime, GREEN},
        {"stale", "normal", uri, std::to_string(mtime_of(picture) - 1), BLUE},
        {"another file's", "normal", uri + "x", mtime, BLUE},
        {"untagged", "normal", "", "", BLUE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string folder = cache.path + "thumbnails/" + k.folder + "/";
        mkdir((cache.path + "thumbnails").c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        std::vector<PngChunk> tags;
        if (!k.uri.empty())
            tags = {text_chunk("Thumb::URI", k.uri), text_chunk("Thumb::MTime", k.mtime)};
        std::string file = folder + uri_md5_hex(uri) + ".png";
        write_file(file, solid_png(k.folder[0] == 'l' ? 256 : 128, 96, GREEN, tags));
        list_and_want(0, 1);
        ASSERT_TRUE(done(file_min, 1));
        EXPECT_TRUE(shows(thumb_of(file_min), k.shown));
        unlink(file.c_str());
        unlink(cached(uri).c_str());  // ours, made from the picture
    }
}

// A picture opened from the grid shows its cell, fitted to the view it is
// going to get, while it decodes: the cell here is another program's
// thumbnail, green, of a blue picture, which stays held undecoded.
TEST_F(Thumbs, APictureOpenedShowsItsThumbnailWhileItDecodes)
{
    const std::string picture = pictures.path + "a.png";
    write_file(picture, solid_png(640, 480, BLUE));
    mkdir((cache.path + "thumbnails").c_str(), 0700);
    mkdir(normal.c_str(), 0700);
    write_file(cached(uri_of("a.png")),
               solid_png(128, 96, GREEN, {text_chunk("Thumb::URI", uri_of("a.png")),
                                          text_chunk("Thumb::MTime", std::to_string(mtime_of(picture))),
                                          text_chunk("Thumb::Image::Width", "640"),
                                          text_chunk("Thumb::Image::Height", "480")}));
    list_and_want(0, 1);
    ASSERT_TRUE(done(file_min, 1));
    ASSERT_TRUE(shows(thumb_of(file_min), GREEN));

    auto_fit = 1;
    fit_mode = 0;
    auto_rotate = 0;
    publish_fit_policy();
    file_index = file_min;
    ASSERT_TRUE(hold_decodes());
    LoaderCache c{};
    SDL_Thread *loader = SDL_CreateThread([](void *cache) {
        loader_pass(*static_cast<LoaderCache *>(cache));
        return 0;
    }, &c);
    ASSERT_TRUE(a_held_decode_waits(20000));
    FittedView v{};
    const SDL_Surface *look = nullptr;
    EXPECT_TRUE(wait_until([&] {
        lock_display();
        look = prefit_look(&v);
        unlock_display();
        return look != nullptr;
    })) << "no first look";
    if (look) {
        EXPECT_EQ(v.w, 320);
        EXPECT_EQ(v.h, 240);
        EXPECT_TRUE(near(pixel_at(const_cast<SDL_Surface *>(look), 160, 120), GREEN));
    }
    stop_holding_decodes();
    let_held_decode_go();
    SDL_WaitThread(loader, nullptr);
    lock_display();
    EXPECT_TRUE(image && near(pixel_at(image, 10, 10), BLUE));
    unlock_display();
    loader_release(c);
}

// Paging down the grid through a thousand pictures, every decode held and
// none ever let go: each press moves the cursor a page in its own frame,
// and the decodes of the pages left behind are given up for new ones.
TEST_F(Thumbs, PagingThroughAThousandPicturesNoKeyWaitsForAThumbnail)
{
    make_names(pictures.path, "p", 1000, ".jpg");
    input_init();
    thumbnails = 1;
    ASSERT_TRUE(hold_decodes());
    list_folder(pictures.path);
    file_selector_toggle();
    file_selector_draw();
    ASSERT_TRUE(a_held_decode_waits(20000));
    const Uint32 made = sandbox_children_made();
    const int page = 12;
    for (int n = 1; n <= 80; n++) {
        int before = selector_cursor;
        pending_key = key_for(selector_keys, CMD_PAGE_DOWN);
        apply_change(file_selector_input());
        pending_key = 0;
        ASSERT_EQ(selector_cursor, before + page) << "press " << n;
        file_selector_draw();
    }
    for (int i = file_min; i < file_max; i++)
        ASSERT_FALSE(thumb_of(i).done) << "a held decode came through: " << i;
    EXPECT_TRUE(wait_until([&] { return sandbox_children_made() > made; })) << "the first held decode was kept";
    file_selector_toggle();
}
