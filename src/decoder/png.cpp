// Every colour type, bit depth and interlace libpng reads. libpng expands
// grey below 8 bits, unpacks palette indices and cuts 16 bits to 8; the
// palette, the alpha and the averaging are done here. The rows of an 8-bit
// picture that is not interlaced, nearly every photo, are inflated and
// unfiltered here too: libpng unfilters a byte at a time through a general
// loop, and zlib would sum an Adler-32 over bytes the chunks' CRCs already
// cover.
#include "decoder/png.h"

#include <setjmp.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <md5.h>
#include <png.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/plan.h"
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

constexpr size_t IDAT_INPUT = 32768;  // read from the file at a time
constexpr size_t IDAT_BATCH = 65536;  // rows inflated at a time, in bytes: zlib's inner loop stops short of each end

// The image data as read here: the chunks, each CRC checked, and the zlib
// stream across them.
struct Idat {
    z_stream z;
    bool open;         // z is initialised
    Uint32 left;       // bytes of the chunk under way not read yet
    Uint32 crc;        // of the chunk under way so far
    size_t bytes;      // of a row, its filter byte not counted
    int bpp;           // bytes a pixel, as the filters count them
    Uint8 *rows;       // each a filter byte, then the row: the last of the batch before, then the batch
    int batch;         // rows inflated at a time
    int next, filled;  // of the batch under way, the next row to give and those inflated
    int left_rows;     // not inflated yet
    Uint8 in[IDAT_INPUT];
};

// One decode's state, the child's own: kept out of registers, as libpng
// leaves by longjmp.
struct Png {
    png_structp png;
    png_infop info;
    int w, h, shift, hw, hh;  // own and held sizes
    int bx, by;               // a band's place in the picture (held at its own size)
    bool band;                // only the band is held: its rows by libpng, cropped
    int channels;             // after libpng: 1 grey or index, 2 grey+alpha, 3 RGB, 4 RGBA
    int depth;                // the file's bits a channel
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
    FILE *fp;
    bool own_rows;            // the rows read by idat, not libpng
    const Uint8 *px;          // the row under way, as libpng would give it
    Idat idat;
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
        if (alpha_at(p, p.px + size_t(x) * p.channels))
            return true;
    return false;
}

