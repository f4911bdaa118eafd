// Every colour type, bit depth and interlace libpng reads. libpng expands
// grey below 8 bits, unpacks palette indices and cuts 16 bits to 8; the
// palette, the alpha and the averaging are done here.
#include "decoder/png.h"

#include <setjmp.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "decoder/region.h"
#include "scale/rgb565.h"

namespace {

// Held at 1/2^shift: a box's sums fit 32 bits up to 1/4096.
constexpr int MAX_SHIFT = HELD_SHIFT_MAX;
static_assert(MAX_SHIFT <= 12, "a box's sums fit 32 bits");
constexpr size_t WORKING_SLACK = size_t(1) << 20;  // libpng's and zlib's own
constexpr Uint8 GREY = 128;                        // what a cut picture shows below its rows, as a cut JPEG

struct Pixel {
    Uint8 r, g, b;
};

// One decode's state, the child's own: kept out of registers, as libpng
// leaves by longjmp.
struct Png {
    png_structp png;
    png_infop info;
    int w, h, shift, hw, hh;  // own and held sizes
    int bx, by;               // a band's place in the picture (held at its own size)
    int channels;             // after libpng: 1 grey or index, 2 grey+alpha, 3 RGB, 4 RGBA
    bool palette, interlaced;
    Uint8 colours[256][4];    // a palette's, with its alpha
    bool has_alpha;           // the rows may say anything but opaque
    bool seen_alpha;          // some pixel so far was not wholly transparent
    Uint8 *pixels;
    size_t pitch;
    Uint8 *row;               // one row as libpng gives it
    Pixel *line;              // that row as colours
    Uint32 *sums;             // per held pixel of a held row (interlaced: of all), R G B
    int rows_read;            // of the picture (interlaced: of the pass under way)
    int pass;                 // interlaced: the pass under way
    int held_rows;            // held rows written and told
    bool ending;              // every row is in: only what follows may fail
};

Png st;

void png_fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

Uint16 pack_565(unsigned r, unsigned g, unsigned b)
{
    return Uint16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// The colour over black as the viewer's scalers lay it: c * a / 255, cut.
Uint8 over_black(unsigned c, unsigned a)
{
    unsigned f = a * 257 + (a == 255);
    return Uint8((c * f) >> 16);
}

// A palette's alpha counts only where it is more than one colour made
// wholly transparent: a single one is shown as its colour.
void read_palette(Png &p)
{
    png_colorp colours = nullptr;
    int n = 0;
    png_get_PLTE(p.png, p.info, &colours, &n);
    for (int i = 0; i < 256; i++) {
        png_color c = i < n ? colours[i] : png_color{0, 0, 0};
        p.colours[i][0] = c.red, p.colours[i][1] = c.green, p.colours[i][2] = c.blue, p.colours[i][3] = 255;
    }
    png_bytep trans = nullptr;
    int num_trans = 0;
    if (!png_get_valid(p.png, p.info, PNG_INFO_tRNS) || !png_get_tRNS(p.png, p.info, &trans, &num_trans, nullptr))
        return;
    int i = 0, key = -1;
    for (; i < num_trans; i++)
        if (trans[i] == 0 && key < 0)
            key = i;
        else if (trans[i] != 255)
            break;
    if (i == num_trans)
        return;
    p.has_alpha = true;
    for (i = 0; i < num_trans && i < 256; i++)
        p.colours[i][3] = trans[i];
}

Uint8 alpha_at(const Png &p, const Uint8 *px)
{
    return p.palette ? p.colours[*px][3] : px[p.channels - 1];
}

bool row_has_alpha(const Png &p, int n)
{
    for (int x = 0; x < n; x++)
        if (alpha_at(p, p.row + size_t(x) * p.channels))
            return true;
    return false;
}

// A row of n pixels as colours; over black once any alpha is seen, opaque
// while all of it so far is 0.
void to_colours(const Png &p, int n)
{
    const bool over = p.has_alpha && p.seen_alpha;
    const Uint8 *px = p.row;
    for (int x = 0; x < n; x++, px += p.channels) {
        const Uint8 *c = p.palette ? p.colours[*px] : px;
        unsigned r, g, b, a;
        if (p.palette)
            r = c[0], g = c[1], b = c[2], a = c[3];
        else if (p.channels <= 2)
            r = g = b = c[0], a = p.channels == 2 ? c[1] : 255;
        else
            r = c[0], g = c[1], b = c[2], a = p.channels == 4 ? c[3] : 255;
        p.line[x] = over ? Pixel{over_black(r, a), over_black(g, a), over_black(b, a)} : Pixel{Uint8(r), Uint8(g), Uint8(b)};
    }
}

Uint16 *held_row(const Png &p, int y)
{
    return reinterpret_cast<Uint16 *>(p.pixels + size_t(y) * p.pitch);
}

// A held pixel from its box's sums over count pixels, rounded.
Uint16 mean_565(const Uint32 *s, Uint32 count)
{
    return pack_565((s[0] + count / 2) / count, (s[1] + count / 2) / count, (s[2] + count / 2) / count);
}

int box_side(int own, int at, int shift)
{
    int rest = own - (at << shift);
    return rest < (1 << shift) ? rest : 1 << shift;
}

void add(Uint32 *s, Pixel c)
{
    s[0] += c.r, s[1] += c.g, s[2] += c.b;
}

// The held row y from its sums, which start again.
void flush_row(Png &p, int y)
{
    Uint16 *out = held_row(p, y);
    Uint32 rows = Uint32(box_side(p.h, y, p.shift));
    for (int x = 0; x < p.hw; x++)
        out[x] = mean_565(p.sums + size_t(x) * 3, Uint32(box_side(p.w, x, p.shift)) * rows);
    memset(p.sums, 0, size_t(p.hw) * 3 * sizeof(Uint32));
}

// Where the picture's pixel (x, y) is held at its own size; none outside
// the band.
Uint16 *held_at(const Png &p, int x, int y)
{
    x -= p.bx, y -= p.by;
    return x >= 0 && y >= 0 && x < p.hw && y < p.hh ? held_row(p, y) + x : nullptr;
}

// Adam7: where pixel i of row j of a pass lies.
int pass_x(int pass, int i) { return int(PNG_COL_FROM_PASS_COL(png_uint_32(i), pass)); }
int pass_y(int pass, int j) { return int(PNG_ROW_FROM_PASS_ROW(png_uint_32(j), pass)); }
int pass_w(const Png &p, int pass) { return int(PNG_PASS_COLS(png_uint_32(p.w), pass)); }
int pass_h(const Png &p, int pass) { return int(PNG_PASS_ROWS(png_uint_32(p.h), pass)); }

// Each pixel of the passes from (pass, row) on, or of those before it.
template <class F>
void each_pixel(const Png &p, bool before, F f)
{
    for (int pass = 0; pass < 7; pass++) {
        if (pass_w(p, pass) == 0)
            continue;
        int from = before ? 0 : pass < p.pass ? pass_h(p, pass) : pass == p.pass ? p.rows_read : 0;
        int to = !before ? pass_h(p, pass) : pass < p.pass ? pass_h(p, pass) : pass == p.pass ? p.rows_read : 0;
        for (int j = from; j < to; j++)
            for (int i = 0; i < pass_w(p, pass); i++)
                f(pass_x(pass, i), pass_y(pass, j));
    }
}

// The first pixel not wholly transparent: all before it were, and over
// black they are black.
void alpha_seen(Png &p)
{
    p.seen_alpha = true;
    if (!p.interlaced) {
        for (int y = 0; y < p.held_rows; y++)
            memset(held_row(p, y), 0, size_t(p.hw) * 2);
        if (p.sums)
            memset(p.sums, 0, size_t(p.hw) * 3 * sizeof(Uint32));
    } else if (p.sums) {
        memset(p.sums, 0, size_t(p.hw) * p.hh * 3 * sizeof(Uint32));
    } else {
        each_pixel(p, true, [&](int x, int y) {
            if (Uint16 *o = held_at(p, x, y))
                *o = 0;
        });
    }
}

void tell_rows(const Png &p, const JpegRequest &r, const JpegOut &out)
{
    if (r.rows_written && (!p.has_alpha || p.seen_alpha))
        r.rows_written(out, p.held_rows);
}

// A row of a picture that is not interlaced, into its held row.
void take_row(Png &p, const JpegRequest &r, const JpegOut &out)
{
    int y = p.rows_read;
    if (!p.shift) {
        if (y >= p.by && y < p.by + p.hh) {
            Uint16 *o = held_row(p, y - p.by);
            const Pixel *in = p.line + p.bx;
            for (int x = 0; x < p.hw; x++)
                o[x] = pack_565(in[x].r, in[x].g, in[x].b);
        }
    } else {
        for (int x = 0; x < p.w; x++)
            add(p.sums + size_t(x >> p.shift) * 3, p.line[x]);
    }
    p.rows_read++;
    if (p.shift && (p.rows_read % (1 << p.shift) == 0 || p.rows_read == p.h))
        flush_row(p, y >> p.shift);
    int held = p.rows_read == p.h ? p.hh : (p.rows_read >> p.shift) - p.by;  // whole boxes only
    held = held < p.hh ? held : p.hh;
    if (held > p.held_rows) {
        p.held_rows = held;
        tell_rows(p, r, out);
    }
}

// A row of pass pass of an interlaced picture, into the held picture.
void take_pass_row(Png &p)
{
    int n = pass_w(p, p.pass), y = pass_y(p.pass, p.rows_read);
    for (int i = 0; i < n; i++) {
        int x = pass_x(p.pass, i);
        if (!p.shift) {
            if (Uint16 *o = held_at(p, x, y))
                *o = pack_565(p.line[i].r, p.line[i].g, p.line[i].b);
        } else
            add(p.sums + (size_t(y >> p.shift) * p.hw + size_t(x >> p.shift)) * 3, p.line[i]);
    }
    p.rows_read++;
}

void read_one(Png &p, int n)
{
    png_read_row(p.png, p.row, nullptr);
    if (p.has_alpha && !p.seen_alpha && row_has_alpha(p, n))
        alpha_seen(p);
    if (p.interlaced || p.shift || (p.rows_read >= p.by && p.rows_read < p.by + p.hh))
        to_colours(p, n);  // not for a row outside the band
}

// A band's rows are all in, and what follows cannot change them: the
// alpha, if any, is seen.
bool band_done(const Png &p)
{
    return (p.bx || p.by || p.hw < p.w || p.hh < p.h) && !p.shift && p.rows_read >= p.by + p.hh &&
           (!p.has_alpha || p.seen_alpha);
}

void read_rows(Png &p, const JpegRequest &r, const JpegOut &out)
{
    if (!p.interlaced) {
        while (p.rows_read < p.h && !band_done(p)) {
            read_one(p, p.w);
            take_row(p, r, out);
        }
        return;
    }
    for (p.pass = 0; p.pass < 7; p.pass++) {
        p.rows_read = 0;
        if (pass_w(p, p.pass) == 0)
            continue;  // libpng skips a pass without pixels
        while (p.rows_read < pass_h(p, p.pass)) {
            read_one(p, pass_w(p, p.pass));
            take_pass_row(p);
        }
    }
}

// The rows a cut file never gave are grey.
void fill_grey(Png &p)
{
    const Pixel grey = {GREY, GREY, GREY};
    const Uint16 g565 = pack_565(GREY, GREY, GREY);
    if (p.interlaced && !p.shift) {
        each_pixel(p, false, [&](int x, int y) {
            if (Uint16 *o = held_at(p, x, y))
                *o = g565;
        });
        return;
    }
    if (p.interlaced) {
        each_pixel(p, false, [&](int x, int y) { add(p.sums + (size_t(y >> p.shift) * p.hw + size_t(x >> p.shift)) * 3, grey); });
        return;
    }
    if (p.shift && p.rows_read % (1 << p.shift)) {
        int y = p.rows_read >> p.shift, rows = box_side(p.h, y, p.shift) - p.rows_read % (1 << p.shift);
        for (int x = 0; x < p.w; x++)
            for (int k = 0; k < rows; k++)
                add(p.sums + size_t(x >> p.shift) * 3, grey);
        flush_row(p, y);
        p.held_rows = y + 1;
    }
    for (int y = p.held_rows; y < p.hh; y++)
        for (int x = 0; x < p.hw; x++)
            held_row(p, y)[x] = g565;
}

// Interlaced and reduced: the held picture from its sums at the end.
void flush_all(Png &p)
{
    for (int y = 0; y < p.hh; y++) {
        Uint32 rows = Uint32(box_side(p.h, y, p.shift));
        for (int x = 0; x < p.hw; x++)
            held_row(p, y)[x] = mean_565(p.sums + (size_t(y) * p.hw + x) * 3, Uint32(box_side(p.w, x, p.shift)) * rows);
    }
}

// The colours as the viewer has always had them: no gamma, no tRNS made
// alpha, 16 bits cut to their high byte, grey and indices a byte each.
void set_transforms(Png &p)
{
    int type = png_get_color_type(p.png, p.info), depth = png_get_bit_depth(p.png, p.info);
    p.palette = type == PNG_COLOR_TYPE_PALETTE;
    p.interlaced = png_get_interlace_type(p.png, p.info) != PNG_INTERLACE_NONE;
    p.has_alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
    if (depth == 16)
        png_set_strip_16(p.png);
    if (depth < 8)
        png_set_packing(p.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(p.png);
    if (p.palette)
        read_palette(p);
    png_read_update_info(p.png, p.info);
    p.channels = png_get_channels(p.png, p.info);
}

// The bytes the decode takes beside the held picture: libpng's rows (a
// row and the one before at up to 8 bytes a pixel), ours and the sums.
Uint64 working_bytes(const Png &p, int shift)
{
    Uint64 hw = (Uint64(p.w) + (1u << shift) - 1) >> shift, hh = (Uint64(p.h) + (1u << shift) - 1) >> shift;
    Uint64 rows = Uint64(p.w) * (8 * 2 + 4 + sizeof(Pixel));
    Uint64 sums = shift ? hw * (p.interlaced ? hh : 1) * 3 * sizeof(Uint32) : 0;
    return rows + sums + WORKING_SLACK;
}

size_t as_size(Uint64 bytes)
{
    return bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes);
}

// The scale as a JPEG's is chosen; false with out.need (and too_big) set
// when none fits.
bool choose_shift(Png &p, const JpegRequest &r, JpegOut &out, Uint64 *bytes)
{
    if (const BandRect *b = r.band) {
        if (b->w == 0 || b->h == 0 || b->x + b->w > p.w || b->y + b->h > p.h)
            return false;
        out.shift = 0;
        out.w = b->w;
        out.h = b->h;
        *bytes = rows_bytes(out.h, int(rgb565_pitch(out.w)));
        Uint64 working = working_bytes(p, 0);
        out.need = *bytes <= r.room && *bytes + working <= r.budget ? 0 : as_size(*bytes + working);
        out.too_big = *bytes + working > r.budget;
        return !out.need;
    }
    for (out.shift = planned_shift(r.plan, p.w, p.h, MAX_SHIFT);; out.shift++) {
        out.w = (p.w + (1 << out.shift) - 1) >> out.shift;
        out.h = (p.h + (1 << out.shift) - 1) >> out.shift;
        *bytes = rows_bytes(out.h, int(rgb565_pitch(out.w)));
        Uint64 working = working_bytes(p, out.shift);
        if (*bytes + working <= r.budget && rgb565_pitch(out.w) <= size_t(PITCH_MAX)) {
            if (*bytes <= r.room)
                return true;
            out.need = as_size(*bytes + working);
            return false;
        }
        if (out.shift >= MAX_SHIFT) {
            out.too_big = true;
            out.need = as_size(*bytes + working);
            return false;
        }
    }
}

void end(Png &p)
{
    png_destroy_read_struct(&p.png, &p.info, nullptr);
    free(p.row);
    free(p.line);
    free(p.sums);
    p.row = nullptr;
    p.line = nullptr;
    p.sums = nullptr;
}

}  // namespace

bool starts_as_png(FILE *fp)
{
    unsigned char sig[8];
    size_t n = fread(sig, 1, sizeof sig, fp);
    rewind(fp);
    return n == sizeof sig && !png_sig_cmp(sig, 0, sizeof sig);
}

bool decode_png(FILE *fp, const JpegRequest &request, JpegOut &out)
{
    out = JpegOut{};
    Png &p = st;
    p = Png{};
    p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (p.png)
        p.info = png_create_info_struct(p.png);
    if (!p.info) {
        end(p);
        out.too_big = true;
        return false;
    }
    if (setjmp(png_jmpbuf(p.png))) {
        // Every row in and only the end missing, the picture is whole.
        if (st.ending) {
            bool whole = feof(fp) && !ferror(fp);
            end(st);
            return whole;
        }
        // The file ended after rows were in: they show, the rest grey.
        bool cut = st.pixels && feof(fp) && !ferror(fp) && (st.pass > 0 || st.rows_read > 0);
        if (cut) {
            fill_grey(st);
            if (st.interlaced && st.shift)
                flush_all(st);
            st.held_rows = st.hh;
            st.seen_alpha = true;
            tell_rows(st, request, out);
            out.cut_short = true;
        }
        end(st);
        return cut;
    }
    png_init_io(p.png, fp);
    png_read_info(p.png, p.info);
    p.w = int(png_get_image_width(p.png, p.info));
    p.h = int(png_get_image_height(p.png, p.info));
    out.full_w = p.w;
    out.full_h = p.h;
    if (p.w > 0xFFFF || p.h > 0xFFFF) {  // beyond what the viewer's sizes hold
        out.too_big = true;
        out.need = as_size(rows_bytes(p.h, int(rgb565_pitch(p.w))));
        end(p);
        return false;
    }
    set_transforms(p);
    Uint64 bytes = 0;
    if (!choose_shift(p, request, out, &bytes)) {
        end(p);
        return false;
    }
    out.pitch = int(rgb565_pitch(out.w));
    p.shift = out.shift, p.hw = out.w, p.hh = out.h;
    if (request.band)
        p.bx = request.band->x, p.by = request.band->y;
    p.pitch = size_t(out.pitch);
    p.row = static_cast<Uint8 *>(malloc(png_get_rowbytes(p.png, p.info) + 8));
    p.line = static_cast<Pixel *>(malloc(size_t(p.w) * sizeof(Pixel)));
    if (p.shift)
        p.sums = static_cast<Uint32 *>(calloc(size_t(p.hw) * (p.interlaced ? size_t(p.hh) : 1) * 3, sizeof(Uint32)));
    if (!p.row || !p.line || (p.shift && !p.sums)) {
        end(p);
        out.too_big = true;
        out.need = as_size(bytes + working_bytes(p, p.shift));
        return false;
    }
    request.announce(size_t(bytes));
    p.pixels = static_cast<Uint8 *>(request.pixels);
    madvise(p.pixels, size_t(bytes), MADV_POPULATE_WRITE);  // one call instead of a fault a page; may be unknown
    read_rows(p, request, out);
    if (p.interlaced && p.shift)
        flush_all(p);
    // Told now: an interlaced picture, and one whose alpha was 0 throughout.
    bool held_back = p.interlaced || (p.has_alpha && !p.seen_alpha);
    p.held_rows = p.hh;
    p.seen_alpha = true;
    if (held_back)
        tell_rows(p, request, out);
    p.ending = true;
    if (!band_done(p))
        png_read_end(p.png, nullptr);
    end(p);
    return true;
}
