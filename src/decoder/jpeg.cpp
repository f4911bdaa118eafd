// Baseline, progressive, greyscale, YCbCr, CMYK and YCCK JPEGs; 12-bit and
// arithmetic-coded ones as far as the library reads them.
#include "decoder/jpeg.h"

#include <setjmp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "decoder/dcscan.h"
#include "decoder/exif.h"
#include "decoder/plan.h"
#include "decoder/region.h"
#include "scale/rgb565.h"

namespace {

constexpr int BLOCK_ROWS = 16;            // scanlines read at a time
// Whether the library's own 5-6-5 output is the fast way here (the build
// says: with NEON it is SIMD, elsewhere RGB is and we pack).
constexpr bool LIBRARY_PACKS_565 = GLINTBOX_LIBJPEG_565;
constexpr int MAX_SHIFT = 3;              // libjpeg scales down to 1/8
static_assert(MAX_SHIFT <= HELD_SHIFT_MAX, "the viewer takes what libjpeg gives");
// Pixels held per pixel shown, each way, at the least: 3/2.
constexpr Uint32 HELD_PER_SHOWN_NUM = 3, HELD_PER_SHOWN_DEN = 2;
// Blocks per pixel shown, each way, below which a fit from 1/8 is visibly
// off on fine grain: what a pixel shown takes of the blocks across its
// edges is their mean, not what lies inside it.
constexpr Uint32 BLOCKS_PER_SHOWN = 3;
// Bytes a block from which a file holds grain enough for that to show,
// and costs enough to read that a finer output adds under a fifth to it
// (a smooth 24 MP photo at quality 85 has 10, a grainy one at 95 about 35).
constexpr Uint64 GRAIN_BYTES_PER_BLOCK = 30;
constexpr size_t WORKING_SLACK = size_t(1) << 20;   // the library's own tables and buffers
// A thumbnail is a small picture: one that would take more is none.
constexpr size_t THUMBNAIL_WORKING_MAX = size_t(4) << 20;

struct ErrorExit {
    jpeg_error_mgr mgr;
    jmp_buf back;
    bool cut_short;   // the file ended before the picture did
    bool cut_at_top;  // and before its first row of blocks was in
};

void error_exit(j_common_ptr c)
{
    longjmp(reinterpret_cast<ErrorExit *>(c->err)->back, 1);
}

// A damaged file decodes as far as it goes, quietly, as SDL_image has it.
void no_message(j_common_ptr) {}

// The library warns once that the file has ended early, and goes on with
// zeros (grey); where it was then tells whether any row came from the file.
void note_warning(j_common_ptr c, int level)
{
    ErrorExit &e = *reinterpret_cast<ErrorExit *>(c->err);
    if (level >= 0 || c->err->msg_code != JWRN_JPEG_EOF || e.cut_short || !c->is_decompressor)
        return;
    const jpeg_decompress_struct &d = *reinterpret_cast<j_decompress_ptr>(c);
    e.cut_short = true;
    e.cut_at_top = d.input_scan_number <= 1 && d.input_iMCU_row == 0;
}

// The library's errors jump back to err.back, quietly; a decompression's
// warning that the file has ended early is noted. err starts clear.
jpeg_error_mgr *quiet_errors(ErrorExit &err)
{
    err.cut_short = err.cut_at_top = false;
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = error_exit;
    err.mgr.output_message = no_message;
    err.mgr.emit_message = note_warning;
    return &err.mgr;
}

// Called once a row of blocks as the library reads the file: a file of
// more scans than a picture needs is given up as damaged.
void count_scans(j_common_ptr c)
{
    if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > JPEG_MAX_SCANS)
        error_exit(c);
}

void limit_scans(jpeg_decompress_struct &c, jpeg_progress_mgr &progress)
{
    progress.progress_monitor = count_scans;
    c.progress = &progress;
}

bool cut_at_top(const jpeg_decompress_struct &c)
{
    return reinterpret_cast<const ErrorExit *>(c.err)->cut_at_top;
}

