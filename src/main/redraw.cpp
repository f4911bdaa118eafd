// Redraw: scale the shown part into view (all of it after set_zoom, else
// only the strips a pan uncovered), turn it into view_surfaces[0] and blit
// it centred on a black display.
//
// Scrolling moves view within itself with one SDL blit: SDL 1.2 picks its
// overlap-safe copy when a surface is blitted onto itself, so the rows are
// copied in the order the move needs.
#include "main/redraw.h"

#include <cassert>
#include <cstring>

#include "main/display.h"
#include "main/loader.h"
#include "main/prefit.h"
#include "main/view.h"
#include "scale/scale.h"

SDL_Rect out_src_rect;
SDL_Rect out_dst_rect;

namespace {

// What the view is scaled from: the picture as held, or the band of it
// held at its own size where the band covers the view; x and y the band's
// place, 16.16.
struct Source {
    SDL_Surface *surface;
    int shift;
    Uint32 x, y;
};
Source from;
const SDL_Surface *drawn_from;  // what the view holds was scaled from

Source choose_source()
{
    if (band && zoom >= 0x10000 && band_covers(band_rect, shown_part(image_size.w, image_size.h)))
        return Source{band, 0, Uint32(band_rect.x) << 16, Uint32(band_rect.y) << 16};
    return Source{image, image_size.shift, 0, 0};
}

void lock_surfaces()
{
    lock_surface(from.surface);
    lock_surface(view);
}

void unlock_surfaces()
{
    unlock_surface(from.surface);
    unlock_surface(view);
}

// Scales the view rectangle {x, y, w, h} from the picture; an empty one
// has nothing to draw and is not passed on. Positions are worked out in the
// picture's own pixels; one held reduced is read at the same place, so its
// pixels are enlarged as far as the zoom asks, and a band from its place.
void scale_rect(Scaler scale, Sint16 x, Sint16 y, Uint16 w, Uint16 h)
{
    if (w == 0 || h == 0)
        return;
    SDL_Rect r = {x, y, w, h};
    int shift = from.shift;
    Uint32 src_x = ((Uint32(pan_x + x) * inv_zoom) >> shift) - from.x;
    Uint32 src_y = ((Uint32(pan_y + y) * inv_zoom) >> shift) - from.y;
    scale(from.surface, view, src_x, src_y, &r, zoom << shift, inv_zoom >> shift);
}

Sint16 bring_into_range(Sint16 pan, Uint16 scaled, Uint16 shown)
{
    int p = pan;
    int top = int(scaled) - int(shown);
    if (p > top)
        p = top;
    if (p < 0)
        p = 0;
    return Sint16(p);
}

void render_all(Scaler scale)
{
    lock_surfaces();
    if (!prefit_draw())
        scale_rect(scale, 0, 0, view_rect.w, view_rect.h);
    unlock_surfaces();
}

// Moves what is still shown to its new place and scales the strips a pan
// uncovered. A move as large as the shown part leaves nothing to keep.
void scroll(Scaler scale)
{
    int dx = last_drawn.pan_x - pan_x;
    int dy = last_drawn.pan_y - pan_y;
    if (dx >= view_rect.w || -dx >= view_rect.w || dy >= view_rect.h || -dy >= view_rect.h) {
        render_all(scale);
        return;
    }
    SDL_Rect to = {Sint16(dx), Sint16(dy), 0, 0};
    SDL_UpperBlit(view, nullptr, view, &to);

    Uint16 w = view_rect.w, h = view_rect.h;
    lock_surfaces();
    if (dx > 0)
        scale_rect(scale, 0, 0, Uint16(dx), h);
    if (dx < 0)
        scale_rect(scale, Sint16(w + dx), 0, Uint16(-dx), h);
    if (dy > 0)
        scale_rect(scale, 0, 0, w, Uint16(dy));
    if (dy < 0)
        scale_rect(scale, 0, Sint16(h + dy), w, Uint16(-dy));
    unlock_surfaces();
}

// Where the shown part (view_w x view_h of the view turned r) lands.
void place_output(int r, int view_w, int view_h)
{
    bool turned = r & 1;
    int w = turned ? view_h : view_w;
    int h = turned ? view_w : view_h;
    int x = r == 1 || r == 2 ? screen_w - w : 0;
    int y = r == 2 || r == 3 ? screen_h - h : 0;
    out_src_rect = {Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
    out_dst_rect.x = Sint16((screen_w - w) / 2);
    out_dst_rect.y = Sint16((screen_h - h) / 2);
}

// Two neighbouring pixels as one word, the first in the low half.
static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "pixel pairs are put together little-endian");

Uint32 load_pair(const Uint16 *p)
{
    Uint32 w;
    memcpy(&w, p, 4);
    return w;
}

void store_pair(Uint16 *p, Uint32 w) { memcpy(p, &w, 4); }

Uint32 swap_pair(Uint32 w) { return w >> 16 | w << 16; }

// Where a quarter turn writes: source row j becomes output column
// first_col + j * dir, written from its top (step W) or bottom (step -W).
struct TurnedColumns {
    Uint16 *out;
    int first_col, dir, step;
};

// A quarter turn of rows source rows of cols pixels. Four rows are walked
// together, two pixels at a time: such a block lands as two runs of four
// side by side pixels, one in each of two output rows, and costs four word
// loads and four word stores instead of eight of each.
void turn_quarter(const Uint16 *src, int rows, int cols, const TurnedColumns &to)
{
    Uint16 *const out = to.out;
    const int first_col = to.first_col, dir = to.dir, step = to.step;
    int j = 0;
    for (; j + 4 <= rows; j += 4) {
        // the four rows in the order their columns lie, left to right
        const Uint16 *r0 = dir > 0 ? src : src + 3 * cols;
        const Uint16 *r1 = r0 + dir * cols, *r2 = r1 + dir * cols, *r3 = r2 + dir * cols;
        Uint16 *o = out + first_col + (dir > 0 ? j : -j - 3);
        int i = 0;
        for (; i + 2 <= cols; i += 2) {
            Uint32 a = load_pair(r0 + i), b = load_pair(r1 + i);
            Uint32 c = load_pair(r2 + i), d = load_pair(r3 + i);
            store_pair(o, (a & 0xFFFF) | b << 16);
            store_pair(o + 2, (c & 0xFFFF) | d << 16);
            o += step;
            store_pair(o, a >> 16 | (b & 0xFFFF0000));
            store_pair(o + 2, c >> 16 | (d & 0xFFFF0000));
            o += step;
        }
        if (i < cols) {
            o[0] = r0[i];
            o[1] = r1[i];
            o[2] = r2[i];
            o[3] = r3[i];
        }
        src += 4 * cols;
    }
    for (; j < rows; j++) {
        Uint16 *o = out + first_col + j * dir;
        for (int i = 0; i < cols; i++, o += step)
            *o = *src++;
    }
}

// A half turn: the whole surface read forwards and written backwards,
// eight pixels at a time as four swapped pairs.
void turn_half(const Uint16 *src, int n, Uint16 *out)
{
    Uint16 *end = out + n;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        Uint32 a = load_pair(src + k), b = load_pair(src + k + 2);
        Uint32 c = load_pair(src + k + 4), d = load_pair(src + k + 6);
        Uint16 *o = end - k - 8;
        store_pair(o, swap_pair(d));
        store_pair(o + 2, swap_pair(c));
        store_pair(o + 4, swap_pair(b));
        store_pair(o + 6, swap_pair(a));
    }
    for (; k < n; k++)
        end[-1 - k] = src[k];
}

