// PNGs decoded by libpng a row at a time straight into RGB565, each row
// averaged into the picture as held as it arrives: no full-size copy ever
// exists. The colours are those the viewer has always given them: alpha
// laid over black (an alpha that is 0 everywhere counts as opaque), a
// single transparent colour shown as that colour, 16-bit channels cut to
// their high byte, palettes and greys as they are.
#pragma once
#include <cstdio>

#include "decoder/types.h"

// Whether fp begins with a PNG's signature; fp is rewound.
bool starts_as_png(FILE *fp);
// Decodes the PNG read from fp as decode_jpeg decodes a JPEG: held at the
// 1/2^shift its view needs, each held pixel the mean of its box, smaller
// still until it fits the budget; interlaced ones too. A file that ends
// after its first rows gives them, the rest grey, cut_short set.
bool decode_png(FILE *fp, const JpegRequest &request, JpegOut &out);
