// The file goes a chunk at a time into libwebp's incremental decoder, whose
// output is the room itself: 5-6-5 there for an opaque picture, RGBA for
// one with alpha, which is laid over black into 5-6-5 in place as its rows
// come (a row's 5-6-5 never reaches the RGBA rows not yet read). So no copy
// of the picture exists, at any size.
#include "decoder/webp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "decoder/plan.h"
#include "decoder/region.h"
#include "scale/rgb565.h"

namespace {

constexpr size_t CHUNK = size_t(64) << 10;  // read at a time
constexpr int MAX_SHIFT = 3;
constexpr Uint16 GREY_565 = 0x8410;  // the rows a cut file lacks, as a cut JPEG's
// libwebp's own: a few rows of macroblocks and the scaler's, per pixel of
// a row, and its tables.
constexpr Uint64 WORKING_PER_COLUMN = 256;
constexpr size_t WORKING_SLACK = size_t(1) << 20;
constexpr int CHUNKS_MAX = 4096;  // an animation's chunks before its first frame
// An animation's: the canvas and the one before it, 4 bytes a pixel each.
constexpr Uint64 ANIMATION_BYTES_PER_PIXEL = 8;
// A frame of 10 ms or less is shown as browsers show it.
constexpr int SHORT_FRAME_MS = 10;
constexpr Uint32 SHORT_DELAY_MS = 100;

Uint32 le24(const Uint8 *p)
{
    return p[0] | Uint32(p[1]) << 8 | Uint32(p[2]) << 16;
}

Uint32 le32(const Uint8 *p)
{
    return le24(p) | Uint32(p[3]) << 24;
}

// A bitstream in the file and where its pixels go on the canvas, at its
// own size: the whole file on the whole canvas, or an animation's first
// frame.
struct Stream {
    long at;
    Uint64 bytes;
    int x, y, w, h;
};

size_t read_some(FILE *fp, Uint64 &left, Uint8 *to, size_t n)
{
    if (left < n)
        n = size_t(left);
    size_t got = n ? fread(to, 1, n, fp) : 0;
    left -= got;
    return got;
}

// What the stream's first bytes say: read until libwebp can tell (a large
// metadata chunk may come first).
bool features_of(FILE *fp, const Stream &s, WebPBitstreamFeatures &f)
{
    if (fseek(fp, s.at, SEEK_SET))
        return false;
    Uint64 left = s.bytes;
    Uint8 *buf = nullptr;
    size_t n = 0, cap = 0;
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    for (;;) {
        if (n == cap) {
            size_t more = cap ? cap * 2 : CHUNK;
            Uint8 *b = more > cap ? static_cast<Uint8 *>(realloc(buf, more)) : nullptr;
            if (!b)
                break;
            buf = b;
            cap = more;
        }
        size_t got = read_some(fp, left, buf + n, cap - n);
        n += got;
        status = WebPGetFeatures(buf, n, &f);
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || !got)
            break;
    }
    free(buf);
    return status == VP8_STATUS_OK && f.width > 0 && f.height > 0;
}

// An animation's first frame: its ANMF chunk, found among the file's
// chunks after the header.
bool first_frame(FILE *fp, int canvas_w, int canvas_h, Stream &s)
{
    if (fseek(fp, 12, SEEK_SET))
        return false;
    Uint8 h[24];
    for (int i = 0; i < CHUNKS_MAX && fread(h, 1, 8, fp) == 8; i++) {
        Uint32 size = le32(h + 4);
        if (size > 0x7FFFFFF0)
            return false;
        if (memcmp(h, "ANMF", 4)) {
            if (fseek(fp, long(size + (size & 1)), SEEK_CUR))
                return false;
            continue;
        }
        if (size < 16 || fread(h + 8, 1, 16, fp) != 16)
            return false;
        s.x = int(le24(h + 8)) * 2;
        s.y = int(le24(h + 11)) * 2;
        s.w = int(le24(h + 14)) + 1;
        s.h = int(le24(h + 17)) + 1;
        s.at = ftell(fp);
        s.bytes = size - 16;
        return s.at > 0 && Uint64(s.x) + s.w <= Uint64(canvas_w) && Uint64(s.y) + s.h <= Uint64(canvas_h);
    }
    return false;
}

int held_side(Uint64 own, int shift)
{
    return int((own + (Uint64(1) << shift) - 1) >> shift);
}

// The picture as held, and where the stream's frame goes on it.
struct Canvas {
    Uint8 *pixels;
    int w, h, pitch;
    int x, y, fw, fh;  // the frame, as held
    bool alpha;        // decoded as RGBA, 4 bytes a pixel, w * 4 a row
};

