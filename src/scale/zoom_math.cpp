#include "scale/zoom_math.h"

namespace {

// The smallest zoom at which `size` picture pixels scale to `view_size`
// view pixels: rounded up, for a zoom rounded down would leave the
// picture a pixel short of the view. (At that zoom the scaled size is
// exactly view_size, since a side is at most 65535 pixels.) An empty side
// fills at any zoom; dividing by 1 keeps the zoom defined.
Uint32 fill_zoom(Uint32 size, Uint32 view_size)
{
    Uint64 d = size ? size : 1;
    Uint64 z = ((Uint64(view_size) << 16) + d - 1) / d;
    return z < 0xFFFFFFFFu ? Uint32(z) : 0xFFFFFFFFu;
}

}  // namespace

FitZooms fit_zooms(Uint32 pic_w, Uint32 pic_h, Uint32 view_w, Uint32 view_h)
{
    Uint32 zx = fill_zoom(pic_w, view_w), zy = fill_zoom(pic_h, view_h);
    return {zx < zy ? zx : zy, zx < zy ? zy : zx};
}

// (e * z) >> 16 <= 32767 exactly when e * z <= 2^31 - 1.
Uint32 zoom_limit_for(Uint32 w, Uint32 h)
{
    Uint32 e = w > h ? w : h;
    if (e == 0)
        return ZOOM_MAX;
    Uint32 limit = ((SCALED_SIZE_MAX + 1) * 65536u - 1) / e;
    return limit < ZOOM_MAX ? limit : ZOOM_MAX;
}
