// The TIFF structure of a raw (IFD0, its SubIFDs, the chain after it, the
// EXIF directory's maker note where that is plainly a JPEG or a TIFF
// structure of its own) and a RAF's header: each JPEG found is a candidate,
// and the one of most pixels wins. A file may say anything: directories are
// visited once each and at most MAX_DIRS of them, and nothing is read that
// does not lie within the file.
#include "decoder/raw.h"

#include <strings.h>
#include <sys/types.h>

#include <cstring>

namespace {

constexpr const char *RAW_EXTENSIONS[] = {"dng", "nef", "cr2", "arw", "orf", "rw2", "raf", "pef"};
constexpr char RAF_MAGIC[] = "FUJIFILMCCD-RAW";
constexpr size_t RAF_MAGIC_BYTES = sizeof RAF_MAGIC - 1;
constexpr Uint64 RAF_JPEG = 84;  // its JPEG's offset and length, big-endian
// The second word of a TIFF-like header: TIFF's own, ORF's two, RW2's.
constexpr unsigned TIFF_MAGICS[] = {42, 0x4F52, 0x5352, 0x55};
constexpr int MAX_DIRS = 64;
constexpr Uint32 MAX_SUBIFDS = 16;
constexpr int MAX_SEGMENTS = 64;  // a JPEG's markers read looking for its frame
constexpr unsigned ENTRIES_AT_ONCE = 32;  // a directory may hold 65535

constexpr unsigned COMPRESSION = 0x0103, STRIPS = 0x0111, ORIENTATION = 0x0112, STRIP_BYTES = 0x0117,
                   TILES = 0x0144, TILE_BYTES = 0x0145, SUBIFDS = 0x014A, JPEG_AT = 0x0201,
                   JPEG_BYTES = 0x0202, EXIF_IFD = 0x8769, MAKER_NOTE = 0x927C, RW2_JPEG = 0x002E;
constexpr unsigned SHORT = 3, LONG = 4, IFD = 13;
constexpr unsigned JPEG_OLD = 6, JPEG_NEW = 7;  // TIFF's compressions that are JPEGs

struct Raw {
    FILE *fp;
    Uint64 size;
};

bool read_at(const Raw &r, Uint64 at, Uint8 *to, size_t n)
{
    return at <= r.size && n <= r.size - at && fseeko(r.fp, off_t(at), SEEK_SET) == 0 &&
           fread(to, 1, n, r.fp) == n;
}

unsigned be16(const Uint8 *p) { return unsigned(p[0]) << 8 | p[1]; }
Uint32 be32(const Uint8 *p) { return Uint32(be16(p)) << 16 | be16(p + 2); }

// A TIFF structure: where its offsets count from, and its byte order.
struct Tiff {
    Uint64 base;
    bool big;
    unsigned u16(const Uint8 *p) const { return big ? be16(p) : unsigned(p[1]) << 8 | p[0]; }
    Uint32 u32(const Uint8 *p) const
    {
        return big ? be32(p) : Uint32(u16(p + 2)) << 16 | u16(p);
    }
};

// A TIFF-like header at p (8 bytes): its byte order and first directory.
bool tiff_header(const Uint8 *p, Uint64 base, Tiff &t, Uint32 &first)
{
    if (p[0] != p[1] || (p[0] != 'I' && p[0] != 'M'))
        return false;
    t = Tiff{base, p[0] == 'M'};
    for (unsigned magic : TIFF_MAGICS)
        if (t.u16(p + 2) == magic) {
            first = t.u32(p + 4);
            return true;
        }
    return false;
}

struct Dir {
    Tiff t;
    Uint64 at;  // in the file
};

struct Walk {
    Raw r;
    Dir dirs[MAX_DIRS];
    int count = 0;
    bool found = false;
    RawPreview best{};
};

void add_dir(Walk &w, const Tiff &t, Uint32 at)
{
    Uint64 where = t.base + at;
    if (!at || w.count == MAX_DIRS || where >= w.r.size)
        return;
    for (int i = 0; i < w.count; i++)
        if (w.dirs[i].at == where)
            return;
    w.dirs[w.count++] = Dir{t, where};
}

// The pixels a JPEG's frame says it has: 0 where no frame is found among
// its first markers; false for one that is no JPEG a preview is (lossless,
// hierarchical) or whose frame is cut.
bool frame_pixels(const Raw &r, Uint64 at, Uint64 length, Uint64 &pixels)
{
    pixels = 0;
    Uint64 end = at + length, pos = at + 2;
    for (int i = 0; i < MAX_SEGMENTS && pos + 4 <= end; i++) {
        Uint8 m[9];
        if (!read_at(r, pos, m, 4) || m[0] != 0xFF)
            return true;
        if (m[1] == 0xFF) {  // fill
            pos++;
            continue;
        }
        unsigned kind = m[1];
        if (kind == 0xC0 || kind == 0xC1 || kind == 0xC2 || kind == 0xC9 || kind == 0xCA) {
            if (pos + 9 > end || !read_at(r, pos, m, 9))
                return false;
            pixels = Uint64(be16(m + 5)) * be16(m + 7);
            return true;
        }
        if (kind >= 0xC3 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC)
            return false;
        if (kind == 0xDA || kind == 0xD9)
            return true;
        pos += 2 + be16(m + 2);
    }
    return true;
}

// A JPEG of length bytes at at, if it lies within the file and begins as one.
void consider(Walk &w, Uint64 at, Uint64 length)
{
    Uint8 head[2];
    Uint64 pixels;
    if (length < 4 || at > w.r.size || length > w.r.size - at || !read_at(w.r, at, head, 2) ||
        head[0] != 0xFF || head[1] != 0xD8 || !frame_pixels(w.r, at, length, pixels))
        return;
    RawPreview &b = w.best;
    if (w.found && (pixels < b.pixels || (pixels == b.pixels && length <= b.length)))
        return;
    w.found = true;
    b.at = at;
    b.length = length;
    b.pixels = pixels;
}

// A maker note that is a JPEG, or a TIFF structure (after a name such as
// "Nikon\0", 10 bytes in all) whose directories are then walked too.
void maker_note(Walk &w, Uint64 at, Uint64 length)
{
    consider(w, at, length);
    Uint8 head[18];
    if (length < sizeof head || !read_at(w.r, at, head, sizeof head))
        return;
    Tiff t;
    Uint32 first;
    if (tiff_header(head, at, t, first))
        add_dir(w, t, first);
    else if (!memcmp(head, "Nikon", 6) && tiff_header(head + 10, at + 10, t, first))
        add_dir(w, t, first);
}

// One entry's count and its value or offset, as 12 bytes at e.
struct Entry {
    unsigned tag, type;
    Uint32 count, value;
};

Entry entry(const Tiff &t, const Uint8 *e)
{
    Entry x{t.u16(e), t.u16(e + 2), t.u32(e + 4), t.u32(e + 8)};
    if (x.type == SHORT && x.count == 1)
        x.value = t.u16(e + 8);
    return x;
}

void sub_dirs(Walk &w, const Tiff &t, const Entry &x)
{
    if (x.type != LONG && x.type != IFD)
        return;
    if (x.count == 1)
        return add_dir(w, t, x.value);
    for (Uint32 i = 0; i < x.count && i < MAX_SUBIFDS; i++) {
        Uint8 v[4];
        if (!read_at(w.r, t.base + x.value + Uint64(i) * 4, v, 4))
            return;
        add_dir(w, t, t.u32(v));
    }
}

// The first strip or tile alone is a JPEG: one of several is a part.
struct Pieces {
    Uint32 at = 0, bytes = 0;
    bool one = false, one_bytes = false;
    void from(const Entry &x, bool length)
    {
        (length ? one_bytes : one) = x.count == 1;
        (length ? bytes : at) = x.value;
    }
    bool whole() const { return one && one_bytes; }
};

void read_dir(Walk &w, const Dir &d, bool first, int &orientation)
{
    const Tiff &t = d.t;
    Uint8 b[12 * ENTRIES_AT_ONCE];
    if (!read_at(w.r, d.at, b, 2))
        return;
    unsigned n = t.u16(b);
    unsigned compression = 0;
    Uint32 jpeg_at = 0, jpeg_bytes = 0;
    Pieces strip, tile;
    for (unsigned i = 0; i < n; i++) {
        unsigned k = i % ENTRIES_AT_ONCE;
        unsigned more = n - i < ENTRIES_AT_ONCE ? n - i : ENTRIES_AT_ONCE;
        if (!k && !read_at(w.r, d.at + 2 + Uint64(i) * 12, b, 12 * size_t(more)))
            return;  // a directory cut short is none
        Entry x = entry(t, b + 12 * k);
        switch (x.tag) {
        case COMPRESSION: compression = x.value; break;
        case ORIENTATION: orientation = first && x.value >= 1 && x.value <= 8 ? int(x.value) : orientation; break;
        case STRIPS: strip.from(x, false); break;
        case STRIP_BYTES: strip.from(x, true); break;
        case TILES: tile.from(x, false); break;
        case TILE_BYTES: tile.from(x, true); break;
        case JPEG_AT: jpeg_at = x.value; break;
        case JPEG_BYTES: jpeg_bytes = x.value; break;
        case SUBIFDS: sub_dirs(w, t, x); break;
        case EXIF_IFD: add_dir(w, t, x.value); break;
        case MAKER_NOTE: maker_note(w, t.base + x.value, x.count); break;  // never within the entry
        case RW2_JPEG: consider(w, t.base + x.value, x.count); break;
        default: break;
        }
    }
    if (jpeg_at && jpeg_bytes)
        consider(w, t.base + jpeg_at, jpeg_bytes);
    bool jpeg = compression == JPEG_OLD || compression == JPEG_NEW;
    if (jpeg && strip.whole())
        consider(w, t.base + strip.at, strip.bytes);
    if (jpeg && tile.whole())
        consider(w, t.base + tile.at, tile.bytes);
    Uint8 next[4];
    if (read_at(w.r, d.at + 2 + Uint64(n) * 12, next, 4))
        add_dir(w, t, t.u32(next));
}

}  // namespace