// Maps the pages a band is about to be written to in one call rather than a
// fault a page; the viewer is allocating them meanwhile. Read faults map
// the pages around that already exist as well (sixteen at a time), and
// shared memory is mapped writable whatever the fault. Kernels without the
// call just fault.
void populate(Uint8 *from, size_t bytes)
{
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t start = uintptr_t(from) / page * page;
    madvise(reinterpret_cast<void *>(start), uintptr_t(from) + bytes - start, MADV_POPULATE_READ);
}

// The coefficients a progressive or multi-scan file keeps for the whole
// picture, at full size whatever the output scale (8.6 GB for 65500 x
// 65500: counted in 64 bits).
Uint64 coefficient_bytes(const jpeg_decompress_struct &c)
{
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&c)))
        return 0;
    Uint64 bytes = 0;
    for (int i = 0; i < c.num_components; i++) {
        const jpeg_component_info &comp = c.comp_info[i];
        Uint64 wb = (Uint64(c.image_width) * comp.h_samp_factor + 8 * c.max_h_samp_factor - 1) / (8 * c.max_h_samp_factor);
        Uint64 hb = (Uint64(c.image_height) * comp.v_samp_factor + 8 * c.max_v_samp_factor - 1) / (8 * c.max_v_samp_factor);
        bytes += (wb + comp.h_samp_factor) * (hb + comp.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// held: what the small path of a progressive file at 1/8 keeps instead of
// the coefficients, 0 when libjpeg reads the file itself.
Uint64 working_bytes(const jpeg_decompress_struct &c, int out_w, size_t held)
{
    // Per component a band of rows for upsampling and colour conversion.
    Uint64 rows = Uint64(out_w) * 4 * (BLOCK_ROWS + 4 * DCTSIZE) * 2;
    return (held ? held : coefficient_bytes(c)) + rows + WORKING_SLACK;
}

// What a decode takes, told as a size: the largest where it is more.
size_t as_size(Uint64 bytes)
{
    return bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes);
}

// The first APP1 segment, the EXIF block if any: the orientation and the
// thumbnail are read from it alone.
const jpeg_marker_struct *exif_block(const jpeg_decompress_struct &c)
{
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            return m;
    return nullptr;
}

int orientation_of(const jpeg_decompress_struct &c, int otherwise)
{
    const jpeg_marker_struct *m = exif_block(c);
    return m ? exif_orientation(m->data, m->data_length, otherwise) : otherwise;
}

Uint16 pack_565(unsigned r, unsigned g, unsigned b)
{
    return Uint16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Adobe's CMYK is stored inverted; without its marker, as printed.
void cmyk_to_565(const JSAMPLE *in, Uint16 *out, int w, bool inverted)
{
    for (int x = 0; x < w; x++, in += 4) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = pack_565((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
    }
}

// Where decoded rows go: the picture as held, pitch bytes a row, each row
// placed upright by the orientation.
struct Placement {
    Uint8 *pixels;
    size_t pitch;
    int orientation;
};

// A band of n rows of the decode c, from row first, each placed where the
// orientation puts it: along a row or a column of the upright picture,
// forwards or backwards.
void place_rows(const Uint16 *rows, int first, int n, const jpeg_decompress_struct &c, const Placement &to)
{
    int w = int(c.output_width), h = int(c.output_height);
    Uint8 *pixels = to.pixels;
    ptrdiff_t pitch = ptrdiff_t(to.pitch);
    for (int r = 0; r < n; r++) {
        const Uint16 *row = rows + size_t(r) * w;
        int y = first + r;
        Point p0 = orient_point(to.orientation, w, h, 0, y), p1 = orient_point(to.orientation, w, h, 1, y);
        ptrdiff_t at = ptrdiff_t(p0.y) * pitch + p0.x * 2;
        ptrdiff_t step = ptrdiff_t(p1.y - p0.y) * pitch + (p1.x - p0.x) * 2;
        for (int x = 0; x < w; x++, at += step)
            memcpy(pixels + at, &row[x], 2);
    }
}

// The library's RGB, cut to 5-6-5 as SDL_DisplayFormat did.
[[gnu::always_inline]] inline void pack_rgbx(const JSAMPLE *in, Uint16 *out, int w)
{
    // A pixel a word (R in the low byte on this little-endian device): two
    // masks and three shifts, where bytes would take three loads more.
    for (int x = 0; x < w; x++, in += 4) {
        Uint32 p;
        memcpy(&p, in, 4);
        out[x] = Uint16((p & 0xF8) << 8 | (p & 0xFC00) >> 5 | (p & 0xF80000) >> 19);
    }
}

#if defined(__x86_64__)
// AVX2 packs in half the time of the SSE2 that every x86-64 has. Chosen at
// the call, not by an ifunc: a resolver runs before the sanitizers are up.
[[gnu::target("avx2")]] void pack_rgbx_avx2(const JSAMPLE *in, Uint16 *out, int w)
{
    pack_rgbx(in, out, w);
}
#endif

void rgbx_to_565(const JSAMPLE *in, Uint16 *out, int w)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return pack_rgbx_avx2(in, out, w);
#endif
    pack_rgbx(in, out, w);
}

// Tells the caller how many rows from the top are written, upright
// pictures only (a turned one is written all over from the start).
struct Report {
    const JpegOut &out;
    void (*written)(const JpegOut &out, int rows);
    void rows(int n) const
    {
        if (written)
            written(out, n);
    }
};

// Upright YCbCr and grey pictures the library writes as 5-6-5 straight into
// place, where it does that in SIMD.
bool read_direct(jpeg_decompress_struct &c, const Placement &to, const Report &report)
{
    Uint8 *pixels = to.pixels;
    size_t pitch = to.pitch;
    int h = int(c.output_height);
    JSAMPROW rows[BLOCK_ROWS];
    while (c.output_scanline < c.output_height) {
        int first = int(c.output_scanline);
        int n = h - first < BLOCK_ROWS ? h - first : BLOCK_ROWS;
        for (int i = 0; i < n; i++)
            rows[i] = pixels + size_t(first + i) * pitch;
        populate(rows[0], size_t(n) * pitch);
        JDIMENSION got = jpeg_read_scanlines(&c, rows, JDIMENSION(n));
        if (got == 0 || cut_at_top(c))
            return false;
        report.rows(first + int(got));
    }
    return true;
}

// Memory for this picture's decode from the library's own pool: it goes
// with the decode, also when the library gives up on the file and jumps
// out. Out of memory, the library gives up the same way.
void *decode_memory(jpeg_decompress_struct &c, size_t bytes)
{
    return (*c.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, bytes);
}

// The rest a band at a time, 4 bytes a pixel, packed to 5-6-5 here:
// straight into place when upright, else through a band of its own.
bool read_all(jpeg_decompress_struct &c, bool cmyk, const Placement &to, const Report &report)
{
    if (c.out_color_space == JCS_RGB565)
        return read_direct(c, to, report);
    Uint8 *pixels = to.pixels;
    size_t pitch = to.pitch;
    int w = int(c.output_width), h = int(c.output_height);
    bool upright = to.orientation == 1;
    JSAMPLE *band = static_cast<JSAMPLE *>(decode_memory(c, size_t(w) * 4 * BLOCK_ROWS));
    Uint16 *band565 = upright ? nullptr : static_cast<Uint16 *>(decode_memory(c, size_t(w) * 2 * BLOCK_ROWS));
    bool done = true;
    JSAMPROW rows[BLOCK_ROWS];
    while (done && c.output_scanline < c.output_height) {
        int first = int(c.output_scanline);
        int n = h - first < BLOCK_ROWS ? h - first : BLOCK_ROWS;
        for (int i = 0; i < n; i++)
            rows[i] = band + size_t(i) * w * 4;
        int got = int(jpeg_read_scanlines(&c, rows, JDIMENSION(n)));
        done = got > 0 && !cut_at_top(c);
        if (upright && done)
            populate(pixels + size_t(first) * pitch, size_t(got) * pitch);
        for (int i = 0; i < got; i++) {
            Uint16 *out = upright ? reinterpret_cast<Uint16 *>(pixels + size_t(first + i) * pitch) : band565 + size_t(i) * w;
            if (cmyk)
                cmyk_to_565(rows[i], out, w, c.saw_Adobe_marker);
            else
                rgbx_to_565(rows[i], out, w);
        }
        if (!upright && got > 0)
            place_rows(band565, first, got, c, to);
        else if (got > 0)
            report.rows(first + got);
    }
    return done;
}

// The library's output at 1/2^shift: out's size as held (upright, so a
// turned picture's sides swapped), and the bytes it takes in 5-6-5.
Uint64 scale_output(jpeg_decompress_struct &c, int shift, bool turned, JpegOut &out)
{
    c.scale_num = 1;
    c.scale_denom = 1u << shift;
    jpeg_calc_output_dimensions(&c);
    out.w = int(turned ? c.output_height : c.output_width);
    out.h = int(turned ? c.output_width : c.output_height);
    return rows_bytes(out.h, int(rgb565_pitch(out.w)));
}

// The library's output for a picture shown by that orientation: 5-6-5
// straight from it where that is the fast way, else 4 bytes a pixel to be
// packed. Whether the picture is CMYK (or YCCK).
bool choose_output(jpeg_decompress_struct &c, int orientation)
{
    bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : orientation == 1 && LIBRARY_PACKS_565 ? JCS_RGB565 : JCS_EXT_RGBX;
    c.dither_mode = JDITHER_NONE;  // 5-6-5 is dithered unless told otherwise
    return cmyk;
}

// Decodes the thumbnail's n bytes at data upright into the look's room, at
// the largest scale that fits it; false on a broken or oversized one.
bool decode_thumbnail(const Uint8 *data, size_t n, int orientation, const JpegLook &look, JpegOut &t)
{
    t = JpegOut{};
    jpeg_decompress_struct c;
    ErrorExit err;
    c.err = quiet_errors(err);
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_progress_mgr progress;
    limit_scans(c, progress);
    jpeg_mem_src(&c, const_cast<Uint8 *>(data), static_cast<unsigned long>(n));
    jpeg_read_header(&c, TRUE);
    bool cmyk = choose_output(c, orientation);
    bool turned = orientation >= 5;
    Uint64 bytes = 0;
    for (t.shift = 0;; t.shift++) {
        if (t.shift > MAX_SHIFT) {
            jpeg_destroy_decompress(&c);
            return false;
        }
        bytes = scale_output(c, t.shift, turned, t);
        if (bytes <= look.room && working_bytes(c, int(c.output_width), 0) <= THUMBNAIL_WORKING_MAX)
            break;
    }
    t.pitch = int(rgb565_pitch(t.w));
    jpeg_start_decompress(&c);
    const Placement to = {static_cast<Uint8 *>(look.pixels), size_t(t.pitch), orientation};
    bool done = read_all(c, cmyk, to, Report{t, nullptr});
    if (done)
        jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return done && t.w > 0 && t.h > 0;
}

// The thumbnail in the picture's EXIF block, if any, told as its look.
void first_look(const jpeg_decompress_struct &c, int orientation, const JpegOut &picture, const JpegLook &look)
{
    const jpeg_marker_struct *m = exif_block(c);
    size_t at, n;
    JpegOut t;
    if (m && exif_thumbnail(m->data, m->data_length, &at, &n) && decode_thumbnail(m->data + at, n, orientation, look, t))
        look.written(picture, t);
}

// The file's bytes from start on, as far as its size tells.
Uint64 file_bytes(FILE *fp, off_t start)
{
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && st.st_size > start ? Uint64(st.st_size - start) : 0;
}

// Planned at 1/8 but shown from a few blocks a pixel, a grainy progressive
// file is read at 1/4 by the small path instead, which gives each block
// 2x2 pixels from its first AC terms; libjpeg's own 1/4 would read every
// term (in a file of one scan too: 1.4 times the instructions of 1/8).
bool finer_than_blocks(const jpeg_decompress_struct &c, const ViewPlan *plan, int own_w, int own_h, Uint64 bytes)
{
    if (!plan || !c.progressive_mode)
        return false;
    Uint64 blocks = 0;
    for (int i = 0; i < c.num_components; i++)
        blocks += Uint64(c.comp_info[i].width_in_blocks) * c.comp_info[i].height_in_blocks;
    if (bytes < blocks * GRAIN_BYTES_PER_BLOCK)
        return false;
    Uint32 w, h;
    planned_size(*plan, Uint32(own_w), Uint32(own_h), &w, &h);
    auto few = [](int own, Uint32 shown) { return Uint64((own + 7) >> 3) < Uint64(shown) * BLOCKS_PER_SHOWN; };
    return few(own_w, w) || few(own_h, h);
}

// For a thumbnail: the EXIF one, where the file has one, decoded into the
// room as the picture it stands for.
bool thumbnail_as_picture(const jpeg_decompress_struct &c, int orientation, const JpegRequest &r, JpegOut &out)
{
    const jpeg_marker_struct *m = exif_block(c);
    size_t at, n;
    JpegOut t;
    const JpegLook room = {r.pixels, r.room, nullptr};
    if (!m || !exif_thumbnail(m->data, m->data_length, &at, &n) ||
        !decode_thumbnail(m->data + at, n, orientation, room, t))
        return false;
    r.announce(size_t(rows_bytes(t.h, t.pitch)));
    t.full_w = t.w;
    t.full_h = t.h;
    t.shift = 0;
    t.tags.own_w = Uint16(out.full_w);
    t.tags.own_h = Uint16(out.full_h);
    out = t;
    return true;
}

// The stored picture's part that shows upright as the band: the band's
// corners taken back through the orientation (its inverse swaps 6 and 8).
BandRect stored_part(const BandRect &b, int orientation, int upright_w, int upright_h)
{
    int back = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    Point a = orient_point(back, upright_w, upright_h, b.x, b.y);
    Point z = orient_point(back, upright_w, upright_h, b.x + b.w - 1, b.y + b.h - 1);
    int x0 = a.x < z.x ? a.x : z.x, y0 = a.y < z.y ? a.y : z.y;
    int x1 = a.x < z.x ? z.x : a.x, y1 = a.y < z.y ? z.y : a.y;
    return BandRect{Uint16(x0), Uint16(y0), Uint16(x1 - x0 + 1), Uint16(y1 - y0 + 1)};
}

// A row of the cropped decode as 5-6-5.
void row_to_565(const jpeg_decompress_struct &c, const JSAMPLE *in, Uint16 *out, int w)
{
    if (c.out_color_space == JCS_RGB565)
        memcpy(out, in, size_t(w) * 2);
    else if (c.out_color_space == JCS_CMYK)
        cmyk_to_565(in, out, w, c.saw_Adobe_marker);
    else
        rgbx_to_565(in, out, w);
}

// What the band's decode reads: the stored part, and the columns the
// library decodes, from the edge of the row of blocks the part begins in.
// The library upsamples at the edges of a crop and after a skip as a whole
// decode does.
struct BandRead {
    BandRect part;     // of the stored picture
    int col, cols;     // the columns the library gives after cropping
    int w, h;          // the stored picture's size, which cropping hides
};

// The part's rows, cropped to its columns, each pixel placed upright in
// the band at to.
bool read_band(jpeg_decompress_struct &c, const BandRead &r, const BandRect &band, const Placement &to)
{
    const int sw = r.w, sh = r.h;
    JSAMPLE *rows = static_cast<JSAMPLE *>(decode_memory(c, size_t(r.cols) * 4 * BLOCK_ROWS));
    Uint16 *line = static_cast<Uint16 *>(decode_memory(c, size_t(r.cols) * 2));
    JSAMPROW at[BLOCK_ROWS];
    for (int i = 0; i < BLOCK_ROWS; i++)
        at[i] = rows + size_t(i) * r.cols * 4;
    if (r.part.y > 0 && int(jpeg_skip_scanlines(&c, JDIMENSION(r.part.y))) != r.part.y)
        return false;
    const int end = r.part.y + r.part.h;
    while (int(c.output_scanline) < end) {
        int first = int(c.output_scanline), n = end - first < BLOCK_ROWS ? end - first : BLOCK_ROWS;
        int got = int(jpeg_read_scanlines(&c, at, JDIMENSION(n)));
        if (got == 0 || cut_at_top(c))
            return false;
        for (int i = 0; i < got; i++) {
            int y = first + i;
            row_to_565(c, at[i], line, r.cols);
            Point p0 = orient_point(to.orientation, sw, sh, r.part.x, y);
            Point p1 = orient_point(to.orientation, sw, sh, r.part.x + 1, y);
            ptrdiff_t pos = ptrdiff_t(p0.y - band.y) * ptrdiff_t(to.pitch) + (p0.x - band.x) * 2;
            ptrdiff_t step = ptrdiff_t(p1.y - p0.y) * ptrdiff_t(to.pitch) + (p1.x - p0.x) * 2;
            const Uint16 *from = line + (r.part.x - r.col);
            for (int x = 0; x < r.part.w; x++, pos += step)
                memcpy(to.pixels + pos, &from[x], 2);
        }
    }
    return true;
}

// The band of a picture whose header is read, at its own size.
bool decode_band(jpeg_decompress_struct &c, const JpegRequest &request, int orientation, JpegOut &out)
{
    const BandRect &b = *request.band;
    bool turned = orientation >= 5;
    if (b.w == 0 || b.h == 0 || b.x + b.w > out.full_w || b.y + b.h > out.full_h)
        return false;
    scale_output(c, 0, turned, out);
    BandRead r{};
    r.w = int(c.output_width);
    r.h = int(c.output_height);
    r.part = stored_part(b, orientation, out.full_w, out.full_h);
    out.w = b.w;
    out.h = b.h;
    out.pitch = int(rgb565_pitch(b.w));
    Uint64 bytes = rows_bytes(out.h, out.pitch);
    Uint64 working = working_bytes(c, r.part.w + c.max_h_samp_factor * DCTSIZE, 0);
    if (bytes > request.room || bytes + working > request.budget) {
        out.too_big = bytes + working > request.budget;
        out.need = as_size(bytes + working);
        return false;
    }
    request.announce(size_t(bytes));
    jpeg_start_decompress(&c);  // a file of several scans is read here
    JDIMENSION xoff = r.part.x, w = r.part.w;
    jpeg_crop_scanline(&c, &xoff, &w);  // from the row of blocks' edge on
    r.col = int(xoff);
    r.cols = int(w);
    const Placement to = {static_cast<Uint8 *>(request.pixels), size_t(out.pitch), orientation};
    if (!read_band(c, r, b, to))
        return false;
    out.cut_short = reinterpret_cast<const ErrorExit *>(c.err)->cut_short;
    jpeg_abort_decompress(&c);  // the rows below are not wanted
    return true;
}

}  // namespace

void jpeg_warm_up()
{
    jpeg_compress_struct c;
    ErrorExit err;
    c.err = quiet_errors(err);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&c);
        free(out);
        return;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = c.image_height = 1;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    JSAMPLE pixel[3] = {0, 0, 0};
    JSAMPROW row = pixel;
    jpeg_write_scanlines(&c, &row, 1);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    free(out);
}

