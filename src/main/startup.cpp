#include "main/keymap.h"
#include "main/startup.h"

#include <libgen.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "decoder/decoder.h"
#include "files/listing.h"
#include "main/display.h"
#include "main/frame.h"
#include "main/input.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/prefs.h"
#include "main/selector.h"
#include "main/thumbs.h"
#include "main/view.h"
#include "profile/profile.h"

SDL_Thread *loader = nullptr;

// The start-failure message names this file and a number. The two display
// failures have fixed numbers, not line numbers: they stay whatever becomes
// of this file. The later failures give the line that found them.
constexpr int SDL_INIT_FAILED = 82;
constexpr int VIDEO_MODE_FAILED = 108;

static void start_failure(int number)
{
    printf("%s:%d\n", __FILE__, number);
    fflush(stdout);
}

// SDL's own choice, with no SDL_VIDEODRIVER, would end in its text drivers
// (aalib, caca) where there is no X and no framebuffer, and they take the
// terminal over the moment they start. So we ask for the drivers that show
// pictures, in SDL's order, one by one; SDL_VIDEODRIVER still names any.
constexpr const char *picture_drivers[] = {"x11", "dga", "fbcon", "directfb", "ggi", "svgalib"};

static bool start_video()
{
    // SDL's X11 driver opens an input method, and Xlib's reads the locale's
    // compose table with it: thousands of lines, most of a start in X on a
    // slow core. The viewer takes no text, so it needs none.
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    if (getenv("SDL_VIDEODRIVER")) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        fprintf(stderr, "glintbox: cannot open the display: %s\n", SDL_GetError());
        return false;
    }
    for (const char *name : picture_drivers) {
        setenv("SDL_VIDEODRIVER", name, 1);
        const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        unsetenv("SDL_VIDEODRIVER");
        if (started)
            return true;
    }
    fprintf(stderr, "glintbox: no display: start it in X (DISPLAY) or on a framebuffer console (SDL_FBDEV, /dev/fb0)\n");
    return false;
}

bool open_display()
{
    if (SDL_Init(SDL_INIT_TIMER) == -1 || !start_video()) {
        start_failure(SDL_INIT_FAILED);
        return false;
    }
    screen = open_video_mode();
    if (!screen) {
        start_failure(VIDEO_MODE_FAILED);
        return false;
    }
    SDL_ShowCursor(0);
    return true;
}

static SDL_Surface *work_surface(int w, int h)
{
    void *block = malloc(size_t(w) * h * pixel_bytes);
    if (!block)
        return nullptr;
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(block, w, h, screen_depth, w * pixel_bytes, 0, 0, 0, 0);
    if (!s)
        free(block);
    return s;
}

bool create_work_surfaces()
{
    view_surfaces[0] = work_surface(screen_w, screen_h);
    view_surfaces[1] = work_surface(screen_h, screen_w);
    view_surfaces[2] = work_surface(screen_w, screen_h);
    view_surfaces[3] = view_surfaces[1];
    return view_surfaces[0] && view_surfaces[1] && view_surfaces[2];
}

void free_work_surfaces()
{
    for (int i = 0; i < 3; i++) {
        if (view_surfaces[i]) {
            free(view_surfaces[i]->pixels);
            SDL_FreeSurface(view_surfaces[i]);
        }
        view_surfaces[i] = nullptr;
    }
    view_surfaces[3] = nullptr;
}

void create_locks()
{
    display_lock = SDL_CreateMutex();
    list_lock = SDL_CreateMutex();
    news_ready = SDL_CreateCond();
    loader_nudge = SDL_CreateSemaphore(0);
}

static char *copy_of(const char *text, size_t size)
{
    char *buf = static_cast<char *>(malloc(size));
    if (buf)
        snprintf(buf, size, "%s", text);
    return buf;
}

// A picture named on the command line: list its directory and make it current.
static void open_picture(const char *path)
{
    char *dir_copy = strdup(path);
    char *base_copy = strdup(path);
    if (!dir_copy || !base_copy) {
        free(dir_copy);
        free(base_copy);
        return;
    }
    const char *dir = dirname(dir_copy);
    bool root = !strcmp(dir, "/");
    size_t size = strlen(dir) + 2;
    current_dir = static_cast<char *>(malloc(size));
    if (current_dir) {
        snprintf(current_dir, size, "%s%s", dir, root ? "" : "/");
        // Listed even when the folder holds more than the list can take.
        const char *base = basename(base_copy);
        load_file_list(current_dir, true, base);
        int found = 0;
        for (int i = file_min; i < file_max && !found; i++)
            if (!strcmp(base, file_list[i]))
                found = i;
        if (found)
            file_index = found;
        else
            file_selector_toggle();  // no memory for its name: let the user look
    }
    free(dir_copy);
    free(base_copy);
}

static void open_directory(const char *path)
{
    size_t n = strlen(path);
    size_t size = n + 4;
    current_dir = static_cast<char *>(malloc(size));
    if (!current_dir)
        return;
    snprintf(current_dir, size, "%s%s", path, n && path[n - 1] == '/' ? "" : "/");
    load_file_list(current_dir, true);
    file_selector_toggle();
}

static void open_default_root()
{
    current_dir = copy_of(default_root, 100);
    if (!current_dir)
        return;
    load_file_list(current_dir, true);
    file_selector_toggle();
}

