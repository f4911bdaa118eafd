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

#include <cstring>

#include "main/constants.h"
#include "main/display.h"
#include "main/loader.h"
#include "main/prefs.h"
#include "scale/zoom_math.h"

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

Uint32 zoom_limit() { return zoom_limit_for(extent_w(), extent_h()); }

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
        inv = inverse_zoom(z);
    }
    Uint32 limit = zoom_limit();
    if (z > limit) {
        z = limit;
        inv = inverse_zoom(z);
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

// Until start-up publishes the preferences it read, what their start
// values give (fitted inside, auto-rotate off).
std::atomic<Uint8> fit_policy{1};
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
    *v = FittedView{r, z, inverse_zoom(z), shown_size(sw, to->w), shown_size(sh, to->h)};
    return true;
}

BandRect band_view = {};
Uint32 band_view_serial = 0;
std::atomic<Uint32> band_asked{0};

// The pan is never negative here: redraw brings it into range first.
BandRect shown_part(Uint32 own_w, Uint32 own_h)
{
    Uint64 x0 = (Uint64(Uint16(pan_x)) * inv_zoom) >> 16, y0 = (Uint64(Uint16(pan_y)) * inv_zoom) >> 16;
    Uint64 x1 = ((Uint64(Uint16(pan_x) + view_rect.w) * inv_zoom) >> 16) + 2;
    Uint64 y1 = ((Uint64(Uint16(pan_y) + view_rect.h) * inv_zoom) >> 16) + 2;
    x0 = x0 ? x0 - 1 : 0;
    y0 = y0 ? y0 - 1 : 0;
    x1 = x1 < own_w ? x1 : own_w;
    y1 = y1 < own_h ? y1 : own_h;
    if (x0 >= x1 || y0 >= y1)
        return BandRect{};
    return BandRect{Uint16(x0), Uint16(y0), Uint16(x1 - x0), Uint16(y1 - y0)};
}

bool band_covers(const BandRect &band, const BandRect &part)
{
    return band.w && part.w && part.x >= band.x && part.y >= band.y && part.x + part.w <= band.x + band.w &&
           part.y + part.h <= band.y + band.h;
}

void want_band()
{
    if (zoom < 0x10000 || !image_size.shift || !view_rect.w)
        return;
    BandRect part = shown_part(image_size.w, image_size.h);
    static BandRect last_part;
    static Uint32 last_serial;
    bool moved = last_serial != image_serial || memcmp(&last_part, &part, sizeof part);
    last_part = part;
    last_serial = image_serial;
    if (moved || (band && band_covers(band_rect, part)) || band_covers(band_coming, part))
        return;
    bool asked = band_view_serial == image_serial && !memcmp(&band_view, &part, sizeof part);
    if (asked)
        return;
    band_view = part;
    band_view_serial = image_serial;
    band_asked++;
    if (loader_nudge)
        SDL_SemPost(loader_nudge);
}
