#include "decoder/exif.h"

#include <cstring>

namespace {

// The TIFF structure of an APP1 "Exif" block, every read within it.
struct Tiff {
    const Uint8 *t;
    size_t n;
    bool big;
    unsigned u16(size_t at) const
    {
        return big ? unsigned(t[at]) << 8 | t[at + 1] : unsigned(t[at + 1]) << 8 | t[at];
    }
    size_t u32(size_t at) const
    {
        return size_t(u16(big ? at : at + 2)) << 16 | u16(big ? at + 2 : at);
    }
    // A tag's value of one SHORT or LONG.
    size_t value(size_t e) const
    {
        return u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
    }
};

// The TIFF header of APP1 data, false if it is none.
bool open_tiff(const Uint8 *d, size_t n, Tiff &t)
{
    if (n < 14 || memcmp(d, "Exif\0\0", 6))
        return false;
    t = Tiff{d + 6, n - 6, d[6] == 'M' && d[7] == 'M'};
    return (t.big || (d[6] == 'I' && d[7] == 'I')) && t.u16(2) == 42;
}

// A directory can start at ifd: past the header, its count within the data.
bool ifd_at(const Tiff &t, size_t ifd)
{
    return ifd >= 8 && ifd <= t.n - 2;
}

// The entries of the directory at ifd: how many (none if it does not lie
// whole within the data).
size_t entries(const Tiff &t, size_t ifd)
{
    if (!ifd_at(t, ifd))
        return 0;
    size_t count = t.u16(ifd);
    return ifd + 2 + 12 * count + 4 <= t.n ? count : 0;
}

// The entry of the tag in the directory at ifd, 0 if none.
size_t find_tag(const Tiff &t, size_t ifd, unsigned tag)
{
    size_t count = entries(t, ifd);
    for (size_t i = 0; i < count; i++)
        if (t.u16(ifd + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i;
    return 0;
}

}  // namespace

int exif_orientation(const Uint8 *d, size_t n, int otherwise)
{
    Tiff t;
    if (!open_tiff(d, n, t))
        return otherwise;
    size_t ifd = t.u32(4);
    if (!ifd_at(t, ifd))
        return otherwise;
    // Read as far as the data goes: a directory cut short may still hold it.
    size_t count = t.u16(ifd);
    for (size_t i = 0; i < count; i++) {
        size_t e = ifd + 2 + 12 * i;
        if (e + 12 > t.n)
            return otherwise;
        if (t.u16(e) == 0x0112 && t.u16(e + 2) == 3) {
            unsigned v = t.u16(e + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return otherwise;
}

bool exif_thumbnail(const Uint8 *d, size_t size, size_t *at, size_t *n)
{
    Tiff t;
    if (!open_tiff(d, size, t))
        return false;
    size_t ifd0 = t.u32(4);
    if (!ifd_at(t, ifd0))
        return false;
    size_t next = ifd0 + 2 + 12 * size_t(t.u16(ifd0));
    if (next > t.n - 4)
        return false;
    size_t ifd1 = t.u32(next);
    size_t start = find_tag(t, ifd1, 0x0201), length = find_tag(t, ifd1, 0x0202);
    if (!start || !length)
        return false;
    size_t from = t.value(start), bytes = t.value(length);
    if (from < 8 || from > t.n || bytes < 4 || bytes > t.n - from)
        return false;
    *at = 6 + from;
    *n = bytes;
    return true;
}

Point orient_point(int orientation, int w, int h, int x, int y)
{
    switch (orientation) {
    case 2: return {w - 1 - x, y};          // mirrored left to right
    case 3: return {w - 1 - x, h - 1 - y};  // upside down
    case 4: return {x, h - 1 - y};          // mirrored top to bottom
    case 5: return {y, x};                  // transposed
    case 6: return {h - 1 - y, x};          // turned a quarter counter-clockwise
    case 7: return {h - 1 - y, w - 1 - x};  // transversed
    case 8: return {y, w - 1 - x};          // turned a quarter clockwise
    default: return {x, y};
    }
}