// A row of n pixels as colours; over black once any alpha is seen, opaque
// while all of it so far is 0.
void to_colours(const Png &p, int n)
{
    const bool over = p.has_alpha && p.seen_alpha;
    const Uint8 *px = p.px;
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

// A held pixel from its box's sums over count pixels, rounded. A whole
// box's count is a power of two, and a shift is far cheaper than a
// division on a core that has none.
Uint16 mean_565(const Uint32 *s, Uint32 count)
{
    Uint32 half = count / 2;
    if ((count & (count - 1)) == 0) {
        int k = __builtin_ctz(count);
        return pack_565((s[0] + half) >> k, (s[1] + half) >> k, (s[2] + half) >> k);
    }
    return pack_565((s[0] + half) / count, (s[1] + half) / count, (s[2] + half) / count);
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

// The colour of a pixel of CH channels (grey, grey and alpha, RGB, RGBA),
// over black where OVER, as to_colours gives it.
template <int CH, bool OVER>
[[gnu::always_inline]] inline void colour_of(const Uint8 *px, unsigned &r, unsigned &g, unsigned &b)
{
    r = px[0], g = CH >= 3 ? px[1] : r, b = CH >= 3 ? px[2] : r;
    if (OVER) {
        unsigned a = px[CH - 1];
        r = over_black(r, a), g = CH >= 3 ? over_black(g, a) : r, b = CH >= 3 ? over_black(b, a) : r;
    }
}

// A row added into the sums of its boxes: to_colours and take_row in one,
// a box's sums kept in registers along it.
template <int CH, bool OVER>
void sum_row(Png &p)
{
    const Uint8 *px = p.px;
    Uint32 *s = p.sums;
    const int box = 1 << p.shift;
    for (int x = 0; x < p.w; x += box, s += 3) {
        int n = p.w - x < box ? p.w - x : box;
        Uint32 r = 0, g = 0, b = 0;
        for (int i = 0; i < n; i++, px += CH) {
            unsigned c0, c1, c2;
            colour_of<CH, OVER>(px, c0, c1, c2);
            r += c0, g += c1, b += c2;
        }
        s[0] += r, s[1] += g, s[2] += b;
    }
}

// A row held whole, packed as it is read.
template <int CH, bool OVER>
void pack_row(Png &p)
{
    const Uint8 *px = p.px;
    Uint16 *o = held_row(p, p.rows_read);
    for (int x = 0; x < p.w; x++, px += CH) {
        unsigned r, g, b;
        colour_of<CH, OVER>(px, r, g, b);
        o[x] = pack_565(r, g, b);
    }
}

// By channels, and whether alpha is laid over black (grey and RGB have
// none): a row held reduced, and one held whole.
using RowTaker = void (*)(Png &);
constexpr RowTaker ROW_TAKERS[2][4][2] = {
    {{sum_row<1, false>, sum_row<1, false>},
     {sum_row<2, false>, sum_row<2, true>},
     {sum_row<3, false>, sum_row<3, false>},
     {sum_row<4, false>, sum_row<4, true>}},
    {{pack_row<1, false>, pack_row<1, false>},
     {pack_row<2, false>, pack_row<2, true>},
     {pack_row<3, false>, pack_row<3, false>},
     {pack_row<4, false>, pack_row<4, true>}}};

// Whether the row's colours go straight into the held picture or its
// sums, not by p.line.
bool direct(const Png &p)
{
    return !p.palette && !p.interlaced && !p.band;
}

// A row of a picture that is not interlaced, into its held row.
void take_row(Png &p, const JpegRequest &r, const JpegOut &out)
{
    int y = p.rows_read;
    if (direct(p)) {
        ROW_TAKERS[!p.shift][p.channels - 1][p.has_alpha && p.seen_alpha](p);
    } else if (!p.shift) {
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

Uint32 be32(const Uint8 *b)
{
    return Uint32(b[0]) << 24 | Uint32(b[1]) << 16 | Uint32(b[2]) << 8 | b[3];
}

// As libpng fails, by its longjmp: a file that ends is told by feof.
void read_exactly(Png &p, Uint8 *to, size_t n)
{
    if (fread(to, 1, n, p.fp) != n)
        png_error(p.png, "Read Error");
}

// The CRC after a chunk read whole; false where the file ends first.
bool end_chunk(Png &p)
{
    Uint8 b[4];
    if (fread(b, 1, 4, p.fp) != 4)
        return false;
    if (be32(b) != p.idat.crc)
        png_error(p.png, "CRC error");
    return true;
}

// The next chunk's header, which must be more image data; false where the
// file ends first.
bool next_chunk(Png &p)
{
    Uint8 b[8];
    if (fread(b, 1, 8, p.fp) != 8)
        return false;
    Uint32 n = be32(b);
    if (memcmp(b + 4, "IDAT", 4) != 0 || n > 0x7FFFFFFFu)
        png_error(p.png, "Not enough image data");
    p.idat.left = n;
    p.idat.crc = Uint32(crc32(0, b + 4, 4));
    return true;
}

// More of the zlib stream, from this chunk or the next; false where the
// file ends first (a chunk cut short gives what it holds).
bool refill(Png &p)
{
    Idat &d = p.idat;
    while (!d.left)
        if (!end_chunk(p) || !next_chunk(p))
            return false;
    size_t got = fread(d.in, 1, d.left < IDAT_INPUT ? d.left : IDAT_INPUT, p.fp);
    d.crc = Uint32(crc32(d.crc, d.in, uInt(got)));
    d.left -= Uint32(got);
    d.z.next_in = d.in;
    d.z.avail_in = uInt(got);
    return got > 0;
}

// Paeth's predictor: of left, up and up-left, the one nearest left + up -
// up-left, left first and up second where they tie.
inline int paeth(int a, int b, int c)
{
    int pa = b - c, pb = a - c, pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    if (pb < pa)
        pa = pb, a = b;
    return pc < pa ? c : a;
}

// A channel at a time, its left and up-left in registers: the channels
// do not depend on each other.
template <int BPP>
void paeth_row(Uint8 *row, const Uint8 *up, size_t n)
{
    for (int k = 0; k < BPP; k++) {
        int a = row[k] = Uint8(row[k] + up[k]), c = up[k];
        size_t i = BPP + k;
        for (; i + BPP < n; i += 2 * BPP) {
            int b = up[i], b2 = up[i + BPP];
            a = row[i] = Uint8(row[i] + paeth(a, b, c));
            a = row[i + BPP] = Uint8(row[i + BPP] + paeth(a, b2, b));
            c = b2;
        }
        if (i < n)
            row[i] = Uint8(row[i] + paeth(a, up[i], c));
    }
}

#if defined(__SSE2__)
// Here a pixel at a time, its channels in the lanes of one register: the
// same choices, without a branch. Each pixel is read and written as 4
// bytes, a 3-byte one's fourth lane adding nothing to the byte after it
// (the next pixel's, or the row's slack).
template <int BPP>
void paeth_row_sse2(Uint8 *row, const Uint8 *up, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = BPP == 3 ? _mm_set_epi32(0, 0, 0, 0x00FFFFFF) : _mm_set1_epi32(-1);
    auto load = [&](const Uint8 *at) {
        Uint32 v;
        memcpy(&v, at, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero);
    };
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < n; i += BPP) {
        __m128i b = load(up + i);
        __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
        __m128i pc = abs16(_mm_add_epi16(pa, pb));
        pa = abs16(pa), pb = abs16(pb);
        __m128i take_b = _mm_cmplt_epi16(pb, pa);
        __m128i pred = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, a));
        __m128i take_c = _mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb));
        pred = _mm_or_si128(_mm_and_si128(take_c, c), _mm_andnot_si128(take_c, pred));
        Uint32 x;
        memcpy(&x, row + i, 4);
        __m128i out = _mm_add_epi8(_mm_cvtsi32_si128(int(x)), _mm_and_si128(_mm_packus_epi16(pred, zero), lanes));
        x = Uint32(_mm_cvtsi128_si32(out));
        memcpy(row + i, &x, 4);
        a = _mm_unpacklo_epi8(out, zero);
        c = b;
    }
}
#endif

