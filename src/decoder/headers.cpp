/*
 * Works out how large a decoded picture will be from its first bytes alone. The extension of the
 * path picks a reader from a table, which takes the sides and depth out of the header and passes
 * them to one shared size formula. Zero stands for no answer throughout: unknown extension, short
 * or odd header, or a side out of range.
 */
#include "decoder/headers.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t HEADER_BYTES = 64;

unsigned le16(const unsigned char *p) { return p[0] | unsigned(p[1]) << 8; }
uint32_t le32(const unsigned char *p) { return le16(p) | uint32_t(le16(p + 2)) << 16; }

// The pitch SDL gives a surface: rows padded to four bytes.
uint64_t surface_bytes(uint64_t w, uint64_t h, unsigned bytes_per_pixel)
{
    // Sides under 2^24 and at most 8192 bytes a pixel (16-bit depth field) keep the product below
    // 2^61.
    if (!w || !h || w > 0xFFFFFF || h > 0xFFFFFF)
        return 0;
    // Five pixels of 3 bytes are 15, padded to 16.
    return ((w * bytes_per_pixel + 3) & ~uint64_t(3)) * h;
}

uint64_t bmp_bytes(const unsigned char *h, size_t n)
{
    if (n < 30 || h[0] != 'B' || h[1] != 'M')
        return 0;
    // The height is signed; it is widened before negation because the lowest 32-bit value has no
    // positive counterpart.
    int32_t height = int32_t(le32(h + 22));
    unsigned bits = le16(h + 28);
    uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    return surface_bytes(le32(h + 18), rows, bits <= 8 ? 1 : (bits + 7) / 8);
}

// A TGA has no signature: a header SDL_image would refuse says nothing.
uint64_t tga_bytes(const unsigned char *h, size_t n)
{
    // strchr also matches the string's closing null, so type 0 needs its own test.
    if (n < 18 || h[1] > 1 || !strchr("\1\2\3\11\12\13", h[2]) || !h[2])
        return 0;
    unsigned bits = h[16];
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        return 0;
    return surface_bytes(le16(h + 12), le16(h + 14), bits <= 8 ? 1 : (bits + 7) / 8);
}

// "P1" to "P6", then width and height in text, with comments between.
uint64_t pnm_bytes(const unsigned char *h, size_t n)
{
    if (n < 3 || h[0] != 'P' || h[1] < '1' || h[1] > '6')
        return 0;
    uint64_t v[2] = {0, 0};
    size_t i = 2;
    for (uint64_t &value : v) {
        for (;;) {
            while (i < n && isspace(h[i]))
                i++;
            if (i < n && h[i] == '#') {
                while (i < n && h[i] != '\n')
                    i++;
                // Back to the blanks, as another comment may follow.
                continue;
            }
            break;
        }
        if (i >= n || !isdigit(h[i]))
            return 0;
        // Stopping here keeps a long number from wrapping; surface_bytes then refuses it.
        while (i < n && isdigit(h[i]) && value < 0xFFFFFFFF)
            value = value * 10 + unsigned(h[i++] - '0');
    }
    return surface_bytes(v[0], v[1], h[1] == '3' || h[1] == '6' ? 3 : 1);
}

struct Reader {
    const char *ext;
    uint64_t (*bytes)(const unsigned char *, size_t);
};
constexpr Reader readers[] = {
    {".bmp", bmp_bytes}, {".tga", tga_bytes},
    {".pnm", pnm_bytes}, {".ppm", pnm_bytes}, {".pgm", pnm_bytes}, {".pbm", pnm_bytes},
};

}  // namespace

uint64_t decoded_bytes_from_header(FILE *fp, const char *path)
{
    const char *dot = strrchr(path, '.');
    if (!dot)
        return 0;
    for (const Reader &r : readers) {
        if (strcasecmp(dot, r.ext))
            continue;
        unsigned char h[HEADER_BYTES];
        long at = ftell(fp);
        size_t n = fread(h, 1, sizeof h, fp);
        // Restores the position even after a short read; the readers check n themselves.
        fseek(fp, at, SEEK_SET);
        return r.bytes(h, n);
    }
    return 0;
}
