// A region: the shared memory one decode is given, as the child writes it
// and the loader reads it. Its first page holds the progress, then comes
// the first look's room, then the room for the picture. The child keeps
// the one it is given mapped and no other.
#pragma once
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "decoder/types.h"

constexpr Uint32 PICTURE_MAGIC = 0x676c6278;  // a picture is in the shared room
constexpr Uint32 NEED_MAGIC = 0x676c626e;     // it would not fit: need says what it takes
constexpr Uint32 FAILED_MAGIC = 0x676c6266;   // no picture: fault says why
// The first look's own room in a region, between the progress page and the
// picture: room for a thumbnail of 320x240 and more, taken from no picture.
constexpr size_t LOOK_ROOM = size_t(256) << 10;

// What the child tells the loader about the picture in the shared mapping.
struct PictureHeader {
    Uint32 magic;
    int w, h, pitch;
    int bits;
    Uint32 masks[4];
    Uint32 flags;      // SDL_SRCCOLORKEY and SDL_SRCALPHA as the decoder left them
    Uint32 colorkey;
    Uint8 alpha;
    int ncolors;
    SDL_Color colors[256];
    int full_w, full_h, shift;
    size_t need;
    Uint8 fault;       // FAULT_*: why there is no picture, or that it is cut short
    Uint64 takes;      // FAULT_TOO_BIG: what it would take, 0 if not known
    ThumbTags tags;    // a thumbnail's
    Animation animation;  // its frames follow the picture's rows
};

// How far the child is with the rows of an upright JPEG, in the first page
// of its region: the shape is set before rows first moves. Atomic, so that
// the loader reads each value once whatever a child does meanwhile.
struct Progress {
    std::atomic<int> w, h, pitch, full_w, full_h, shift;
    std::atomic<int> rows;
    std::atomic<int> filtered;  // the child runs under its system-call filter
    std::atomic<int> hold;      // tests only: the child waits while this is 1
    std::atomic<int> holding;   // and says so
    // The first look, in its own room: its shape and the picture's own
    // size, set before look is.
    std::atomic<int> look_w, look_h, look_pitch, look_full_w, look_full_h;
    std::atomic<int> look;
};

// A held child (tests only) waits on its hold word as on a futex.
inline int *futex_word(std::atomic<int> &a)
{
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex is a plain int");
    return reinterpret_cast<int *>(&a);
}

inline size_t page_size()
{
    return size_t(sysconf(_SC_PAGESIZE));
}

inline size_t whole_pages(size_t n)
{
    size_t p = page_size();
    return n ? (n + p - 1) / p * p : p;
}

// The most a picture is held reduced, 1/2^HELD_SHIFT_MAX: a 65535-pixel
// side still holds 64, and the zoom shifted by it keeps within 32 bits.
constexpr int HELD_SHIFT_MAX = 10;

// SDL 1.2 keeps a surface's row length in 16 bits: a longer one would wrap.
constexpr int PITCH_MAX = 0xFFFF;

// The bytes of h rows of pitch bytes each (neither negative), in 64 bits:
// 32787 rows of 131000 bytes come to 4.29 GB, where a 32-bit size_t says
// 129,704.
inline Uint64 rows_bytes(int h, int pitch)
{
    return Uint64(Uint32(h)) * Uint64(Uint32(pitch));
}

// The pages a picture takes: its rows already found to fit a room.
inline size_t mapped_bytes(int h, int pitch)
{
    return whole_pages(size_t(rows_bytes(h, pitch)));
}

// Where an animation's frame k is held, from the picture's first row: after
// the picture shown (k = -1 is that) and the frames before it.
inline Uint64 frame_offset(int k, Uint64 frame_bytes)
{
    return Uint64(k + 1) * frame_bytes;
}

// Whether the room and the budget have a place for frame k, the first
// frame having one of its own once a second comes.
inline bool frame_has_room(int k, Uint64 frame_bytes, size_t room, size_t budget)
{
    Uint64 bytes = frame_offset(k + 1, frame_bytes);
    return k < FRAMES_MAX && bytes <= room && bytes <= budget;
}

// The bytes a picture of that header holds: its rows, and an animation's
// frames after them, each as many again.
inline Uint64 held_rows_bytes(const PictureHeader &h)
{
    return frame_offset(h.animation.frames > 1 ? h.animation.frames : 0, rows_bytes(h.h, h.pitch));
}

// Where the first look's room and the picture begin in a region.
inline size_t look_offset()
{
    return page_size();
}

inline size_t pixels_offset()
{
    return page_size() + LOOK_ROOM;
}
