// Camera raws, by their embedded JPEG preview: the largest JPEG their TIFF
// structure holds (or a RAF's header points to), decoded as any JPEG. Every
// offset and length the file gives is checked against its size.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdio>

// Whether a file named with ext (no dot) and beginning with the n bytes at
// first is a camera raw this reads.
bool is_camera_raw(const Uint8 *first, size_t n, const char *ext);

struct RawPreview {
    Uint64 at, length;   // the JPEG's bytes in the file
    Uint64 pixels;       // as its frame says; 0 if that could not be read
    int orientation;     // the raw's own (IFD0's), 1 if it says none
};
// The largest JPEG preview in the raw read through fp (by pixels, then
// bytes); false if it holds none. Leaves fp anywhere.
bool find_raw_preview(FILE *fp, RawPreview &preview);
