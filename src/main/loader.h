// The loader thread: decodes the current picture and keeps its neighbours
// decoded, and installs the current one as image between frames.
#pragma once
#include <SDL.h>
#include <atomic>
#include <cstddef>

#include "decoder/decoder.h"

// The shown picture. The loader writes these holding display_lock (and as
// it ends, once the main thread draws no more), and reads them without it,
// as their only writer; the main thread reads them holding display_lock.
extern SDL_Surface *image;            // current picture, or none
extern PictureSize image_size;        // its own size and how reduced it is held
extern Uint8 image_fault;             // why there is none, or that it is cut short (FAULT_*)
extern Uint64 image_takes;            // none, too big: the bytes it would take (0: not known)
extern Animation image_animation;     // its frames, when it is an animation (frames 0: a still)
// The loader's news of a picture installed (or none), a finer decode of it
// swapped in, or a first look handed over: set by the loader and cleared by
// the main thread as it takes the news, both under display_lock, so that
// news never comes between the main thread's reading and its clearing. A
// replacement begun, or called off with nothing installed, is told by
// load_busy alone, which the main thread compares with what it last
// labelled (frame.h).
extern Uint8 image_changed;
// Bytes shared with the main thread without a lock: writer -> reader.
extern std::atomic<Uint8> loader_stop;   // main -> loader: release everything and end
extern std::atomic<Uint8> load_busy;     // loader -> main: a replacement is under way
                                         // (image_ready then 0; both set before it)
extern std::atomic<Uint8> image_ready;   // loader -> main: the current picture is installed
extern std::atomic<Uint8> list_changed;  // main (the selector) sets, loader clears
// Main -> loader, set while the main thread waits for list_lock: the loader
// gives up the decode under way and leaves the lock to it.
extern std::atomic<Uint8> list_wanted;
// Loader -> main: counts installs; lets the main thread notice one that
// happened while it waited for list_lock without display_lock.
extern std::atomic<Uint32> image_serial;
// Loader -> the thumbnails' thread: what the loader's pictures take of the
// budget, those held and the room of the decode under way.
extern std::atomic<size_t> loader_bytes;
// Set by the loader when it installs a picture, cleared by the main thread
// when it has fitted it; both under display_lock. The next replacement may
// begin (image_ready 0 again) before the main thread sees the install, and
// the picture drawn must still be the one fitted.
extern bool image_installed;
// Main thread, holding display_lock: a new picture is on its way, being
// decoded or installed and not yet fitted. Keys for the picture wait.
inline bool picture_coming() { return load_busy || image_installed; }
// Set by the loader when it swaps the picture shown for a finer decode of
// it, or holds a new band of it, cleared by the main thread as it redraws
// it in the same view; both under display_lock.
extern bool image_sharpened;
// The shown picture, held reduced, shown at 100% and above: a band of it
// around the view at its own size, held beside it, and the band being
// decoded (w 0: none). Written by the loader holding display_lock, read by
// the main thread holding it; a new picture installed drops the band.
extern SDL_Surface *band;
extern BandRect band_rect;
extern BandRect band_coming;

struct CacheSlot {
    int index;                        // file_list index; 0 = empty
    SDL_Surface *surface;             // none when empty or when decoding failed
    FileStamp stamp;                  // the file as it was decoded
    PictureSize size;
    Uint8 fault;                      // FAULT_*, as the decode found it
    Uint64 takes;
    Animation animation;
};

// The loader's own state. It lives on the loader thread's stack; the tests
// make their own to drive single passes.
struct LoaderCache {
    CacheSlot prev, cur, next;
    Uint32 wake_time;
    // The current picture held reduced, and the finest decode of it tried
    // for a closer look: not tried again unless a closer look is wanted.
    int sharper_index;
    Uint32 sharper_tried;
    // The current picture shows an animation's first frame: its every
    // frame decoded beside it was tried for this picture.
    int frames_tried;
    // The last ask for a band answered, and the picture no band is to be
    // had of (its format, or the memory).
    Uint32 band_answered;
    int band_refused;
    char *path_buf;
    size_t path_size;
};

int loader_thread(void *data);
void loader_pass(LoaderCache &c);     // one pass (no sleep)
void loader_sleep(const LoaderCache &c);
void loader_release(LoaderCache &c);  // drop every surface held, image included

// Decodes file_list entry index of current_dir into room bytes, for the
// view planned (none: full size); see decode_picture.
Decoded load_image_file(LoaderCache &c, int index, size_t room, RowsWritten rows_written = nullptr,
                        const ViewPlan *plan = nullptr, bool all_frames = false);
// The memory the pictures held take, each counted once.
size_t held_bytes(const LoaderCache &c);