Canvas canvas_at(Uint8 *pixels, const JpegOut &out, const Stream &s, bool alpha)
{
    Canvas c{pixels, out.w, out.h, out.pitch, s.x >> out.shift, s.y >> out.shift, 0, 0, alpha};
    c.fw = held_side(Uint64(s.x) + s.w, out.shift) - c.x;
    c.fh = held_side(Uint64(s.y) + s.h, out.shift) - c.y;
    return c;
}

size_t stride_of(const Canvas &c)
{
    return c.alpha ? size_t(c.w) * 4 : size_t(c.pitch);
}

// A pixel over black as the scalers lay it: each channel times
// floor(a * 65536 / 255), in 16 bits.
void over_black(const Uint8 *p, Uint32 &r, Uint32 &g, Uint32 &b)
{
    Uint32 a = p[3], f = a * 257 + (a == 255);
    r = p[0] * f >> 16, g = p[1] * f >> 16, b = p[2] * f >> 16;
}

Uint16 pack_565(Uint32 r, Uint32 g, Uint32 b)
{
    return Uint16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

Uint16 over_black(const Uint8 *p)
{
    Uint32 r, g, b;
    over_black(p, r, g, b);
    return pack_565(r, g, b);
}

// The frame's rows from..to as decoded, made 5-6-5 in place: laid over
// black, or put in the machine's byte order (libwebp writes red's byte
// first). Returns whether any pixel had alpha.
bool finish_rows(const Canvas &c, int from, int to)
{
    Uint32 seen = 0;
    for (int y = c.y + from; y < c.y + to; y++) {
        Uint8 *out = c.pixels + size_t(y) * size_t(c.pitch) + size_t(c.x) * 2;
        if (c.alpha) {
            const Uint8 *in = c.pixels + size_t(y) * stride_of(c) + size_t(c.x) * 4;
            for (int x = 0; x < c.fw; x++, in += 4) {
                seen |= in[3];
                Uint16 v = over_black(in);
                memcpy(out + size_t(x) * 2, &v, 2);
            }
        } else if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
            for (int x = 0; x < c.fw; x++) {
                Uint8 t = out[2 * x];
                out[2 * x] = out[2 * x + 1];
                out[2 * x + 1] = t;
            }
        }
    }
    return seen != 0;
}

void fill(const Canvas &c, int y, int x, int w, Uint16 v)
{
    Uint8 *row = c.pixels + size_t(y) * size_t(c.pitch) + size_t(x) * 2;
    for (int i = 0; i < w; i++)
        memcpy(row + size_t(i) * 2, &v, 2);
}

// Around the frame, the canvas is black.
void blacken_around(const Canvas &c)
{
    for (int y = 0; y < c.h; y++) {
        if (y < c.y || y >= c.y + c.fh) {
            fill(c, y, 0, c.w, 0);
            continue;
        }
        fill(c, y, 0, c.x, 0);
        fill(c, y, c.x + c.fw, c.w - c.x - c.fw, 0);
    }
}

struct Decode {
    int rows;       // of the frame, in place
    bool complete;  // the whole stream
    bool alpha;     // some pixel had it
};

// Runs the incremental decoder over the stream into the canvas, the rows
// finished as they come and told (tell may be none).
Decode decode_rows(FILE *fp, const Stream &s, const Canvas &c, const JpegOut &out,
                   void (*tell)(const JpegOut &, int))
{
    Decode d{0, false, false};
    WebPDecoderConfig config;
    if (fseek(fp, s.at, SEEK_SET) || !WebPInitDecoderConfig(&config))
        return d;
    if (c.fw != s.w || c.fh != s.h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = c.fw;
        config.options.scaled_height = c.fh;
    }
    WebPDecBuffer &o = config.output;
    const size_t stride = stride_of(c), bpp = c.alpha ? 4 : 2;
    o.colorspace = c.alpha ? MODE_RGBA : MODE_RGB_565;
    o.is_external_memory = 1;
    o.u.RGBA.rgba = c.pixels + size_t(c.y) * stride + size_t(c.x) * bpp;
    o.u.RGBA.stride = int(stride);
    o.u.RGBA.size = stride * size_t(c.fh - 1) + size_t(c.fw) * bpp;
    Uint8 *buf = static_cast<Uint8 *>(malloc(CHUNK));
    WebPIDecoder *idec = buf ? WebPIDecode(nullptr, 0, &config) : nullptr;
    Uint64 left = s.bytes;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (idec && status == VP8_STATUS_SUSPENDED) {
        size_t n = read_some(fp, left, buf, CHUNK);
        if (!n)
            break;
        status = WebPIAppend(idec, buf, n);
        int last = 0;
        WebPIDecGetRGB(idec, &last, nullptr, nullptr, nullptr);
        if (last > c.fh)
            last = c.fh;
        if (last > d.rows) {
            d.alpha |= finish_rows(c, d.rows, last);
            d.rows = last;
            if (tell)
                tell(out, d.rows);
        }
    }
    d.complete = status == VP8_STATUS_OK && d.rows == c.fh;
    if (idec)
        WebPIDelete(idec);
    free(buf);
    return d;
}

