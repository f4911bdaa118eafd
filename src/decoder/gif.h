// GIFs by giflib, a record at a time: every frame drawn in order onto a
// canvas of the file's logical screen, at its own place and by its own
// palette, interlaced or not, the one before it disposed of as it says
// (kept, cleared, or put back as it was). The canvas is held as RGB565 at
// the reduction its view needs, each held pixel the mean of its box, and
// after each frame of an animation it is held again, frame after frame, as
// far as the room goes. The transparent colour shows the canvas beneath,
// which is black where nothing was drawn, as alpha is laid over black.
#pragma once
#include <cstdio>

#include "decoder/types.h"

// Whether fp begins with a GIF's signature; fp is rewound.
bool starts_as_gif(FILE *fp);
// Decodes the GIF read from fp as decode_png decodes a PNG, its first frame
// told in rows as they come. With request.all_frames, the frames after it
// follow it in the room, and their count, delays and plays are told in
// request.animation; else only the first is decoded, and told there to
// have more after it. A file that ends inside the first
// frame gives its rows, the rest grey, cut_short set; inside a later one,
// the frames before it, cut_short set.
bool decode_gif(FILE *fp, const JpegRequest &request, JpegOut &out);
