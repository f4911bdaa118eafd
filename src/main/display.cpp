#include "main/display.h"

#include "profile/profile.h"

int screen_w = 320;
int screen_h = 240;
int screen_depth = 16;
int pixel_bytes = 2;
Uint32 video_flags = SDL_HWSURFACE | SDL_DOUBLEBUF;

SDL_Surface *screen = nullptr;
SDL_Surface *display_surface = nullptr;
SDL_Surface *view_surfaces[4] = {};
SDL_mutex *display_lock = nullptr;
SDL_mutex *list_lock = nullptr;
SDL_cond *news_ready = nullptr;
SDL_sem *loader_nudge = nullptr;
bool display_held = false;
std::atomic<Uint8> quit{0};

// Whether the display's memory holds two frames of the mode. SDL's
// framebuffer driver takes a second buffer wherever the driver grants the
// doubled virtual height, memory or not, and then draws past the end of
// what it mapped. A display that does not say (0: X11, the dummy driver)
// is asked: it grants only what it has.
static bool room_for_second_buffer()
{
    Uint64 kb = SDL_GetVideoInfo()->video_mem;
    Uint64 frame = Uint64(screen_w) * Uint64(screen_h) * Uint64((screen_depth + 7) / 8);
    return kb == 0 || kb * 1024 >= 2 * frame;
}

SDL_Surface *set_video_mode()
{
    if ((video_flags & SDL_DOUBLEBUF) && !room_for_second_buffer())
        video_flags &= ~Uint32(SDL_DOUBLEBUF);
    SDL_Surface *s = SDL_SetVideoMode(screen_w, screen_h, screen_depth, video_flags);
    if (!s && (video_flags & SDL_DOUBLEBUF)) {
        // With a second buffer SDL's framebuffer driver sets the mode again,
        // with timings of its own that a strict driver refuses; with one it
        // keeps the display's.
        video_flags &= ~Uint32(SDL_DOUBLEBUF);
        s = SDL_SetVideoMode(screen_w, screen_h, screen_depth, video_flags);
    }
    return s;
}

// The viewer's screen_w x screen_h surface for a display of another size,
// in the display's format so that showing it is a copy.
static SDL_Surface *middle_of(SDL_Surface *display)
{
    const SDL_PixelFormat *f = display->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, screen_w, screen_h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                f->Bmask, f->Amask);
}

SDL_Surface *open_video_mode()
{
    VideoMode mode{screen_w, screen_h, video_flags, 0, 0};
    choose_video_mode(mode);
    video_flags = mode.flags;
    if (!mode.display_w) {
        screen_w = mode.w;
        screen_h = mode.h;
        return set_video_mode();
    }
    screen_w = mode.display_w;
    screen_h = mode.display_h;
    SDL_Surface *display = set_video_mode();
    screen_w = mode.w;
    screen_h = mode.h;
    if (!display)
        return nullptr;
    SDL_Surface *s = middle_of(display);
    if (s)
        display_surface = display;
    return s;
}

void show_screen()
{
    if (!display_surface) {
        SDL_Flip(screen);
        return;
    }
    // Both buffers of a double-buffered display get the black border.
    SDL_FillRect(display_surface, nullptr, 0);
    SDL_Rect middle = {Sint16((display_surface->w - screen->w) / 2), Sint16((display_surface->h - screen->h) / 2),
                       Uint16(screen->w), Uint16(screen->h)};
    SDL_BlitSurface(screen, nullptr, display_surface, &middle);
    SDL_Flip(display_surface);
}

void lock_surface(SDL_Surface *s)
{
    if (SDL_MUSTLOCK(s))
        SDL_LockSurface(s);
}

void unlock_surface(SDL_Surface *s)
{
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
}

void lock_display()
{
    SDL_mutexP(display_lock);
    display_held = true;
}

void unlock_display()
{
    display_held = false;
    SDL_mutexV(display_lock);
}
