// The decoder: every picture is decoded in a child process of its own, into
// memory shared with the viewer, so the pixels are never copied between the
// two and the loader can kill the child at any moment. It knows nothing of
// the screens: the loader asks for a picture, and gets it or why not.
//
// What a file may do. A picture file may be made to do anything to the code
// that reads it: crash it (SDL_image 1.2 crashes on some files), keep it
// running for ever, eat all its memory, or take it over. So a decoder child
// - holds only its picture, its pipe and its own region: not the display's
//   connection, not other files, not the network, not the preferences;
// - keeps nothing of root: no capability, and a child of a root viewer
//   takes an unprivileged user's ids;
// - may not dump core, open files, make sockets or start processes, and
//   runs under a system-call filter that allows what decoding needs and
//   kills it for anything else (where the kernel has no filters, the rest
//   still holds);
// - is killed once it has crashed, overrun its time, or is no longer wanted.
// The viewer takes nothing a child says on trust: the shape of its picture
// is checked against the room it was given, and its region goes to the next
// decode only once the child is known gone. All a file can cost is its own
// picture, and the time allowed for it. (sandbox.h says how a child is made.)
//
// Words:
// - region: the shared memory a decode is given: a page for the child's
//   progress, the look's room, then the room (region.h);
// - room: the bytes of its region a picture's pixels may take; a decode
//   that needs more fails, saying what it would need;
// - held: a picture as the viewer keeps it once decoded, in its region, at
//   its reduction; the pictures held are the current one and its neighbours;
// - spare: a region that holds no picture, kept (one at a time) so that the
//   next decode writes to pages that already exist;
// - own size: a picture's size as its file has it, upright; the label, the
//   zoom and the fits refer to it;
// - reduction: the 1/2^shift of its own size a JPEG or WebP (1/1 to 1/8)
//   or a PNG (to 1/2^HELD_SHIFT_MAX) is held at, no larger than its view
//   needs, or smaller still to fit the memory;
// - look: a JPEG's first look, its EXIF thumbnail, decoded upright into a
//   room of its own in the region and shown while the picture decodes.
#pragma once
#include <SDL.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

// Set by decoder_init at start-up, before the loader exists (tests set them
// while no decode is under way); read only after, by the thread that
// decodes. A child is sent picture_budget with its job.
extern size_t memory_limit;          // bytes the viewer may use: GLINTBOX_MEMORY_MB, else what is free
extern size_t picture_budget;        // of which pictures and decodes may take this much
extern Uint32 decode_time_limit_ms;  // base time a decode may take (grows with the file)
extern Uint32 decode_time_per_mb_ms; // and this much more per MB of file
// Tests only, set before a decode: what its child tries (PROBE_* of sandbox.h).
extern std::atomic<Uint8> decoder_probe;
// Written by the thread that decodes (the loader, or a test's own): whether
// the last child ran under its system-call filter (not where the kernel has
// none, as under qemu-arm).
extern bool decoder_filtered;

// What a decoded picture's file looked like, so a cached copy is reused only
// while the file is unchanged.
struct FileStamp {
    off_t size;
    time_t mtime;
    long mtime_ns;
};

// A picture's own size, upright; it is held at 1/2^shift of it (a JPEG or
// WebP too big for the memory is decoded smaller).
struct PictureSize {
    Uint16 w, h;
    Uint8 shift;
};

// What went wrong with a picture's file, for the user: why it does not
// show, or that it shows only in part.
enum : Uint8 {
    FAULT_NONE,
    FAULT_NOT_A_PICTURE,  // no format we read knows it, or it is too short to tell
    FAULT_DAMAGED,        // the decoder crashed, or the picture ends before its first row
    FAULT_TOO_BIG,        // for the memory: takes says how much, where known
    FAULT_TOO_SLOW,       // the time limit ran out
    FAULT_UNREADABLE,     // cannot be opened or read, or is no regular file
    FAULT_NOT_SUPPORTED,  // a format known but not read: a camera raw without a JPEG preview
    FAULT_INCOMPLETE,     // shown: the file ends before its last rows, which are grey
    FAULT_NO_SHARED_MEMORY,  // the viewer's own trouble: no memory to share with a decoder
};

struct Decoded {
    SDL_Surface *surface;  // none when the file could not be decoded
    FileStamp stamp;
    PictureSize size;
    size_t need;           // did not fit in the room given; would take this
    bool abandoned;        // given up because the picture stopped being wanted
    Uint8 fault;           // FAULT_*; none for an abandoned decode
    Uint64 takes;          // FAULT_TOO_BIG: the bytes it would take (more than a size_t may hold), 0 if not known
};

