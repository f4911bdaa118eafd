// Two fits, so that the loader makes the next one while the main thread
// may still draw from the one it handed over with the picture on screen.
#include "main/prefit.h"

#include <cstring>

#include "files/listing.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/loader.h"
#include "main/view.h"
#include "scale/rgb565.h"
#include "scale/scale.h"

namespace {

struct Fit {
    SDL_Surface *surface;  // the size of the view it is for, pixels of its own
    FittedView view;
    const Uint8 *pixels;   // the picture it is made from, as held
    int w, h, pitch;
    PictureSize size;
    int rows;              // view rows made
};

// The loader's, but for fits[handed], which the main thread reads holding
// display_lock while the loader makes the other one.
Fit fits[2];
int making = -1;      // loader thread: the fit being made, none -1
int last_handed = 1;  // loader thread
int handed = -1;      // display_lock: the fit that went with the installed picture
Uint32 handed_serial; // display_lock: the install it went with
SDL_Surface *source;  // loader thread: the picture being made from

// The first look: written by the loader while no look is handed over,
// read by the main thread holding display_lock while one is.
SDL_Surface *look_surface;
FittedView look_view;
int look_for;         // loader thread: the picture being decoded
int look_handed;      // display_lock (written by the loader): the picture it is of; 0 none

bool view_sized(Fit &f, int w, int h)
{
    if (f.surface && (f.surface->w != w || f.surface->h != h)) {
        SDL_FreeSurface(f.surface);
        f.surface = nullptr;
    }
    if (!f.surface)
        f.surface = rgb565_surface(w, h);
    return f.surface != nullptr;
}

// The fit's first rows are in: the view the picture will get, and the
// picture as a surface to scale from.
bool start_fit(Fit &f, const PartialPicture &p)
{
    FittedView v;
    if (!fitted_view(p.size, &v))
        return false;
    const SDL_Surface *to = view_surfaces[v.rotation];
    if (!view_sized(f, to->w, to->h))
        return false;
    SDL_FreeSurface(source);
    source = rgb565_surface_from(const_cast<Uint8 *>(p.pixels), p.w, p.h, p.pitch);
    if (!source)
        return false;
    f.view = v;
    f.pixels = p.pixels;
    f.w = p.w;
    f.h = p.h;
    f.pitch = p.pitch;
    f.size = p.size;
    f.rows = 0;
    return true;
}

// The last row of the picture as held that view row d reads: its box
// spans d * inc to (d + 1) * inc, 16.16.
Uint32 last_row_read(int d, Uint32 inc)
{
    return Uint32(((Uint64(d) + 1) * inc - 1) >> 16);
}

// The main thread hears of a first look coming or going.
void hand_look(int index)
{
    SDL_mutexP(display_lock);
    look_handed = index;
    image_changed = 1;
    SDL_CondSignal(news_ready);
    SDL_mutexV(display_lock);
}

// The thumbnail scaled to cover the shown part of the view its picture is
// going to get, centred: stretched no more than the zoom allows, and cut
// at the sides where its shape is not quite the picture's.
void make_look(const PartialPicture &p)
{
    FittedView v;
    if (look_handed || !fitted_view(p.size, &v))
        return;
    Uint32 z = fit_zooms(Uint32(p.w), Uint32(p.h), v.w, v.h).outside;
    if (z > ZOOM_MAX || z < ZOOM_MIN)
        return;
    const SDL_Surface *to = view_surfaces[v.rotation];
    if (look_surface && (look_surface->w != to->w || look_surface->h != to->h)) {
        SDL_FreeSurface(look_surface);
        look_surface = nullptr;
    }
    if (!look_surface)
        look_surface = rgb565_surface(to->w, to->h);
    SDL_Surface *thumb = rgb565_surface_from(const_cast<Uint8 *>(p.pixels), p.w, p.h, p.pitch);
    if (look_surface && thumb) {
        Uint32 inv = inverse_zoom(z);
        Uint32 cut_x = ((Uint64(p.w) * z >> 16) - v.w) / 2, cut_y = ((Uint64(p.h) * z >> 16) - v.h) / 2;
        SDL_Rect r = {0, 0, v.w, v.h};
        fixed_scale_16(thumb, look_surface, cut_x * inv, cut_y * inv, &r, z, inv);
        look_view = v;
        hand_look(look_for);
    }
    SDL_FreeSurface(thumb);
}

}  // namespace

void prefit_begin(int index)
{
    making = last_handed ^ 1;
    fits[making].pixels = nullptr;
    if (look_handed && look_handed != index)
        hand_look(0);
    look_for = index;
}

void prefit_rows(const PartialPicture &p)
{
    if (p.look) {
        make_look(p);
        return;
    }
    if (making < 0)
        return;
    Fit &f = fits[making];
    if (!f.pixels && !start_fit(f, p)) {
        making = -1;
        return;
    }
    if (p.pixels != f.pixels || p.w != f.w || p.h != f.h || p.pitch != f.pitch) {
        making = -1;
        return;
    }
    // As one scale of the whole view from the top would run: row d's box
    // starts at d * inc.
    int shift = f.size.shift;
    Uint32 inc = f.view.inv_zoom >> shift;
    int d = f.rows;
    while (d < f.view.h && last_row_read(d, inc) < Uint32(p.rows))
        d++;
    if (d == f.rows)
        return;
    SDL_Rect r = {0, Sint16(f.rows), f.view.w, Uint16(d - f.rows)};
    fixed_scale_16(source, f.surface, Uint32(0), Uint32(f.rows) * inc, &r, f.view.zoom << shift, inc);
    f.rows = d;
}

void prefit_cancel()
{
    making = -1;
    if (look_handed)
        hand_look(0);
}

void prefit_install(const SDL_Surface *installed)
{
    handed = -1;
    look_handed = 0;
    if (making >= 0 && installed) {
        const Fit &f = fits[making];
        if (f.pixels && f.rows == f.view.h && installed->pixels == f.pixels && installed->w == f.w &&
            installed->h == f.h && installed->pitch == f.pitch) {
            handed = last_handed = making;
            handed_serial = image_serial;
        }
    }
    making = -1;
}

bool prefit_draw()
{
    if (handed < 0)
        return false;
    const Fit &f = fits[handed];
    handed = -1;
    const FittedView &v = f.view;
    if (handed_serial != image_serial || !image || image->pixels != f.pixels || image_size.shift != f.size.shift)
        return false;
    if (rotation != v.rotation || view != view_surfaces[v.rotation] || zoom != v.zoom || inv_zoom != v.inv_zoom)
        return false;
    if (pan_x || pan_y || view_rect.x || view_rect.y || view_rect.w != v.w || view_rect.h != v.h)
        return false;
    for (int y = 0; y < v.h; y++)
        memcpy(static_cast<Uint8 *>(view->pixels) + size_t(y) * view->pitch,
               static_cast<const Uint8 *>(f.surface->pixels) + size_t(y) * f.surface->pitch, size_t(v.w) * 2);
    return true;
}

const SDL_Surface *prefit_look(FittedView *v)
{
    if (!look_handed || look_handed != file_index || !load_busy)
        return nullptr;
    if (v)
        *v = look_view;
    return look_surface;
}

void prefit_free()
{
    SDL_FreeSurface(look_surface);
    look_surface = nullptr;
    look_handed = 0;
    for (Fit &f : fits) {
        SDL_FreeSurface(f.surface);
        f = Fit{};
    }
    SDL_FreeSurface(source);
    source = nullptr;
    making = handed = -1;
}
