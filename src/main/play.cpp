// The frames are held after the picture's own rows (decoder.h): the one due
// is copied over them, and the view drawn anew from it.
#include "main/play.h"

#include <cstring>

#include "main/loader.h"
#include "main/view.h"

namespace {

// A delay as long as a GIF can say: longer is a child's lie.
constexpr Uint32 DELAY_MAX_MS = 655350;

// Main thread only.
struct Playing {
    const SDL_Surface *picture;  // none: nothing playing
    Uint32 serial;               // image_serial it began at
    int frame;                   // shown
    Uint32 plays;                // times through so far
    Uint32 due;                  // when the next frame shows
    Uint32 left;                 // held: what was left of the frame's delay
    bool held, ended;
};
Playing playing;

Uint32 delay_of(int frame)
{
    Uint32 d = image_animation.delay_ms[frame];
    return d < DELAY_MAX_MS ? d : DELAY_MAX_MS;
}

size_t frame_bytes()
{
    return size_t(image->h) * size_t(image->pitch);  // held, so within a size_t
}

// Frame k in place of the picture's pixels; where it may be there already
// (the picture's first frame, as it came), false if it is.
bool show_frame(int k, bool unless_there)
{
    Uint8 *shown = static_cast<Uint8 *>(image->pixels);
    const Uint8 *from = shown + size_t(k + 1) * frame_bytes();
    if (unless_there && !memcmp(shown, from, frame_bytes()))
        return false;
    memcpy(shown, from, frame_bytes());
    last_drawn.scaled_w = 0;  // new pixels behind the same view
    return true;
}

ScreenChange start(Uint32 now)
{
    playing = Playing{image, image_serial, 0, 0, now + delay_of(0), 0, false, false};
    return show_frame(0, true) ? CHANGED : UNCHANGED;
}

}  // namespace

ScreenChange play_animation(Uint32 now, bool shown)
{
    if (!image || image_animation.frames < 2) {
        playing.picture = nullptr;
        return UNCHANGED;
    }
    if (playing.picture != image || playing.serial != image_serial)
        return start(now);
    if (!shown) {
        if (!playing.held)
            playing.left = Sint32(playing.due - now) > 0 ? playing.due - now : 0;
        playing.held = true;
        return UNCHANGED;
    }
    if (playing.held)
        playing.due = now + playing.left;
    playing.held = false;
    if (playing.ended || Sint32(now - playing.due) < 0)
        return UNCHANGED;
    int next = playing.frame + 1;
    if (next == image_animation.frames) {
        Uint32 plays = image_animation.plays;
        if (plays && ++playing.plays >= plays) {
            playing.ended = true;
            return UNCHANGED;
        }
        next = 0;
    }
    playing.frame = next;
    Uint32 d = delay_of(next);
    playing.due = Sint32(now - playing.due) >= Sint32(d) ? now + d : playing.due + d;  // late: no catching up
    show_frame(next, false);
    return CHANGED;
}
