// The decoder parent: a small process forked first thing at start-up, while
// the viewer has one thread and no display, which forks a child for each
// decode and contains it as decoder.h says (what a file may do). The viewer
// talks to the parent over a socket: it sends a job with the two
// descriptors, and hears back the child's pid and, later, that the child is
// gone. A parent that dies is reaped and made again (sandbox.cpp says how). The viewer's side (sandbox_spawn, sandbox_kill, sandbox_gone) is the
// loader thread's, or the main thread's while no loader runs;
// sandbox_children_made may be read from any thread.
#pragma once
#include <SDL.h>
#include <sys/types.h>

#include <cstddef>

#include "decoder/types.h"

// What a child is asked to do; the viewer's limits go with each job, as the
// parent's copies of them are those of start-up.
struct DecodeJob {
    Uint64 room;          // bytes of pixels the child may write
    Uint64 budget;        // picture_budget
    Uint64 memory_limit;  // its own memory beyond what it starts with
    Uint64 region_size;   // bytes of its region: a progress page, then the room
    Uint64 region_at;     // where its region begins in the arena
    char ext[16];         // the file name's extension, for SDL_image
    ViewPlan plan;        // the view the picture is for, if planned
    Uint8 planned;
    Uint8 jpeg;           // named as a JPEG
    Uint8 look;           // its EXIF thumbnail wanted first
    Uint8 thumb;          // a thumbnail: a JPEG's EXIF thumbnail is the picture, a PNG's tags are read
    Uint8 all_frames;     // an animation's every frame
    Uint8 probe;          // tests only: what the child tries once it is contained
    Uint8 banded;         // only the band, at its own size
    BandRect band;
};

// What a contained child may try, to show that it cannot; or tells lies
// about what it wrote, to show that they are refused.
enum : Uint8 {
    PROBE_NONE,
    PROBE_OPEN,          // opens a file
    PROBE_SOCKET,        // makes a socket
    PROBE_WRITE,         // writes to a descriptor it holds for reading
    PROBE_WRONG_PITCH,   // its header's row length is too short for the width
    PROBE_OWN_SIZE,      // its own size is beyond what it holds
    PROBE_SHIFT,         // its reduction does not match the sizes
    PROBE_HOLD,          // waits, once contained, until let go (decoder_let_go)
    PROBE_HOLD_LOOK,     // waits so once it has written its first look
    PROBE_HEADER_BEYOND, // its header's shape takes more than the room
    PROBE_HEADER_WRAPS,  // or 4.29 GB, which a 32-bit size_t counts as 129,704 bytes
    PROBE_ROWS_PAST,     // its progress counts rows past its height
    PROBE_ROWS_BEYOND,   // its progress gives a shape beyond the room
    PROBE_ROWS_WRAP,     // or the 4.29 GB one
    PROBE_LOOK_BEYOND,   // its first look's shape is beyond the look's room
    PROBE_LOOK_WRAPS,    // or the 4.29 GB one
    PROBE_LOOK_WIDE,     // or wider than any picture: twice its width is past an int
    PROBE_LOOK_TALL,     // or taller than any picture, in few bytes
    PROBE_OTHER_REGION,  // reads the arena outside its own region
    PROBE_PRINT,         // prints a warning to its standard output and error, then decodes
    PROBE_FSTAT,         // decodes only if fstat of its picture tells a regular file
    // Each decodes only if what it asked worked.
    PROBE_STAT,          // stat of a path
    PROBE_STAT_AT,       // fstatat with AT_EMPTY_PATH on its picture, of an absolute path
    PROBE_STATX,         // statx likewise
    PROBE_MAP_EXEC,      // an executable mapping
    PROBE_PROTECT_EXEC,  // a mapping of its own made executable
    PROBE_FRAMES_PAST,   // its animation has more frames than any may have
    PROBE_FRAMES_BEYOND, // or as many as may be, more than the room holds
};

// The descriptors a child has: the rest of its table is closed.
constexpr int CHILD_PICTURE_FD = 3;
constexpr int CHILD_PIPE_FD = 4;

// Decodes the job's picture from CHILD_PICTURE_FD into the region (its
// pixels follow its first page), reporting on CHILD_PIPE_FD; filtered says
// whether the system-call filter holds. Runs in the contained child, which
// has nothing of the arena mapped but its region.
using ChildMain = void (*)(const DecodeJob &job, Uint8 *region, bool filtered);

// Forks the decoder parent, sharing the arena (arena_size bytes at arena)
// with it and its children. prepare is run just before each fork of a
// parent (what the libraries would otherwise do on first use, in a child
// that may not). Call before SDL and before any thread; a decode made
// without it starts it on the spot. False if it could not be made (no
// decode then succeeds).
bool sandbox_start(ChildMain child_main, void (*prepare)(), Uint8 *arena, size_t arena_size);
// Ends the parent and its children, and waits for it.
void sandbox_stop();
// Ends them at once, known gone on return; the next spawn forks another
// parent, which shares the arena as the viewer maps it then.
void sandbox_retire();

// Has the parent fork a child for the job; its id (0: none was made).
// A parent found dead is made again first. The descriptors stay the
// caller's.
Uint32 sandbox_spawn(const DecodeJob &job, int picture_fd, int pipe_fd);
// Kills the child, if it is still there.
void sandbox_kill(Uint32 id);
// Whether the child is gone (killed or ended, and reaped); with wait, waits
// until it is.
bool sandbox_gone(Uint32 id, bool wait);
// Whether the child died with the last parent that died (so a decode of it
// is worth trying again); waits until it is gone, so call it only for a
// child that has ended or been killed.
bool sandbox_lost(Uint32 id);

// The parent's pid, and how many children it has made, for tests.
pid_t sandbox_pid();
Uint32 sandbox_children_made();
