// A decoder child under way, as the loader sees it: started with its job,
// waited for in slices, and what it says checked against the room it was
// given. A Child is the loader thread's (the main thread's before the
// loader runs: see early.h).
#pragma once
#include <SDL.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

#include "decoder/pool.h"
#include "decoder/region.h"
#include "decoder/types.h"

// A decoder child under way, and what it decodes.
struct Child {
    Uint32 id;           // none: no child
    int fd;              // the pipe it reports through
    Region *region;      // the room it writes the pixels to
    size_t room;
    Progress *progress;  // its rows so far
    int rows_told;
    bool look_told;
    Uint32 deadline;     // on now_ms()
    FileStamp stamp;     // the file, as opened for it
    dev_t dev;
    ino_t ino;
    bool jpeg;
    bool planned;
    ViewPlan plan;
    bool banded;         // decodes only band
    BandRect band;
};

// Has a child started on the request's picture, into a region of its own;
// false (and c untouched) if the file is no regular file or no child
// could be made, fault then saying if it was for the file. look: the child
// is to decode a thumbnail first. The request's wanted and rows_written
// are not used here.
bool start_child(const DecodeRequest &r, bool look, Child &c, Uint8 &fault);
// Waits for the child's word, asking the request's wanted and passing on
// its rows meanwhile, and makes the picture a surface of the viewer's if
// the word holds; the child is ended.
Decoded finish_child(Child &c, const DecodeRequest &r);
// The child has done, or is given up: it goes, and the region may be
// written by it until it is known gone.
void end_child(Child &c);

// Tests only, set before a decode: what its child tries (PROBE_* of sandbox.h).
extern std::atomic<Uint8> decoder_probe;
// Written by the thread that decodes (the loader, or a test's own): whether
// the last child ran under its system-call filter (not where the kernel has
// none, as under qemu-arm).
extern bool decoder_filtered;
// Tests only, from any thread: whether a child begun with PROBE_HOLD (or
// PROBE_HOLD_LOOK) waits, and letting it go on.
bool decoder_child_waits();
void decoder_let_go();

// The file's stamp now; false if it cannot be read.
bool stamp_of(const char *path, FileStamp *stamp);
bool same_stamp(const FileStamp &a, const FileStamp &b);

// Starts the process that forks the decoder children: first thing, before
// SDL and before any thread. A decode started without it starts it then.
bool decoder_start();
