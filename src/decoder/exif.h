// What a JPEG's EXIF block (its APP1 "Exif" segment) says: the orientation
// a photo is shown upright by, and where its thumbnail is. Every read stays
// within the data given: the file may say anything.
#pragma once
#include <SDL.h>

#include <cstddef>

// The EXIF orientation (1 to 8) in the APP1 data given, otherwise if none.
int exif_orientation(const Uint8 *data, size_t n, int otherwise = 1);

// The JPEG thumbnail in the APP1 data given (IFD1's JPEGInterchangeFormat
// and its length): its first byte at d + *at, *n bytes, all within the
// data; false if there is none.
bool exif_thumbnail(const Uint8 *d, size_t size, size_t *at, size_t *n);

// Where the pixel at (x, y) of a w x h picture goes when shown upright, by
// EXIF orientation; the upright size swaps w and h for 5 to 8.
struct Point {
    int x, y;
};
Point orient_point(int orientation, int w, int h, int x, int y);
