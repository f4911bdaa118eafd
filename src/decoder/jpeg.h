// JPEGs decoded by libjpeg straight into RGB565, the display's format: no
// 3-byte copy of the picture ever exists, a picture too big for the memory
// is decoded at 1/2, 1/4 or 1/8 of its size, the EXIF orientation is applied
// on the way, a picture shown smaller is decoded at the smallest of those
// scales that still covers what the view shows of it, and CMYK and YCCK
// pictures get their real colours. The pixels are those SDL_image and
// SDL_DisplayFormat give: the same DCT, the same upsampling, 8-bit channels
// cut to 5 and 6 bits.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdio>

#include "decoder/decoder.h"

struct JpegOut {
    int w, h, pitch;      // as held, upright
    int full_w, full_h;   // the picture's own size, upright
    int shift;            // held at 1/2^shift of its size
    Uint64 need;          // set when it did not fit in the room: what it takes
    bool too_big;         // fits the budget at no scale; need: what 1/8 takes
    bool cut_short;       // the file ends before the picture: the rows below are grey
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
    const BandRect *band = nullptr;  // only this part of the upright picture, at its own size
};
// Decodes the JPEG read from fp into the room. The scale is the smallest
// whose picture holds at least half as many pixels again on each side as
// the view planned shows (full size without a plan), made smaller still
// until picture and working memory fit in budget, and a row in the 16 bits
// a surface keeps its length in; false when none does
// (too_big set), when the picture then does not fit in room (need set), or
// on a broken file, which a file that ends before its first row of blocks
// counts as. The JPEG begins where fp is. One that ends later gives its rows, cut_short set. With a
// look, a thumbnail the file carries is decoded first, once the picture's
// shape is known and before the bytes are announced; a missing or broken
// one is no look. With a band, that part alone at its own size, no look and
// no rows told: the picture's rows above it are skipped, its columns
// cropped (a progressive file's coefficients still take their whole size).
bool decode_jpeg(FILE *fp, const JpegRequest &request, JpegOut &out);

// libjpeg-turbo finds out what the processor can do on first use, on ARM
// by reading /proc/cpuinfo: done in the thread that forks the decoder
// parent, just before, so that the parent's children (which may open
// nothing) have the answer.
void jpeg_warm_up();

// The reduction (1/2^shift, at most 1/2^max_shift) at which a picture of
// its own size own_w x own_h still shows as the plan has it, with 3 pixels
// held for 2 shown.
int planned_shift(const ViewPlan *plan, int own_w, int own_h, int max_shift = 3);
