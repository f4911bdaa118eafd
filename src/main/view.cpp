// View geometry: the work surface for the rotation, the zoom and its
// inverse, the fit zooms, the scaled and shown sizes and the pan. Integer
// fixed point throughout.
//
// Sizes are 16-bit and pans signed 16-bit, and source positions are 16.16
// in 32 bits. So that every picture stays inside those ranges:
// - the geometry addresses no column past what one row of the picture
//   holds (SDL keeps the row length in 16 bits: a row longer than that
//   wraps), and no row past 65535;
// - the zoom of a big picture is held down so that its scaled size stays
//   within SCALED_SIZE_MAX, which any pan can reach.
#include "main/view.h"

#include "main/constants.h"
#include "main/display.h"
#include "main/loader.h"
#include "main/prefs.h"

Uint32 zoom = 0x10000;
Uint32 inv_zoom = 0x10000;
Uint32 fit_inside_zoom = 0;
Uint32 fit_outside_zoom = 0;
int rotation = 0;
SDL_Surface *view = nullptr;
Uint16 scaled_w = 0, scaled_h = 0;
SDL_Rect view_rect = {0, 0, 0, 0};
Sint16 pan_x = 0, pan_y = 0;
DrawnGeometry last_drawn = {0, 0, 0, 0};

namespace {

constexpr Uint32 ROWS_MAX = 65535;         // last row that 16.16 in 32 bits reaches
constexpr Uint32 SCALED_SIZE_MAX = 32767;  // every pan up to it fits signed 16 bits
constexpr Sint32 PAN_MAX = 32767;

// The columns of the picture the geometry works with: all of them, unless
// the row length SDL recorded holds fewer (never more than 65535). A
// picture held reduced counts at its own size: zoom and fit refer to that.
Uint32 extent_w()
{
    if (image->w <= 0)
        return 0;
    if (image_size.shift)
        return image_size.w;
    Uint32 bpp = image->format->BytesPerPixel;
    Uint32 in_row = image->pitch / (bpp ? bpp : 1);
    return Uint32(image->w) < in_row ? Uint32(image->w) : in_row;
}

Uint32 extent_h()
{
    if (image->h <= 0)
        return 0;
    if (image_size.shift)
        return image_size.h;
    return Uint32(image->h) < ROWS_MAX ? Uint32(image->h) : ROWS_MAX;
}

// Largest zoom at which both scaled sizes stay within SCALED_SIZE_MAX:
// (e * z) >> 16 <= 32767 exactly when e * z <= 2^31 - 1.
Uint32 zoom_limit_for(Uint32 w, Uint32 h)
{
    Uint32 e = w > h ? w : h;
    if (e == 0)
        return ZOOM_MAX;
    Uint32 limit = ((SCALED_SIZE_MAX + 1) * 65536u - 1) / e;
    return limit < ZOOM_MAX ? limit : ZOOM_MAX;
}

Uint32 zoom_limit() { return zoom_limit_for(extent_w(), extent_h()); }

Uint32 inverse(Uint32 z) { return Uint32((Uint64(1) << 32) / z); }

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

Uint16 scaled_size(Uint32 extent, Uint32 z) { return Uint16((Uint64(extent) * z) >> 16); }

Uint16 shown_size(Uint16 scaled, int view_size)
{
    return scaled < view_size ? scaled : Uint16(view_size);
}

// Top-left of a shown part of `shown` pixels centred on c, never negative;
// held within a signed 16-bit pan (redraw bounds it from above anyway).
Sint16 pan_for_centre(Sint32 c, Uint16 shown)
{
    Sint32 p = c - shown / 2;
    if (p < 0)
        p = 0;
    return Sint16(p < PAN_MAX ? p : PAN_MAX);
}

}  // namespace

bool fitting_install = false;

bool picture_shown() { return (image_ready || fitting_install) && image; }

int own_w() { return image_size.w ? image_size.w : image->w; }
int own_h() { return image_size.h ? image_size.h : image->h; }

FitZooms fit_zooms(Uint32 pic_w, Uint32 pic_h, Uint32 view_w, Uint32 view_h)
{
    Uint32 zx = fill_zoom(pic_w, view_w), zy = fill_zoom(pic_h, view_h);
    return {zx < zy ? zx : zy, zx < zy ? zy : zx};
}

void compute_fit_zooms()
{
    if (!view || !image)
        return;
    FitZooms f = fit_zooms(extent_w(), extent_h(), Uint32(view->w), Uint32(view->h));
    fit_inside_zoom = f.inside;
    fit_outside_zoom = f.outside;
}

void set_rotation(int r)
{
    r = ((r % 4) + 4) % 4;
    if (!picture_shown())
        return;
    rotation = r;
    view = view_surfaces[r];
    compute_fit_zooms();
}