// The view from, turned r, into view_surfaces[0].
void turn_view_surface(const SDL_Surface *from, int r)
{
    assert(r >= 0 && r <= 3);
    const int W = screen_w, H = screen_h;
    const Uint16 *src = static_cast<const Uint16 *>(from->pixels);
    Uint16 *out = static_cast<Uint16 *>(view_surfaces[0]->pixels);
    switch (r) {
    case 1:  // row j of the portrait view becomes output column W-1-j, downwards
        turn_quarter(src, W, H, {out, W - 1, -1, W});
        break;
    case 2:
        turn_half(src, W * H, out);
        break;
    case 3:  // row j becomes output column j, upwards
        turn_quarter(src, W, H, {out, (H - 1) * W, 1, -W});
        break;
    default:
        break;
    }
}

// The shown part of the view from, turned, centred on a black display.
void show_view(const SDL_Surface *from, int r, int w, int h)
{
    place_output(r, w, h);
    turn_view_surface(from, r);
    SDL_FillRect(screen, nullptr, 0);
    SDL_UpperBlit(view_surfaces[0], &out_src_rect, screen, &out_dst_rect);
}

}  // namespace

void rotate()
{
    assert(rotation >= 0 && rotation <= 3);
    turn_view_surface(view, rotation);
}

bool draw_look()
{
    FittedView v;
    const SDL_Surface *look = prefit_look(&v);
    if (!look)
        return false;
    SDL_Surface *to = view_surfaces[v.rotation];
    for (int y = 0; y < v.h; y++)
        memcpy(static_cast<Uint8 *>(to->pixels) + size_t(y) * to->pitch,
               static_cast<const Uint8 *>(look->pixels) + size_t(y) * look->pitch, size_t(v.w) * 2);
    last_drawn.scaled_w = 0;  // the view holds the look now, not the picture
    show_view(to, v.rotation, v.w, v.h);
    return true;
}

void redraw()
{
    pan_y = bring_into_range(pan_y, scaled_h, view_rect.h);
    pan_x = bring_into_range(pan_x, scaled_w, view_rect.w);
    from = choose_source();
    if (from.surface != drawn_from)
        last_drawn.scaled_w = 0;  // what the view holds came from the other
    drawn_from = from.surface;

    int bpp = from.surface->format->BytesPerPixel;
    assert(bpp >= 1 && bpp <= 4);
    if (bpp < 1 || bpp > 4)
        return;
    Scaler scale = scalers[bpp];

    if (last_drawn.scaled_w == 0)
        render_all(scale);
    else if (pan_x != last_drawn.pan_x || pan_y != last_drawn.pan_y)
        scroll(scale);
    last_drawn = {pan_x, pan_y, scaled_w, scaled_h};

    show_view(view, rotation, view_rect.w, view_rect.h);
}