// Of the stream's own size, what libwebp keeps besides the picture: a
// lossless one decodes whole as ARGB, a lossy one keeps its alpha plane;
// and the file, which the incremental decoder holds.
Uint64 working_bytes(const WebPBitstreamFeatures &f, const Stream &s)
{
    Uint64 pixels = Uint64(s.w) * Uint64(s.h);
    Uint64 own = f.format == 2 ? pixels * 4 : f.has_alpha ? pixels : 0;
    return own + Uint64(s.w) * WORKING_PER_COLUMN + s.bytes + WORKING_SLACK;
}

// An RGBA canvas w x h over black, held at out's shift into to: each held
// pixel the rounded mean of its box.
void hold_canvas(const Uint8 *rgba, int w, int h, const JpegOut &out, Uint32 *sums, Uint8 *to)
{
    const int side = 1 << out.shift;
    for (int hy = 0; hy < out.h; hy++) {
        memset(sums, 0, size_t(out.w) * 3 * sizeof *sums);
        int y0 = hy * side, y1 = y0 + side < h ? y0 + side : h;
        for (int y = y0; y < y1; y++) {
            const Uint8 *p = rgba + size_t(y) * size_t(w) * 4;
            for (int x = 0; x < w; x++, p += 4) {
                Uint32 r, g, b, *s = sums + size_t(x >> out.shift) * 3;
                over_black(p, r, g, b);
                s[0] += r, s[1] += g, s[2] += b;
            }
        }
        Uint16 *row = reinterpret_cast<Uint16 *>(to + size_t(hy) * size_t(out.pitch));
        for (int hx = 0; hx < out.w; hx++) {
            int x0 = hx * side;
            Uint32 n = Uint32(x0 + side < w ? side : w - x0) * Uint32(y1 - y0), *s = sums + size_t(hx) * 3;
            row[hx] = pack_565((s[0] + n / 2) / n, (s[1] + n / 2) / n, (s[2] + n / 2) / n);
        }
    }
}

// The whole file, for the demuxer.
Uint8 *read_whole(FILE *fp, Uint64 size)
{
    Uint8 *buf = size && size <= SIZE_MAX ? static_cast<Uint8 *>(malloc(size_t(size))) : nullptr;
    if (buf && (fseek(fp, 0, SEEK_SET) || fread(buf, 1, size_t(size), fp) != size)) {
        free(buf);
        return nullptr;
    }
    return buf;
}

struct Played {
    int frames;  // held; 0: the file could not be played
    bool cut;    // a frame after the first would not decode
};

// Every frame, composed by libwebp on its canvas, held one after another
// as far as the room goes; the first in the picture's own place.
Played play_through(WebPAnimDecoder *dec, const JpegRequest &request, const JpegOut &out)
{
    Played p{0, false};
    Uint8 *pixels = static_cast<Uint8 *>(request.pixels);
    const Uint64 frame = rows_bytes(out.h, out.pitch);
    Uint32 *sums = static_cast<Uint32 *>(malloc(size_t(out.w) * 3 * sizeof(Uint32)));
    int before = 0;
    while (sums && WebPAnimDecoderHasMoreFrames(dec)) {
        if (p.frames && !frame_has_room(p.frames, frame, request.room, request.budget)) {
            request.animation->more = 1;
            break;
        }
        Uint8 *canvas = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(dec, &canvas, &end)) {
            p.cut = p.frames > 0;
            break;
        }
        Uint8 *to = pixels + size_t(frame_offset(p.frames ? p.frames : -1, frame));
        hold_canvas(canvas, out.full_w, out.full_h, out, sums, to);
        if (p.frames == 1)
            memcpy(pixels + size_t(frame_offset(0, frame)), pixels, size_t(frame));
        request.animation->delay_ms[p.frames] = end - before <= SHORT_FRAME_MS ? SHORT_DELAY_MS : Uint32(end - before);
        before = end;
        if (!p.frames && request.rows_written)
            request.rows_written(out, out.h);
        p.frames++;
    }
    free(sums);
    return p;
}

