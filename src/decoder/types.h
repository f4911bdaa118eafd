// What the decoder's parts share: a picture's file, size and faults, the
// view it is for, what a decode is asked and what it gives, and what every
// format's decoder is given and gives back in its child. Below all of them.
#pragma once
#include <SDL.h>
#include <sys/types.h>

#include <cstddef>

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

// What a thumbnail says, where it is one (a decode for a small view):
// the own size of the picture it stands for (a JPEG's EXIF thumbnail, a
// cached thumbnail's Thumb::Image::Width and Height), and a cached one's
// Thumb::MTime and the MD5 of its Thumb::URI. A child's word, to be
// compared, never trusted.
struct ThumbTags {
    Uint16 own_w, own_h;  // 0: not said
    Uint64 mtime;
    Uint8 uri_md5[16];
    Uint8 has_mtime, has_uri;
};

// An animation's frames, as held: each composed whole at the picture's
// held size, one after another after the picture shown (which is the
// first when it comes), so that the viewer shows one by copying it there.
// A decode gives them only when asked; else the first frame is the picture.
constexpr int FRAMES_MAX = 1024;
struct Animation {
    Uint16 frames;                // 0 or 1: a still picture
    Uint8 more;                   // the file has frames after those held
    Uint32 plays;                 // times through; 0: for ever
    Uint32 delay_ms[FRAMES_MAX];  // how long each frame shows
};

struct Decoded {
    SDL_Surface *surface;  // none when the file could not be decoded
    Animation animation;
    FileStamp stamp;
    PictureSize size;
    size_t need;           // did not fit in the room given; would take this
    bool abandoned;        // given up because the picture stopped being wanted
    Uint8 fault;           // FAULT_*; none for an abandoned decode
    Uint64 takes;          // FAULT_TOO_BIG: the bytes it would take (more than a size_t may hold), 0 if not known
    ThumbTags tags;        // a thumbnail's
};

// The view a picture is going to get, as far as it decides how much of the
// picture is shown: a JPEG or WebP need be decoded no larger.
struct ViewPlan {
    Uint16 view_w, view_h;  // the landscape view
    Uint32 zoom;            // 16.16, when fit is 0
    Uint8 fit;              // 0: the zoom given; 1: fitted inside; 2: fitted outside
    Uint8 auto_rotate;      // a portrait picture is turned into the portrait view
};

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

// A picture the loader wants decoded.
struct DecodeRequest {
    const char *path;
    bool jpeg;                           // named as a JPEG
    size_t room;                         // bytes its pixels may take
    int index;                           // its place in the list, as wanted is asked
    StillWanted wanted;
    RowsWritten rows_written = nullptr;  // may be none
    const ViewPlan *plan = nullptr;      // the view it is for; none: full size
    bool all_frames = false;             // an animation's every frame, not just its first
    bool thumb = false;                  // for a thumbnail: a JPEG's EXIF thumbnail stands for it
    size_t budget = 0;                   // what it may take with its working memory; 0: picture_budget
    const BandRect *band = nullptr;      // only this part, at its own size (JPEG and PNG)
};

struct JpegOut {
    int w, h, pitch;      // as held, upright
    int full_w, full_h;   // the picture's own size, upright
    int shift;            // held at 1/2^shift of its size
    Uint64 need;          // set when it did not fit in the room: what it takes
    bool too_big;         // fits the budget at no scale; need: what 1/8 takes
    bool cut_short;       // the file ends before the picture: the rows below are grey
    ThumbTags tags;       // for a thumbnail: what it says of its picture
};

// Where a first look at the picture goes while it decodes: its EXIF
// thumbnail, decoded upright (by the picture's own orientation) into room
// bytes at pixels, and then told to written with the picture's shape.
struct JpegLook {
    void *pixels;
    size_t room;
    void (*written)(const JpegOut &picture, const JpegOut &look);
};

// Where a JPEG is decoded to, and who is told as it goes.
struct JpegRequest {
    void *pixels;                  // the room: room bytes
    size_t room;
    size_t budget;                 // the picture and the library's working memory together
    const ViewPlan *plan;          // the view it is for; none: full size
    // Told the bytes the picture will take as soon as they are known.
    void (*announce)(size_t bytes);
    // Of an upright picture, how many rows from the top are in place after
    // each band; may be none.
    void (*rows_written)(const JpegOut &out, int rows);
    const JpegLook *look = nullptr;  // may be none
    int orientation = 1;             // where the file's EXIF says none (a raw's preview)
    // For a thumbnail: a JPEG's EXIF thumbnail, where it has one, is the
    // picture (tags.own_w and own_h its picture's); a PNG's tags are read.
    bool thumbnail = false;
    // Where an animation's frames, delays and plays are told (none: a
    // still); all of its frames are decoded only if all_frames.
    Animation *animation = nullptr;
    bool all_frames = false;
    const BandRect *band = nullptr;  // only this part of the upright picture, at its own size
};
