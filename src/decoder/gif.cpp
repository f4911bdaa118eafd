// The canvas is 5-6-5 throughout: held whole, it is the picture shown and
// then each frame's own place in turn; held reduced, it is a full-size
// copy of the child's own from which each frame is averaged into its place.
// Once its first frame is in, the picture shown is never written again: the
// viewer may be reading it.
#include "decoder/gif.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>

#include "decoder/plan.h"
#include "decoder/region.h"
#include "scale/rgb565.h"

namespace {

constexpr int MAX_SHIFT = HELD_SHIFT_MAX;
constexpr Uint16 GREY_565 = 0x8410;                // the rows a cut frame lacks, as a cut JPEG's
constexpr size_t WORKING_SLACK = size_t(1) << 20;  // giflib's tables and a frame's palette
constexpr int TELL_EVERY = 16;                     // rows of the first frame between words
// A delay of 0 or 1 hundredth is shown as browsers show it.
constexpr Uint32 SHORT_DELAY_MS = 100;
// Where each pass of an interlaced frame begins, and its step.
constexpr int PASS_START[4] = {0, 4, 2, 1};
constexpr int PASS_STEP[4] = {8, 8, 4, 2};

struct Rect {
    int x, y, w, h;
};

// A frame as its graphic control says: how it goes, and how long it shows.
struct Control {
    int disposal;     // DISPOSE_*
    int transparent;  // the index not drawn, or -1
    Uint32 delay_ms;
};

// One decode's state, the child's own.
struct Gif {
    GifFileType *file;
    int w, h, shift, hw, hh;  // the canvas's own and held sizes
    Uint16 *canvas;           // full size, canvas_pitch bytes a row
    Uint16 *own_canvas;       // held reduced: the canvas, the child's own
    size_t canvas_pitch;
    Uint8 *held;              // the room: the picture shown, then the frames
    size_t pitch;
    Uint64 frame_bytes;       // a held frame's
    Uint8 *line;              // a frame's row of indices
    Uint32 *sums;             // per held pixel of a held row, R G B
    Uint16 colours[256];      // the frame's palette
    Rect last;                // the frame before, on the canvas
    int last_disposal;
    Uint16 *saved;            // the canvas under the frame before, when it is to be put back
};

int read_file(GifFileType *g, GifByteType *to, int n)
{
    return int(fread(to, 1, size_t(n), static_cast<FILE *>(g->UserData)));
}

int held_side(int own, int shift)
{
    return int((Uint64(own) + (Uint64(1) << shift) - 1) >> shift);
}

Uint16 *canvas_row(const Gif &g, int y)
{
    return reinterpret_cast<Uint16 *>(reinterpret_cast<Uint8 *>(g.canvas) + size_t(y) * g.canvas_pitch);
}

Uint8 *frame_at(const Gif &g, int k)  // the held frame k; -1 is the picture shown
{
    return g.held + size_t(frame_offset(k, g.frame_bytes));
}

// The part of a frame on the canvas.
Rect clipped(const Gif &g, const GifImageDesc &d)
{
    Rect r{d.Left, d.Top, d.Width, d.Height};
    if (r.x >= g.w || r.y >= g.h)
        return Rect{0, 0, 0, 0};
    if (r.x + r.w > g.w)
        r.w = g.w - r.x;
    if (r.y + r.h > g.h)
        r.h = g.h - r.y;
    return r;
}

void fill(const Gif &g, const Rect &r, Uint16 v)
{
    for (int y = r.y; y < r.y + r.h; y++)
        for (Uint16 *p = canvas_row(g, y) + r.x, *end = p + r.w; p < end; p++)
            *p = v;
}

// Copies the rect between the canvas and a buffer of its own, rows r.w long.
void copy_rect(const Gif &g, const Rect &r, Uint16 *buffer, bool to_canvas)
{
    for (int y = 0; y < r.h; y++) {
        Uint16 *c = canvas_row(g, r.y + y) + r.x, *b = buffer + size_t(y) * size_t(r.w);
        memcpy(to_canvas ? c : b, to_canvas ? b : c, size_t(r.w) * 2);
    }
}

// The frame before goes as it says, before this one is drawn.
void dispose_last(Gif &g)
{
    if (g.last_disposal == DISPOSE_BACKGROUND)
        fill(g, g.last, 0);
    else if (g.last_disposal == DISPOSE_PREVIOUS && g.saved)
        copy_rect(g, g.last, g.saved, true);
    free(g.saved);
    g.saved = nullptr;
}

// Colours as SDL converts a palette to 5-6-5: each channel cut.
void read_palette(Gif &g, const ColorMapObject *map)
{
    for (int i = 0; i < 256; i++) {
        GifColorType c = map && i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
        g.colours[i] = Uint16((c.Red >> 3) << 11 | (c.Green >> 2) << 5 | c.Blue >> 3);
    }
}

// The held rows of the canvas, each pixel the mean of its box, rounded.
void reduce(const Gif &g, Uint8 *to)
{
    const int side = 1 << g.shift;
    for (int hy = 0; hy < g.hh; hy++) {
        memset(g.sums, 0, size_t(g.hw) * 3 * sizeof *g.sums);
        int y0 = hy * side, y1 = y0 + side < g.h ? y0 + side : g.h;
        for (int y = y0; y < y1; y++) {
            const Uint16 *row = canvas_row(g, y);
            for (int x = 0; x < g.w; x++) {
                Uint32 *s = g.sums + size_t(x >> g.shift) * 3;
                s[0] += row[x] >> 11;
                s[1] += row[x] >> 5 & 0x3F;
                s[2] += row[x] & 0x1F;
            }
        }
        Uint16 *out = reinterpret_cast<Uint16 *>(to + size_t(hy) * g.pitch);
        for (int hx = 0; hx < g.hw; hx++) {
            int x0 = hx * side, cols = x0 + side < g.w ? side : g.w - x0;
            Uint32 n = Uint32(cols) * Uint32(y1 - y0);
            const Uint32 *s = g.sums + size_t(hx) * 3;
            out[hx] = Uint16((s[0] + n / 2) / n << 11 | (s[1] + n / 2) / n << 5 | (s[2] + n / 2) / n);
        }
    }
}

// Held whole, frame k is drawn on a copy of the one before in its own
// place, so the picture shown stays the first frame; held reduced, the
// canvas is averaged there once it is drawn.
void begin_frame(Gif &g, int k)
{
    if (g.shift || k < 1)
        return;
    if (k == 1)
        memcpy(frame_at(g, 0), g.held, size_t(g.frame_bytes));
    memcpy(frame_at(g, k), g.canvas, size_t(g.frame_bytes));
    g.canvas = reinterpret_cast<Uint16 *>(frame_at(g, k));
}

void hold(const Gif &g, int k)
{
    if (g.shift)
        reduce(g, frame_at(g, k ? k : -1));
    if (g.shift && k == 1)
        memcpy(frame_at(g, 0), g.held, size_t(g.frame_bytes));
}

int row_of(int i, int h, bool interlaced)
{
    if (!interlaced)
        return i;
    for (int pass = 0; pass < 4; pass++) {
        int n = (h - PASS_START[pass] + PASS_STEP[pass] - 1) / PASS_STEP[pass];
        if (i < n)
            return PASS_START[pass] + i * PASS_STEP[pass];
        i -= n;
    }
    return h;
}

// Draws the frame's rows onto the canvas as they are read; the first
// frame's rows are told as they come where they are held whole. Returns
// the rows read, all of them unless the file breaks off.
int draw_frame(Gif &g, const Control &c, const JpegRequest &r, const JpegOut &out, bool first)
{
    const GifImageDesc &d = g.file->Image;
    const Rect on = clipped(g, d);
    read_palette(g, d.ColorMap ? d.ColorMap : g.file->SColorMap);
    const bool told = first && !g.shift && !d.Interlace && r.rows_written;
    int i = 0;
    for (; i < d.Height; i++) {
        if (DGifGetLine(g.file, g.line, d.Width) == GIF_ERROR)
            break;
        int y = row_of(i, d.Height, d.Interlace) + d.Top;
        if (y >= on.y + on.h || !on.w)
            continue;
        Uint16 *row = canvas_row(g, y) + on.x;
        for (int x = 0; x < on.w; x++)
            if (g.line[x] != c.transparent)
                row[x] = g.colours[g.line[x]];
        if (told && (i + 1) % TELL_EVERY == 0)
            r.rows_written(out, y + 1);
    }
    return i;
}

// The rows a cut frame never had are grey.
void grey_the_rest(const Gif &g, const GifImageDesc &d, int from)
{
    const Rect on = clipped(g, d);
    for (int i = from; i < d.Height; i++) {
        int y = row_of(i, d.Height, d.Interlace) + d.Top;
        if (y < on.y + on.h && on.w)
            fill(g, Rect{on.x, y, on.w, 1}, GREY_565);
    }
}

Control control_of(const GifByteType *block)
{
    GraphicsControlBlock b;
    Control c{DISPOSAL_UNSPECIFIED, -1, SHORT_DELAY_MS};
    if (block[0] < 4 || DGifExtensionToGCB(block[0], block + 1, &b) == GIF_ERROR)
        return c;
    c.disposal = b.DisposalMode;
    c.transparent = b.TransparentColor;
    c.delay_ms = b.DelayTime <= 1 ? SHORT_DELAY_MS : Uint32(b.DelayTime) * 10;
    return c;
}

// An extension's blocks: a graphic control for the next frame, or the
// loop count (plays is then that many more than once; 0: for ever).
bool read_extension(Gif &g, Control &c, Uint32 &plays)
{
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(g.file, &code, &block) == GIF_ERROR)
        return false;
    bool looping = false;
    if (block && code == GRAPHICS_EXT_FUNC_CODE)
        c = control_of(block);
    else if (block && code == APPLICATION_EXT_FUNC_CODE)
        looping = block[0] == 11 && (!memcmp(block + 1, "NETSCAPE2.0", 11) || !memcmp(block + 1, "ANIMEXTS1.0", 11));
    while (block) {
        if (DGifGetExtensionNext(g.file, &block) == GIF_ERROR)
            return false;
        if (looping && block && block[0] >= 3 && block[1] == 1) {
            Uint32 n = block[2] | Uint32(block[3]) << 8;
            plays = n ? n + 1 : 0;
            looping = false;
        }
    }
    return true;
}

