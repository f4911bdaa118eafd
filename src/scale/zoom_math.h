// Zoom arithmetic, 16.16 fixed point (0x10000 = 100%): the zoom's limits,
// the fit zooms and the scaled sizes. The view works with them, and so does
// the decoder, which holds a JPEG no larger than the view it is going to get.
#pragma once
#include <SDL.h>

constexpr Uint32 ZOOM_MIN = 655;            // 655/65536, just under 1%
constexpr Uint32 ZOOM_MAX = 0x40000;        // 400%
constexpr Uint32 ZOOM_MAX_INV = 0x4000;     // floor(2^32 / ZOOM_MAX)
constexpr Uint32 SCALED_SIZE_MAX = 32767;   // every pan up to it fits signed 16 bits

// The fit zooms of a picture of pic_w x pic_h pixels in a view of
// view_w x view_h: at `inside` the picture is exactly as wide as the view
// or exactly as tall, whichever limits, and inside it on the other side;
// at `outside` it covers the view, exactly on one side. Unclamped.
struct FitZooms {
    Uint32 inside, outside;
};
FitZooms fit_zooms(Uint32 pic_w, Uint32 pic_h, Uint32 view_w, Uint32 view_h);

// Largest zoom at which both scaled sizes of a w x h picture stay within
// SCALED_SIZE_MAX (ZOOM_MAX at the most).
Uint32 zoom_limit_for(Uint32 w, Uint32 h);

// The picture's extent that one view pixel covers at zoom z, 16.16: what
// the scalers step by.
inline Uint32 inverse_zoom(Uint32 z) { return Uint32((Uint64(1) << 32) / z); }

// A side of `extent` picture pixels at zoom z.
inline Uint16 scaled_size(Uint32 extent, Uint32 z) { return Uint16((Uint64(extent) * z) >> 16); }
