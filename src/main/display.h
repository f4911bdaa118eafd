// The display and the state the whole viewer shares around it: its size
// and format, the screen surface, the work surfaces the picture is turned
// in, the two locks and the quit flag. start_up (main/startup.h) fills it
// in and shut_down takes it down; display.cpp defines it.
#pragma once
#include <SDL.h>
#include <atomic>

// Display configuration, set by the main thread at start-up, before the
// loader starts, and read-only after (the loader reads the size to plan a
// picture's view); the keys program replaces the size and adds
// SDL_FULLSCREEN when it opens the display.
extern int screen_w;              // 320
extern int screen_h;              // 240
extern int screen_depth;          // 16
extern int pixel_bytes;           // 2
extern Uint32 video_flags;        // SDL_HWSURFACE | SDL_DOUBLEBUF, less SDL_DOUBLEBUF
                                  // where the display's memory holds one frame
                                  // or the display refuses it

// What the viewer draws on, main thread only: the display itself, or, on
// a display bigger than the viewer's size (glintbox-joy), a surface of
// that size that show_screen puts in the middle of display_surface.
extern SDL_Surface *screen;
extern SDL_Surface *display_surface;  // the display when screen is not it, else none
// Work surfaces, RGB565 with packed rows: 0 and 2 landscape, 1 portrait,
// 3 the same surface as 1. Their pixel blocks are ours, not SDL's. The
// main thread makes them before the loader starts and frees them after it
// has ended, and alone draws in them. The loader reads only their sizes,
// without a lock, to plan and fit a picture for the view it is going to get
// (planned_view and fitted_view, main/view.h; the fit made while decoding,
// main/prefit.h).
extern SDL_Surface *view_surfaces[4];

// display_lock: the current picture and the view state; the main thread
// holds it except while it sleeps between frames and while it waits for
// list_lock, the loader takes it to install a picture (or hand over a
// first look). list_lock: the file list and current_dir; the loader holds
// it for each pass, the main thread while the file selector is open. The
// loader takes display_lock while it holds list_lock, so the main thread
// lets display_lock go before it waits for list_lock.
extern SDL_mutex *display_lock;
extern SDL_mutex *list_lock;
// Signalled by the loader under display_lock when it installs a picture:
// the main thread's sleep between frames ends then, not at the deadline.
extern SDL_cond *news_ready;
// Posted by the main thread when the picture wanted changes, or a finer
// decode of it is wanted (set_zoom): the loader's rest between passes ends
// then.
extern SDL_sem *loader_nudge;
// True while the main thread holds display_lock (main thread only).
extern bool display_held;

// Set by the quit commands and the joystick's quit buttons, read by the
// frame loop (main thread).
extern std::atomic<Uint8> quit;

// What a command or an input routine did to what is on screen: whether
// the frame is to be drawn again, how much longer the frame lasts (a
// cursor move holds the next one back, the about banner steps slowly), and
// whether the loader installed a picture while display_lock was let go for
// list_lock (opening the selector), whose news is then to be taken before
// anything else sees the picture. The routines only report it; the frame
// loop acts on it (apply_change, and the news at once).
struct ScreenChange {
    bool redraw;
    Uint32 longer_ms;
    bool news;
};
constexpr ScreenChange UNCHANGED = {false, 0, false};
constexpr ScreenChange CHANGED = {true, 0, false};

inline ScreenChange &operator+=(ScreenChange &a, ScreenChange b)
{
    a.redraw = a.redraw || b.redraw;
    a.longer_ms += b.longer_ms;
    a.news = a.news || b.news;
    return a;
}

// Sets the video mode screen_w x screen_h x screen_depth with video_flags;
// single-buffered where the display's memory holds no second frame of it or
// the display refuses one, and then video_flags says so.
SDL_Surface *set_video_mode();
// The same, in the mode this program chooses (choose_video_mode,
// profile/profile.h): screen_w, screen_h and video_flags are updated first.
SDL_Surface *open_video_mode();

// Shows what was drawn on screen: flips the display, with screen put in
// the middle of it, on black, when it is not the display itself.
void show_screen();

// Lock a surface for direct pixel access where SDL says it must be, and
// unlock it again.
void lock_surface(SDL_Surface *s);
void unlock_surface(SDL_Surface *s);

void lock_display();              // take display_lock and note it
void unlock_display();