// What holding the canvas at the shift takes: the held picture, and the
// working memory (with a full-size canvas of its own when held reduced).
Uint64 takes(Gif &g, int shift)
{
    g.shift = shift;
    g.hw = held_side(g.w, shift);
    g.hh = held_side(g.h, shift);
    g.pitch = rgb565_pitch(g.hw);
    g.frame_bytes = rows_bytes(g.hh, int(g.pitch));
    Uint64 canvas = shift ? rows_bytes(g.h, int(rgb565_pitch(g.w))) + Uint64(g.hw) * 12 : 0;
    return g.frame_bytes + canvas + 0xFFFF + WORKING_SLACK;
}

// The scale, as a PNG's is chosen, but that held reduced the canvas comes
// on top: where no reduction fits, whole may. False with out.need (and
// too_big) set.
bool choose_scale(Gif &g, const JpegRequest &r, JpegOut &out)
{
    const int planned = planned_shift(r.plan, g.w, g.h, MAX_SHIFT);
    Uint64 least = ~Uint64(0), t = 0;
    bool found = false;
    for (int i = planned; i <= MAX_SHIFT + (planned > 0) && !found; i++) {
        t = takes(g, i > MAX_SHIFT ? 0 : i);
        found = g.pitch <= PITCH_MAX && t <= r.budget;
        least = t < least ? t : least;
    }
    if (!found) {
        out.too_big = true;
        out.need = least;
        return false;
    }
    out.w = g.hw;
    out.h = g.hh;
    out.pitch = int(g.pitch);
    out.shift = g.shift;
    if (g.frame_bytes > r.room) {
        out.need = t;
        return false;
    }
    return true;
}