// One row of n bytes undone from its filter, against the row above, BPP
// bytes a pixel.
template <int BPP>
void unfilter_as(Png &p, Uint8 *row, const Uint8 *up, size_t n, unsigned type)
{
    switch (type) {
    case 0:
        return;
    case 1:
        for (size_t i = BPP; i < n; i++)
            row[i] = Uint8(row[i] + row[i - BPP]);
        return;
    case 2:
        for (size_t i = 0; i < n; i++)
            row[i] = Uint8(row[i] + up[i]);
        return;
    case 3:
        for (size_t i = 0; i < BPP && i < n; i++)
            row[i] = Uint8(row[i] + (up[i] >> 1));
        for (size_t i = BPP; i < n; i++)
            row[i] = Uint8(row[i] + ((row[i - BPP] + up[i]) >> 1));
        return;
    case 4:
#if defined(__SSE2__)
        if (BPP >= 3)
            return paeth_row_sse2<BPP>(row, up, n);
#endif
        paeth_row<BPP>(row, up, n);
        return;
    default:
        png_error(p.png, "bad adaptive filter value");
    }
}

constexpr void (*UNFILTER[4])(Png &, Uint8 *, const Uint8 *, size_t, unsigned) = {
    unfilter_as<1>, unfilter_as<2>, unfilter_as<3>, unfilter_as<4>};

// The next batch of rows, the last of this one kept above it. A file that
// ends gives the rows it holds whole, and fails at the next batch.
void inflate_batch(Png &p)
{
    Idat &d = p.idat;
    const size_t stride = d.bytes + 1;
    memcpy(d.rows, d.rows + size_t(d.filled) * stride, stride);
    int n = d.left_rows < d.batch ? d.left_rows : d.batch;
    d.z.next_out = d.rows + stride;
    d.z.avail_out = uInt(size_t(n) * stride);
    while (d.z.avail_out) {
        if (!d.z.avail_in && !refill(p))
            break;
        int r = inflate(&d.z, Z_NO_FLUSH);
        if (r == Z_STREAM_END ? d.z.avail_out != 0 : r != Z_OK)
            png_error(p.png, "Not enough image data");
    }
    d.filled = int((size_t(n) * stride - d.z.avail_out) / stride);
    d.next = 0;
    d.left_rows -= d.filled;
    if (!d.filled)
        png_error(p.png, "Read Error");
}

// The next row, inflated and unfiltered here.
void own_row(Png &p)
{
    Idat &d = p.idat;
    if (d.next == d.filled)
        inflate_batch(p);
    const size_t stride = d.bytes + 1;
    Uint8 *row = d.rows + size_t(++d.next) * stride;
    UNFILTER[d.bpp - 1](p, row + 1, row + 1 - stride, d.bytes, row[0]);
    p.px = row + 1;
}

// The bytes own_rows_start takes for the rows of a picture whose rows are
// bytes long.
size_t own_rows_bytes(size_t bytes)
{
    size_t batch = IDAT_BATCH / (bytes + 1);
    return ((batch ? batch : 1) + 1) * (bytes + 1);
}