// An animation by libwebp's own decoder, which needs the whole file: false
// with out.need set when it does not fit, and with no frame when libwebp
// cannot play the file (a cut one), which is then shown by its first frame.
bool decode_animation(FILE *fp, Uint64 size, const JpegRequest &request, JpegOut &out)
{
    const Uint64 working = Uint64(out.full_w) * Uint64(out.full_h) * ANIMATION_BYTES_PER_PIXEL + size + WORKING_SLACK;
    Uint64 bytes = 0;
    for (out.shift = planned_shift(request.plan, out.full_w, out.full_h);; out.shift++) {
        out.w = held_side(Uint64(out.full_w), out.shift);
        out.h = held_side(Uint64(out.full_h), out.shift);
        out.pitch = int(rgb565_pitch(out.w));
        bytes = rows_bytes(out.h, out.pitch);
        if (out.pitch <= PITCH_MAX && bytes + working <= request.budget)
            break;
        if (out.shift >= MAX_SHIFT) {
            out.too_big = true;
            out.need = bytes + working;
            return false;
        }
    }
    if (bytes > request.room) {
        out.need = bytes + working;
        return false;
    }
    Uint8 *file = read_whole(fp, size);
    WebPData data = {file, size_t(size)};
    WebPAnimDecoderOptions options;
    WebPAnimDecoder *dec = nullptr;
    if (file && WebPAnimDecoderOptionsInit(&options)) {
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        dec = WebPAnimDecoderNew(&data, &options);
    }
    WebPAnimInfo info;
    Played p{0, false};
    if (dec && WebPAnimDecoderGetInfo(dec, &info) && int(info.canvas_width) == out.full_w &&
        int(info.canvas_height) == out.full_h) {
        request.announce(size_t(bytes));
        p = play_through(dec, request, out);
    }
    WebPAnimDecoderDelete(dec);
    free(file);
    if (p.frames > 1) {
        request.animation->frames = Uint16(p.frames);
        request.animation->plays = info.loop_count;
    }
    out.cut_short = p.cut;
    return p.frames > 0;
}

}  // namespace

bool starts_as_webp(FILE *fp)
{
    Uint8 h[12];
    size_t n = fread(h, 1, sizeof h, fp);
    rewind(fp);
    return n == sizeof h && !memcmp(h, "RIFF", 4) && !memcmp(h + 8, "WEBP", 4);
}

bool decode_webp(FILE *fp, const JpegRequest &request, JpegOut &out)
{
    out = JpegOut{};
    if (fseek(fp, 0, SEEK_END))
        return false;
    long size = ftell(fp);
    WebPBitstreamFeatures f;
    Stream s{0, Uint64(size > 0 ? size : 0), 0, 0, 0, 0};
    if (!features_of(fp, s, f))
        return false;
    s.w = out.full_w = f.width;
    s.h = out.full_h = f.height;
    if (request.animation)
        *request.animation = Animation{};
    if (f.has_animation && request.animation && request.all_frames && decode_animation(fp, s.bytes, request, out))
        return true;
    if (f.has_animation && request.animation)
        request.animation->more = 1;
    if (out.need)
        return false;
    if (f.has_animation) {
        WebPBitstreamFeatures frame;
        if (!first_frame(fp, f.width, f.height, s) || !features_of(fp, s, frame) || frame.width != s.w ||
            frame.height != s.h || frame.has_animation)
            return false;
        f = frame;
    }
    const bool alpha = f.has_alpha;
    const Uint64 working = working_bytes(f, s);
    Uint64 bytes = 0;
    for (out.shift = planned_shift(request.plan, out.full_w, out.full_h);; out.shift++) {
        out.w = held_side(Uint64(out.full_w), out.shift);
        out.h = held_side(Uint64(out.full_h), out.shift);
        Uint64 pitch = rgb565_pitch(out.w);
        bytes = alpha ? rows_bytes(out.h, out.w * 4) : rows_bytes(out.h, int(pitch));
        if (pitch <= PITCH_MAX && out.h <= 0xFFFF && bytes + working <= request.budget)
            break;
        if (out.shift >= MAX_SHIFT) {
            out.too_big = true;
            out.need = bytes + working;
            return false;
        }
    }
    out.pitch = int(rgb565_pitch(out.w));
    if (bytes > request.room) {
        out.need = bytes + working;
        return false;
    }
    request.announce(size_t(bytes));
    Uint8 *pixels = static_cast<Uint8 *>(request.pixels);
    const bool whole = s.w == out.full_w && s.h == out.full_h;
    Canvas c = canvas_at(pixels, out, s, alpha);
    Decode d = decode_rows(fp, s, c, out, whole ? request.rows_written : nullptr);  // a frame's margins come last
    if (alpha && d.rows && !d.alpha) {
        // Alpha that says nothing: the colours as they are.
        c.alpha = false;
        d = decode_rows(fp, s, c, out, nullptr);
    }
    if (!d.rows)
        return false;
    out.cut_short = !d.complete;
    for (int y = c.y + d.rows; y < c.y + c.fh; y++)
        fill(c, y, c.x, c.fw, GREY_565);
    if (!whole)
        blacken_around(c);
    if ((!whole || out.cut_short) && request.rows_written)
        request.rows_written(out, out.h);
    return true;
}