// The view a picture is going to get, as far as it decides how much of the
// picture is shown: a JPEG or WebP need be decoded no larger.
struct ViewPlan {
    Uint16 view_w, view_h;  // the landscape view
    Uint32 zoom;            // 16.16, when fit is 0
    Uint8 fit;              // 0: the zoom given; 1: fitted inside; 2: fitted outside
    Uint8 auto_rotate;      // a portrait picture is turned into the portrait view
};
// The scaled size of a picture of its own size own_w x own_h in that view,
// within the zoom's limits: its own size at 100% and above.
void planned_size(const ViewPlan &plan, Uint32 own_w, Uint32 own_h, Uint32 *w, Uint32 *h);
bool same_plan(const ViewPlan &a, const ViewPlan &b);

// A part of a picture at its own size, upright: what is held of one too big
// to hold whole while it is shown at 100% and above.
struct BandRect {
    Uint16 x, y, w, h;
};

// Asked between waits while the child decodes; false abandons the decode.
using StillWanted = bool (*)(int index);

// What a decoder child has written of a picture so far: its top rows, as
// held. Only upright JPEGs, WebPs and PNGs not interlaced come in rows;
// others arrive whole. Or, before
// any rows, a first look at the picture: its EXIF thumbnail, whole and
// upright, with the picture's own size.
struct PartialPicture {
    const Uint8 *pixels;   // RGB565, pitch bytes a row
    int w, h, pitch;
    PictureSize size;
    int rows;              // written from the top
    bool look;             // the thumbnail (size.shift then says nothing)
};
// Told between waits when more rows are in, and once more when the last
// are; of a JPEG that carries a thumbnail, once with that first.
using RowsWritten = void (*)(const PartialPicture &p);

// Tests only, from any thread: whether a child begun with PROBE_HOLD (or
// PROBE_HOLD_LOOK) waits, and letting it go on.
bool decoder_child_waits();
void decoder_let_go();

// Starts the process that forks the decoder children: first thing, before
// SDL and before any thread. A decode started without it starts it then.
bool decoder_start();
// Ends it, with any child still there, at shut-down.
void decoder_stop();

// The memory limit from GLINTBOX_MEMORY_MB, else from the memory the machine
// has available now.
void decoder_init();

// A picture the loader wants decoded.
struct DecodeRequest {
    const char *path;
    bool jpeg;                           // named as a JPEG
    size_t room;                         // bytes its pixels may take
    int index;                           // its place in the list, as wanted is asked
    StillWanted wanted;
    RowsWritten rows_written = nullptr;  // may be none
    const ViewPlan *plan = nullptr;      // the view it is for; none: full size
    const BandRect *band = nullptr;      // only this part, at its own size (JPEG and PNG)
};
// Decodes the picture at path in a child process. JPEGs, WebPs and PNGs
// come back as RGB565, everything else as SDL_image gives it. Only regular
// files are decoded, and only into room bytes (more is a failure with need
// set); their scale and whether any picture can be held at all follow
// picture_budget. rows_written follows their rows as they come in, and a
// JPEG's first look where it carries one. Each is held no larger than it
// shows in the view planned (see decode_jpeg). With a band, a JPEG or PNG
// gives that part alone, whole-size; any other format none.
Decoded decode_picture(const DecodeRequest &request);

// Begins decoding a picture before the loader runs, so that the picture
// named on the command line decodes while the display opens. The loader's
// first decode_picture of the same file, given no less room and the same
// plan, takes the decode over; any other decode, or drop_spare_memory, ends
// it. Called by the main thread before the loader starts, which owns it
// from then on.
void decode_early(const char *path, bool jpeg, const ViewPlan *plan = nullptr);
void end_early_decode();

// The memory a decoded picture holds.
size_t picture_bytes(const SDL_Surface *s);

// Drops one reference to a picture that decode_picture made. The last one
// keeps its region as the spare, or gives it back if there is one. This and
// drop_spare_memory work on the pool (pool.h): the loader thread's, or the
// main thread's while no loader runs.
void release_picture(SDL_Surface *s);
// Gives back the memory kept for the next decode (ending a decode begun
// early that nobody took).
void drop_spare_memory();

// The file's stamp now; false if it cannot be read.
bool stamp_of(const char *path, FileStamp *stamp);
bool same_stamp(const FileStamp &a, const FileStamp &b);