// libpng stops where the image data begins, its first chunk's header
// read: read here again. rows: own_rows_bytes of them. Where the file
// cannot go back, libpng reads the rows.
void own_rows_start(Png &p, Uint8 *rows)
{
    Idat &d = p.idat;
    if (fseeko(p.fp, -8, SEEK_CUR) != 0)
        return;
    p.own_rows = true;
    d.bytes = size_t(p.w) * p.channels;
    d.bpp = p.channels;
    d.rows = rows;
    d.batch = int(own_rows_bytes(d.bytes) / (d.bytes + 1)) - 1;
    d.left_rows = p.h;
    memset(rows, 0, d.bytes + 1);  // above the first row: zeros
    if (!next_chunk(p))
        png_error(p.png, "Read Error");
    if (inflateInit(&d.z) != Z_OK)
        png_error(p.png, "zlib");
    d.open = true;
    inflateValidate(&d.z, 0);  // the CRCs check the same bytes
}

// After the last row, the rest of its chunk, for the CRC; what follows it
// holds nothing to show.
void own_rows_end(Png &p)
{
    Idat &d = p.idat;
    while (d.left) {
        size_t n = d.left < IDAT_INPUT ? d.left : IDAT_INPUT;
        read_exactly(p, d.in, n);
        d.crc = Uint32(crc32(d.crc, d.in, uInt(n)));
        d.left -= Uint32(n);
    }
    if (!end_chunk(p))
        png_error(p.png, "Read Error");
}

// The next row, from libpng or read here.
void read_one(Png &p, int n)
{
    if (p.own_rows) {
        own_row(p);
    } else {
        png_read_row(p.png, p.row, nullptr);
        p.px = p.row;
    }
    if (p.has_alpha && !p.seen_alpha && row_has_alpha(p, n))
        alpha_seen(p);
    if (!direct(p) && (p.interlaced || p.shift || (p.rows_read >= p.by && p.rows_read < p.by + p.hh)))
        to_colours(p, n);  // not for a row outside the band
}

// A band's rows are all in, and what follows cannot change them: the
// alpha, if any, is seen.
bool band_done(const Png &p)
{
    return p.band && p.rows_read >= p.by + p.hh && (!p.has_alpha || p.seen_alpha);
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
    p.depth = depth;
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
    if (p.idat.open)
        inflateEnd(&p.idat.z);
    p.idat.open = false;
    png_destroy_read_struct(&p.png, &p.info, nullptr);
    free(p.row);
    free(p.line);
    free(p.sums);
    p.row = nullptr;
    p.line = nullptr;
    p.sums = nullptr;
}

// A whole number of the decimal digits v is made of, and no more than most.
bool decimal(const char *v, Uint64 most, Uint64 *n)
{
    Uint64 x = 0;
    if (!*v)
        return false;
    for (; *v; v++) {
        if (*v < '0' || *v > '9' || x > (most - Uint64(*v - '0')) / 10)
            return false;
        x = x * 10 + Uint64(*v - '0');
    }
    *n = x;
    return true;
}

// A cached thumbnail's tags, by the names the thumbnail standard gives them.
void read_tags(const Png &p, ThumbTags &t)
{
    png_textp text = nullptr;
    int n = 0;
    png_get_text(p.png, p.info, &text, &n);
    for (int i = 0; i < n; i++) {
        const char *key = text[i].key, *v = text[i].text ? text[i].text : "";
        Uint64 x = 0;
        if (!strcmp(key, "Thumb::URI")) {
            MD5_CTX m;
            MD5Init(&m);
            MD5Update(&m, reinterpret_cast<const uint8_t *>(v), strlen(v));
            MD5Final(t.uri_md5, &m);
            t.has_uri = 1;
        } else if (!strcmp(key, "Thumb::MTime") && decimal(v, UINT64_MAX, &x)) {
            t.mtime = x;
            t.has_mtime = 1;
        } else if (!strcmp(key, "Thumb::Image::Width") && decimal(v, 0xFFFF, &x)) {
            t.own_w = Uint16(x);
        } else if (!strcmp(key, "Thumb::Image::Height") && decimal(v, 0xFFFF, &x)) {
            t.own_h = Uint16(x);
        }
    }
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
    if (request.thumbnail)
        read_tags(p, out.tags);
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
        p.bx = request.band->x, p.by = request.band->y, p.band = true;
    p.pitch = size_t(out.pitch);
    const bool own = !p.interlaced && p.depth == 8 && !p.band;
    const size_t row_bytes = png_get_rowbytes(p.png, p.info);
    p.row = static_cast<Uint8 *>(malloc((own ? own_rows_bytes(row_bytes) : row_bytes) + 8));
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
    p.fp = fp;
    if (own)
        own_rows_start(p, p.row);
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
    if (p.own_rows)
        own_rows_end(p);
    else if (!band_done(p))
        png_read_end(p.png, nullptr);
    end(p);
    return true;
}