// The canvas and the buffers, once the first frame says how big the
// canvas is where the screen does not.
bool set_up(Gif &g, const JpegRequest &r, JpegOut &out)
{
    const GifImageDesc &d = g.file->Image;
    g.w = g.file->SWidth ? g.file->SWidth : d.Left + d.Width;
    g.h = g.file->SHeight ? g.file->SHeight : d.Top + d.Height;
    if (g.w <= 0 || g.h <= 0 || g.w > 0xFFFF || g.h > 0xFFFF)
        return false;
    out.full_w = g.w;
    out.full_h = g.h;
    if (!choose_scale(g, r, out))
        return false;
    g.held = static_cast<Uint8 *>(r.pixels);
    r.announce(size_t(g.frame_bytes));
    g.line = static_cast<Uint8 *>(malloc(0xFFFF));
    if (g.shift) {
        g.canvas_pitch = size_t(g.w) * 2;
        g.canvas = g.own_canvas = static_cast<Uint16 *>(calloc(size_t(g.h), g.canvas_pitch));
        g.sums = static_cast<Uint32 *>(malloc(size_t(g.hw) * 3 * sizeof *g.sums));
    } else {
        g.canvas_pitch = g.pitch;
        g.canvas = reinterpret_cast<Uint16 *>(g.held);
        memset(g.held, 0, size_t(g.frame_bytes));
    }
    return g.line && g.canvas && (!g.shift || g.sums);
}