// Why a path named on the command line opens neither a picture nor a
// folder, in words short enough to leave the line room for the name.
struct StatFailure {
    int error;
    const char *words;
};
constexpr StatFailure stat_failures[] = {
    {ENOENT, "no such file"},
    {ENOTDIR, "no such file"},
    {EACCES, "no permission"},
    {ENAMETOOLONG, "name too long"},
    {ELOOP, "link loop"},
};
constexpr const char *UNREADABLE = "unreadable";   // any other failure of stat
constexpr const char *NOT_A_FILE = "not a file";   // a FIFO, a device, a socket
constexpr const char *NOT_A_PICTURE = "not a picture";
constexpr const char *NOT_SUPPORTED = "not supported";

constexpr bool reasons_fit()
{
    for (const StatFailure &f : stat_failures)
        if (std::char_traits<char>::length(f.words) > NOTE_REASON_CHARS)
            return false;
    for (const char *w : {UNREADABLE, NOT_A_FILE, NOT_A_PICTURE, NOT_SUPPORTED})
        if (std::char_traits<char>::length(w) > NOTE_REASON_CHARS)
            return false;
    return true;
}
static_assert(reasons_fit(), "a reason leaves the line too little room for the name");

static const char *stat_failure_words(int error)
{
    for (const StatFailure &f : stat_failures)
        if (f.error == error)
            return f.words;
    return UNREADABLE;
}

// The card root, with a word on why the path named was not opened.
static void open_default_root_instead(const char *path, const char *reason)
{
    note_cannot_open(path, reason);
    open_default_root();
}

// What the command line names, looked at once (one stat, one judgement of
// its name): a picture, and whether it is a JPEG; a folder; or why it
// opens neither.
struct NamedPath {
    const char *path;              // none when nothing is named
    enum { OTHER, PICTURE, FOLDER } kind;
    bool jpeg;
    const char *reason;            // of another path, for the note
};

static NamedPath named_path(int argc, char **argv)
{
    NamedPath named{argc < 2 ? nullptr : argv[1], NamedPath::OTHER, false, nullptr};
    struct stat st;
    if (!named.path)
        return named;
    if (stat(named.path, &st) != 0)
        named.reason = stat_failure_words(errno);
    else if (S_ISREG(st.st_mode) && is_image_file(named.path))
        named = NamedPath{named.path, NamedPath::PICTURE, is_jpeg_file(named.path), nullptr};
    else if (S_ISDIR(st.st_mode))
        named.kind = NamedPath::FOLDER;
    else if (!S_ISREG(st.st_mode))
        named.reason = NOT_A_FILE;
    else
        named.reason = is_unsupported_picture(named.path) ? NOT_SUPPORTED : NOT_A_PICTURE;
    return named;
}

static void open_named(const NamedPath &named)
{
    if (named.kind == NamedPath::PICTURE)
        open_picture(named.path);
    else if (named.kind == NamedPath::FOLDER)
        open_directory(named.path);
    else if (named.reason)
        open_default_root_instead(named.path, named.reason);
    else
        open_default_root();
}

void choose_first_dir(int argc, char **argv)
{
    open_named(named_path(argc, argv));
}

bool start_up(int argc, char **argv)
{
    decoder_init();  // the arena follows the memory limit
    decoder_start();
    const NamedPath named = named_path(argc, argv);
    // The preferences first: the early decode is planned for the view they
    // give, which the loader's first decode must find unchanged to take it
    // over.
    load_preferences();
    publish_fit_policy();
    // The picture named on the command line decodes while the display opens.
    if (named.kind == NamedPath::PICTURE) {
        ViewPlan plan = planned_view();
        decode_early(named.path, named.jpeg, &plan);
    }
    if (!open_display())
        return false;
    if (!create_work_surfaces()) {
        start_failure(__LINE__);
        return false;
    }
    input_init();
    load_key_map();
    create_locks();
    if (!display_lock || !list_lock || !news_ready || !loader_nudge) {
        start_failure(__LINE__);
        return false;
    }
    open_named(named);
    if (browser_open)
        end_early_decode();  // the picture was not found in its folder's list
    if (!current_dir) {
        start_failure(__LINE__);
        return false;
    }
    // display_lock is taken before the loader exists: otherwise a quick
    // first decode could be installed before the preferences are read, and
    // before any frame has chosen a view for it.
    lock_display();
    loader = SDL_CreateThread(loader_thread, nullptr);
    if (!loader) {
        start_failure(__LINE__);
        return false;
    }
    thumbs_start();
    if (prefs_unsaveable) {
        // Where the user looks: under the list, or over the picture.
        if (browser_open)
            start_unsaveable_note = true;
        else
            label_unsaveable();
    }
    return true;
}

void shut_down()
{
    // The loader winds down (a decode under way killed) while we save.
    loader_stop = 1;
    save_preferences();
    if (browser_open)
        SDL_mutexV(list_lock);
    unlock_display();
    SDL_WaitThread(loader, nullptr);
    loader = nullptr;
    thumbs_stop();
    SDL_DestroyCond(news_ready);
    news_ready = nullptr;
    SDL_DestroySemaphore(loader_nudge);
    loader_nudge = nullptr;
    SDL_DestroyMutex(list_lock);
    SDL_DestroyMutex(display_lock);
    list_lock = display_lock = nullptr;
    free_work_surfaces();
    SDL_FreeSurface(screen);
    screen = display_surface = nullptr;  // the display itself is SDL_Quit's
    SDL_Quit();
    decoder_stop();
}
