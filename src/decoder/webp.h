// WebP by libwebp, lossy or lossless, with alpha or not, decoded straight
// into RGB565 at the reduction the view needs (the library's own scaling),
// as JPEGs are: the same hold rule, the same budget, rows told as they
// come. A picture with alpha is laid over black as the scalers lay one; one
// whose alpha is 0 everywhere shows opaque. An animation shows its first
// frame on its canvas; with request.all_frames, libwebp composes every frame,
// each held as a GIF's are (gif.h), over black. One libwebp cannot play
// whole (a cut file) shows its first frame.
#pragma once
#include <cstdio>

#include "decoder/types.h"

// Whether fp begins as a WebP file; leaves it at its start.
bool starts_as_webp(FILE *fp);
// Decodes the WebP read from fp into the room, as decode_jpeg does (the
// look is not used): false with too_big or need set when it does not fit,
// or when nothing of it decodes; a file that breaks off after its first
// rows gives them, cut_short set, the rest grey.
bool decode_webp(FILE *fp, const JpegRequest &request, JpegOut &out);
