// Start-up and shutdown: the display, the work surfaces, the two locks and
// the loader thread, and the order in which they are made and taken down.
#pragma once
#include <SDL.h>
#include <SDL_thread.h>
#include <atomic>

// Display configuration; the keys program replaces the size and adds
// SDL_FULLSCREEN when it opens the display.
extern int screen_w;              // 320
extern int screen_h;              // 240
extern int screen_depth;          // 16
extern int pixel_bytes;           // 2
extern Uint32 video_flags;        // SDL_HWSURFACE | SDL_DOUBLEBUF

extern SDL_Surface *screen;       // the display
// Work surfaces, RGB565 with packed rows: 0 and 2 landscape, 1 portrait,
// 3 the same surface as 1. Their pixel blocks are ours, not SDL's.
extern SDL_Surface *view_surfaces[4];

// display_lock: the current picture and the view state; the main thread
// holds it except while it sleeps between frames. list_lock: the file list
// and current_dir; the loader holds it for each pass, the main thread while
// the file selector is open.
extern SDL_mutex *display_lock;
extern SDL_mutex *list_lock;
// Signalled by the loader under display_lock when it installs a picture:
// the main thread's sleep between frames ends then, not at the deadline.
extern SDL_cond *news_ready;
// True while the main thread holds display_lock (main thread only).
extern bool display_held;

extern SDL_Thread *loader;
extern std::atomic<Uint8> quit;   // set by the quit commands, read by the frame loop

// Lock a surface for direct pixel access where SDL says it must be, and
// unlock it again.
void lock_surface(SDL_Surface *s);
void unlock_surface(SDL_Surface *s);

// Everything before the frame loop; false when SDL or the video mode could not be
// started (the message has been printed and main returns -1).
bool start_up(int argc, char **argv);
// Everything after the frame loop, in order.
void shut_down();

// The pieces of start-up, for the tests.
bool open_display();              // SDL_Init, video mode, cursor
bool create_work_surfaces();
void free_work_surfaces();
void create_locks();
void choose_first_dir(int argc, char **argv);
void lock_display();              // take display_lock and note it
void unlock_display();
// Sleeps with display_lock let go until deadline, or until the loader has
// news; display_lock is held again on return.
void sleep_until(Uint32 deadline);
