/*
 * Makes PNG files for the tests and decodes one for comparison. One writer builds the bytes in
 * memory, chunk by chunk, with its own checksums and no libpng, so the header values go in
 * unchecked. The other pulls rows from a callback and sends them through libpng to a file, and the
 * two-grey writer goes through it.
 */
#include "support/pngs.h"

#include <setjmp.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <png.h>

#include "scale/normalise.h"
#include "scale/rgb565.h"
#include "scale/scale.h"

namespace {

// Most significant byte first, as PNG wants: 0x12345678 becomes 12 34 56 78.
void put_be32(std::vector<unsigned char> &out, Uint32 v)
{
    for (int k = 24; k >= 0; k -= 8)
        out.push_back((unsigned char)(v >> k));
}

// A PNG chunk: length, type, data and the CRC-32 of type and data.
void put_chunk(std::vector<unsigned char> &out, const char *type, const std::vector<unsigned char> &data)
{
    put_be32(out, Uint32(data.size()));
    const size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Uint32 crc = 0xFFFFFFFF;
    for (size_t i = from; i < out.size(); i++) {
        crc ^= out[i];
        for (int k = 0; k < 8; k++)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    put_be32(out, ~crc);
}

}  // namespace

std::vector<unsigned char> png_file(Uint32 w, Uint32 h, int depth, int colour,
                                    const std::vector<PngChunk> &chunks,
                                    const std::vector<unsigned char> &rows)
{
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {(unsigned char)depth, (unsigned char)colour, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    for (const PngChunk &c : chunks)
        put_chunk(out, c.type, c.data);
    std::vector<unsigned char> z = {0x78, 0x01};
    // A stored block holds at most 65535 bytes, so 65536 bytes make blocks of 65535 and 1. The at
    // == 0 test gives empty rows one final block, which the stream needs to end.
    for (size_t at = 0; at < rows.size() || at == 0; at += 0xFFFF) {
        const size_t n = std::min<size_t>(0xFFFF, rows.size() - at);
        const bool last = at + n == rows.size();
        // The last-block flag, then the length and its complement, low byte first unlike PNG's own
        // numbers.
        z.insert(z.end(), {(unsigned char)last, (unsigned char)n, (unsigned char)(n >> 8), (unsigned char)~n, (unsigned char)(~n >> 8)});
        z.insert(z.end(), rows.begin() + at, rows.begin() + at + n);
    }
    Uint32 a = 1, b = 0;  // Adler-32
    for (unsigned char v : rows)
        a = (a + v) % 65521, b = (b + a) % 65521;
    put_be32(z, b << 16 | a);
    put_chunk(out, "IDAT", z);
    put_chunk(out, "IEND", {});
    return out;
}

SDL_Surface *shown_by_sdl_image(const char *path)
{
    SDL_Surface *s = IMG_Load(path);
    if (!s)
        return nullptr;
    // scalers is indexed by the surface's bytes per pixel, so the surface is made canonical first.
    normalise_picture(s);
    SDL_Surface *out = rgb565_surface(s->w, s->h);
    if (out) {
        SDL_Rect r = {0, 0, Uint16(s->w), Uint16(s->h)};
        scalers[s->format->BytesPerPixel](s, out, 0, 0, &r, 0x10000, 0x10000);
    }
    SDL_FreeSurface(s);
    return out;
}

void write_png_rows(const char *path, const PngLayout &layout, const std::function<const unsigned char *(Uint32)> &row)
{
    FILE *f = fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // f and info are tested first, so png_jmpbuf is not applied to a null png. A later libpng
    // error jumps back here, and the failure is reported without stopping the test.
    if (!f || !info || setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "cannot write " << path;
        png_destroy_write_struct(&png, &info);
        if (f)
            fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    if (layout.idat_bytes)
        png_set_compression_buffer_size(png, layout.idat_bytes);
    png_set_IHDR(png, info, layout.w, layout.h, 8, layout.colour,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (layout.colour == PNG_COLOR_TYPE_PALETTE) {
        // The last channel wraps at 256: entry 40 is {40, 215, 24}.
        for (int i = 0; i < 256; i++)
            palette[size_t(i)] = {Uint8(i), Uint8(255 - i), Uint8(i * 7)};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    png_set_filter(png, 0, layout.filter);
    png_write_info(png, info);
    // Seven for Adam7, otherwise one. Each pass is handed all the full rows and libpng picks its
    // pixels, so row(y) must give the same bytes each time.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++)
        for (Uint32 y = 0; y < layout.h; y++)
            png_write_row(png, row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

void write_two_grey_png(const char *path, Uint32 w, Uint32 h, Uint32 split, Uint8 top, Uint8 bottom, bool interlaced)
{
    // One byte a pixel, so two rows of w bytes serve the whole picture, whatever h is.
    std::vector<unsigned char> a(w, top), b(w, bottom);
    write_png_rows(path, {w, h, PNG_COLOR_TYPE_GRAY, interlaced, PNG_FILTER_NONE, 0},
                   [&](Uint32 y) { return y < split ? a.data() : b.data(); });
}
