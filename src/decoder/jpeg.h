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

#include "decoder/types.h"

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