bool is_camera_raw(const Uint8 *first, size_t n, const char *ext)
{
    bool named = false;
    for (const char *e : RAW_EXTENSIONS)
        named |= !strcasecmp(ext, e);
    Tiff t;
    Uint32 ifd0;
    return named && ((n >= RAF_MAGIC_BYTES && !memcmp(first, RAF_MAGIC, RAF_MAGIC_BYTES)) ||
                     (n >= 8 && tiff_header(first, 0, t, ifd0)));
}

bool find_raw_preview(FILE *fp, RawPreview &preview)
{
    Walk w;
    off_t size = fseeko(fp, 0, SEEK_END) == 0 ? ftello(fp) : -1;
    if (size < 0)
        return false;
    w.r = Raw{fp, Uint64(size)};
    Uint8 head[RAF_MAGIC_BYTES];
    if (!read_at(w.r, 0, head, sizeof head))
        return false;
    int orientation = 1;
    Tiff t;
    Uint32 ifd0;
    Uint8 raf[8];
    if (!memcmp(head, RAF_MAGIC, RAF_MAGIC_BYTES) && read_at(w.r, RAF_JPEG, raf, sizeof raf))
        consider(w, be32(raf), be32(raf + 4));
    else if (tiff_header(head, 0, t, ifd0))
        add_dir(w, t, ifd0);
    for (int i = 0; i < w.count; i++)
        read_dir(w, w.dirs[i], i == 0, orientation);
    preview = w.best;
    preview.orientation = orientation;
    return w.found;
}