int planned_shift(const ViewPlan *plan, int own_w, int own_h, int max_shift)
{
    if (!plan || own_w <= 0 || own_h <= 0)
        return 0;
    Uint32 w, h;
    planned_size(*plan, Uint32(own_w), Uint32(own_h), &w, &h);
    int shift = 0;
    // Held at 1/2^s, a side is its own size divided and rounded up. Held
    // barely larger than shown, the fit of blocks' averages is visibly
    // softer than the fit of the whole: half as many again keeps it close.
    auto covers = [](int own, int s, Uint32 shown) {
        return Uint64((own + (1 << s) - 1) >> s) * HELD_PER_SHOWN_DEN >= Uint64(shown) * HELD_PER_SHOWN_NUM;
    };
    while (shift < max_shift && covers(own_w, shift + 1, w) && covers(own_h, shift + 1, h))
        shift++;
    return shift;
}

bool decode_jpeg(FILE *fp, const JpegRequest &request, JpegOut &out)
{
    const size_t room = request.room, budget = request.budget;
    Uint8 *pixels = static_cast<Uint8 *>(request.pixels);
    out = JpegOut{};
    const off_t start = ftello(fp);
    jpeg_decompress_struct c;
    ErrorExit err;
    c.err = quiet_errors(err);
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_progress_mgr progress;
    limit_scans(c, progress);
    jpeg_stdio_src(&c, fp);
    jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    int orientation = orientation_of(c, request.orientation);
    bool cmyk = choose_output(c, orientation);
    bool turned = orientation >= 5;
    out.full_w = int(turned ? c.image_height : c.image_width);
    out.full_h = int(turned ? c.image_width : c.image_height);
    if (request.band) {
        bool done = decode_band(c, request, orientation, out);
        jpeg_destroy_decompress(&c);
        return done;
    }
    if (request.thumbnail && thumbnail_as_picture(c, orientation, request, out)) {
        jpeg_destroy_decompress(&c);
        return true;
    }
    Uint64 bytes = 0, working = 0;
    size_t small = 0;
    // A progressive file at 1/8 takes the small path (dcscan.h), and at
    // 1/4 where that is taken for 1/8.
    int planned = planned_shift(request.plan, out.full_w, out.full_h), small_from = MAX_SHIFT;
    if (planned == MAX_SHIFT && finer_than_blocks(c, request.plan, out.full_w, out.full_h, file_bytes(fp, start))) {
        scale_output(c, MAX_SHIFT - 1, turned, out);
        if (dcscan_bytes(c))
            small_from = planned = MAX_SHIFT - 1;
    }
    for (out.shift = planned;; out.shift++) {
        bytes = scale_output(c, out.shift, turned, out);
        small = out.shift >= small_from ? dcscan_bytes(c) : 0;
        working = working_bytes(c, int(c.output_width), small);
        if (bytes + working <= budget && rgb565_pitch(out.w) <= size_t(PITCH_MAX))
            break;
        if (out.shift >= MAX_SHIFT) {
            out.too_big = true;  // for this device at any scale
            out.need = as_size(bytes + working);
            jpeg_destroy_decompress(&c);
            return false;
        }
    }
    out.pitch = int(rgb565_pitch(out.w));
    if (bytes > room || bytes + working > budget) {
        out.need = as_size(bytes + working);
        jpeg_destroy_decompress(&c);
        return false;
    }
    if (out.w > 0xFFFF || out.h > 0xFFFF) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    // The look first: the word that follows it wakes the loader at once.
    if (request.look)
        first_look(c, orientation, out, *request.look);
    request.announce(size_t(bytes));  // no more than the room
    if (orientation != 1)
        populate(pixels, size_t(bytes));  // written all over from the start
    if (small && !dcscan_take_over(c, fp, start)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    if (small)
        err.cut_short = dcscan_cut_short(c, &err.cut_at_top);
    jpeg_start_decompress(&c);  // a file of several scans is read here
    const Placement to = {pixels, size_t(out.pitch), orientation};
    bool done = !err.cut_at_top && read_all(c, cmyk, to, Report{out, request.rows_written});
    // Only its end marker missing, a file has every row.
    out.cut_short = done && err.cut_short;
    if (done)
        jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return done;
}