struct Outcome {
    int frames;  // whole, held
    bool cut;    // the file ended before its trailer
};

// Every frame in order, as far as the room and the file go.
Outcome read_frames(Gif &g, const JpegRequest &r, JpegOut &out)
{
    Outcome o{0, false};
    Control c{DISPOSAL_UNSPECIFIED, -1, SHORT_DELAY_MS};
    Uint32 plays = 1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(g.file, &type) == GIF_ERROR) {
            o.cut = true;
            break;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!read_extension(g, c, plays)) {
                o.cut = true;
                break;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (o.frames && (!r.all_frames || !frame_has_room(o.frames, g.frame_bytes, r.room, r.budget))) {
            if (r.animation)
                r.animation->more = 1;
            break;
        }
        if (DGifGetImageDesc(g.file) == GIF_ERROR || g.file->Image.Width <= 0 || g.file->Image.Height <= 0) {
            o.cut = true;
            break;
        }
        if (!o.frames && !set_up(g, r, out))
            return Outcome{-1, false};
        begin_frame(g, o.frames);
        dispose_last(g);
        const GifImageDesc &d = g.file->Image;
        g.last = clipped(g, d);
        g.last_disposal = c.disposal;
        if (c.disposal == DISPOSE_PREVIOUS) {
            g.saved = static_cast<Uint16 *>(malloc(size_t(g.last.w) * size_t(g.last.h) * 2 + 2));
            if (g.saved)
                copy_rect(g, g.last, g.saved, false);
        }
        int rows = draw_frame(g, c, r, out, !o.frames);
        if (rows < d.Height) {
            o.cut = true;
            if (o.frames)
                break;
            grey_the_rest(g, d, rows);
        }
        hold(g, o.frames);
        if (r.animation)
            r.animation->delay_ms[o.frames] = c.delay_ms;
        o.frames++;
        c = Control{DISPOSAL_UNSPECIFIED, -1, SHORT_DELAY_MS};
        if (o.cut)
            break;
    }
    if (o.frames > 1) {
        r.animation->frames = Uint16(o.frames);
        r.animation->plays = plays;
    }
    return o;
}

}  // namespace

bool starts_as_gif(FILE *fp)
{
    char h[6];
    size_t n = fread(h, 1, sizeof h, fp);
    rewind(fp);
    return n == sizeof h && (!memcmp(h, "GIF87a", 6) || !memcmp(h, "GIF89a", 6));
}

bool decode_gif(FILE *fp, const JpegRequest &request, JpegOut &out)
{
    out = JpegOut{};
    if (request.animation)
        *request.animation = Animation{};
    int error = 0;
    Gif g{};
    g.file = DGifOpen(fp, read_file, &error);
    if (!g.file)
        return false;
    Outcome o = read_frames(g, request, out);
    free(g.saved);
    free(g.line);
    free(g.sums);
    free(g.own_canvas);
    DGifCloseFile(g.file, &error);
    if (o.frames <= 0)
        return false;
    out.cut_short = o.cut;
    if (request.rows_written)
        request.rows_written(out, out.h);
    return true;
}