bool set_zoom(Uint32 z)
{
    if (!picture_shown())
        return false;
    if (!view)
        view = view_surfaces[rotation];
    Uint32 inv;
    if (z >= ZOOM_MAX) {
        z = ZOOM_MAX;
        inv = ZOOM_MAX_INV;
    } else {
        if (z < ZOOM_MIN)
            z = ZOOM_MIN;
        inv = inverse(z);
    }
    Uint32 limit = zoom_limit();
    if (z > limit) {
        z = limit;
        inv = inverse(z);
    }

    Sint32 ncx = 0, ncy = 0;
    if (view_rect.w != 0) {
        Uint64 ratio = (Uint64(z) << 16) / zoom;
        Sint32 cx = pan_x + view_rect.w / 2;
        Sint32 cy = pan_y + view_rect.h / 2;
        ncx = Sint32((Sint64(ratio) * cx) >> 16);
        ncy = Sint32((Sint64(ratio) * cy) >> 16);
    }

    bool changed = z != zoom;
    zoom = z;
    inv_zoom = inv;

    scaled_w = scaled_size(extent_w(), z);
    scaled_h = scaled_size(extent_h(), z);
    view_rect.x = 0;
    view_rect.y = 0;
    view_rect.w = shown_size(scaled_w, view->w);
    view_rect.h = shown_size(scaled_h, view->h);
    pan_x = pan_for_centre(ncx, view_rect.w);
    pan_y = pan_for_centre(ncy, view_rect.h);

    last_drawn.scaled_w = 0;
    last_drawn.scaled_h = 0;
    if (image_size.shift && (image->w < scaled_w || image->h < scaled_h)) {
        sharper_zoom = z;
        sharper_serial = image_serial.load();
        if (loader_nudge)
            SDL_SemPost(loader_nudge);
    }
    return changed;
}

// Until start-up publishes the preferences it read, what a missing file
// gives (fitted inside, auto-rotate on): the first picture may be decoding
// before then.
std::atomic<Uint8> fit_policy{3};
std::atomic<Uint32> kept_zoom{0x10000};
std::atomic<Uint32> sharper_zoom{0};
std::atomic<Uint32> sharper_serial{0};

void publish_fit_policy()
{
    fit_policy = Uint8((auto_fit && fit_mode != 1 ? 1 : 0) | (auto_rotate ? 2 : 0) | (auto_fit && fit_mode == 1 ? 4 : 0));
    kept_zoom = zoom;
}

ViewPlan planned_view()
{
    Uint8 policy = fit_policy;
    const SDL_Surface *v = view_surfaces[0];
    Uint16 w = Uint16(v ? v->w : screen_w), h = Uint16(v ? v->h : screen_h);
    Uint8 fit = policy & 1 ? 1 : policy & 4 ? 2 : 0;
    return ViewPlan{w, h, fit ? 0 : kept_zoom.load(), fit, Uint8(policy & 2 ? 1 : 0)};
}

// As fit_new_image and set_zoom would have it: the rotation, the fit, the
// zoom's limits.
void planned_size(const ViewPlan &plan, Uint32 own_w, Uint32 own_h, Uint32 *w, Uint32 *h)
{
    bool portrait = plan.auto_rotate && own_h > own_w;
    Uint32 vw = portrait ? plan.view_h : plan.view_w, vh = portrait ? plan.view_w : plan.view_h;
    FitZooms f = fit_zooms(own_w, own_h, vw, vh);
    Uint32 z = plan.fit == 1 ? f.inside : plan.fit == 2 ? f.outside : plan.zoom;
    if (z < ZOOM_MIN)
        z = ZOOM_MIN;
    Uint32 limit = zoom_limit_for(own_w, own_h);
    if (z > limit)
        z = limit;
    if (z >= 0x10000) {
        *w = own_w;
        *h = own_h;
        return;
    }
    *w = scaled_size(own_w, z);
    *h = scaled_size(own_h, z);
}

bool same_plan(const ViewPlan &a, const ViewPlan &b)
{
    return a.view_w == b.view_w && a.view_h == b.view_h && a.zoom == b.zoom && a.fit == b.fit &&
           a.auto_rotate == b.auto_rotate;
}

// What fit_new_image does with the fit-inside zoom: set_rotation, then
// set_zoom's limits and sizes, and the pan that redraw then brings to 0.
bool fitted_view(PictureSize size, FittedView *v)
{
    Uint8 policy = fit_policy;
    if (!(policy & 1) || !size.w || !size.h)
        return false;
    int r = policy & 2 && size.h > size.w ? 3 : 0;
    const SDL_Surface *to = view_surfaces[r];
    Uint32 z = fit_zooms(size.w, size.h, Uint32(to->w), Uint32(to->h)).inside;
    if (z < ZOOM_MIN || z >= 0x10000 || z > zoom_limit_for(size.w, size.h))
        return false;
    Uint16 sw = scaled_size(size.w, z), sh = scaled_size(size.h, z);
    *v = FittedView{r, z, inverse(z), shown_size(sw, to->w), shown_size(sh, to->h)};
    return true;
}
