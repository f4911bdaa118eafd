/*
 * Builds a GIF in memory by driving giflib's encoder: gif_file opens it on a vector, and append
 * grows that vector with what giflib writes. The order of calls is the order in the file: screen
 * and global palette, loop extension, then for each frame its graphic control, image descriptor
 * and pixel rows.
 */
#include "support/gifs.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

namespace {

int append(GifFileType *g, const GifByteType *bytes, int n)
{
    auto *out = static_cast<std::vector<unsigned char> *>(g->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// giflib's palettes come in powers of two.
ColorMapObject *map_of(const std::vector<GifRgb> &palette)
{
    // Five colours give n = 8, with the last three black; a single colour still gives 2.
    int n = 2;
    while (n < int(palette.size()))
        n *= 2;
    std::vector<GifColorType> colours(size_t(n), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); i++)
        colours[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
    return GifMakeMapObject(n, colours.data());
}

void put_loops(GifFileType *g, int loops)
{
    GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The count goes low byte first after a fixed 1: 300 loops give 1, 44, 1.
    GifByteType count[] = {1, GifByteType(loops & 0xFF), GifByteType(loops >> 8)};
    EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(g, sizeof netscape, netscape);
    EGifPutExtensionBlock(g, sizeof count, count);
    EGifPutExtensionTrailer(g);
}

void put_frame(GifFileType *g, const TestFrame &f)
{
    if (f.control) {
        GraphicsControlBlock c{f.disposal, false, f.delay_cs, f.transparent};
        GifByteType bytes[4];
        EGifGCBToExtension(&c, bytes);
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, bytes);
    }
    ColorMapObject *local = f.palette.empty() ? nullptr : map_of(f.palette);
    EGifPutImageDesc(g, f.x, f.y, f.w, f.h, f.interlaced, local);
    // giflib has made its own copy of the palette by now, and takes null here when the frame has
    // none.
    GifFreeMapObject(local);
    std::vector<int> rows;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    // giflib leaves the order of interlaced rows to the caller: a height of 10 gives 0, 8, then 4,
    // then 2, 6, then 1, 3, 5, 7, 9.
    for (int pass = 0; pass < (f.interlaced ? 4 : 1); pass++)
        for (int y = f.interlaced ? start[pass] : 0; y < f.h; y += f.interlaced ? step[pass] : 1)
            rows.push_back(y);
    for (int y : rows) {
        std::vector<GifPixelType> line(f.indices.begin() + y * f.w, f.indices.begin() + (y + 1) * f.w);
        EGifPutLine(g, line.data(), f.w);
    }
}

}  // namespace

std::vector<unsigned char> gif_file(int w, int h, const std::vector<GifRgb> &palette,
                                    const std::vector<TestFrame> &frames, int loops)
{
    std::vector<unsigned char> out;
    int error = 0;
    GifFileType *g = EGifOpen(&out, append, &error);
    if (!g) {
        ADD_FAILURE() << "giflib cannot write: " << error;
        return out;
    }
    // Must come before the screen descriptor, as the header with the version is written there.
    EGifSetGifVersion(g, true);
    ColorMapObject *global = map_of(palette);
    EGifPutScreenDesc(g, w, h, 8, 0, global);
    GifFreeMapObject(global);
    if (loops >= 0)
        put_loops(g, loops);
    for (const TestFrame &f : frames)
        put_frame(g, f);
    EGifCloseFile(g, &error);
    return out;
}

TestFrame flat_frame(int x, int y, int w, int h, Uint8 index)
{
    TestFrame f;
    f.x = x, f.y = y, f.w = w, f.h = h;
    f.indices.assign(size_t(w) * size_t(h), index);
    return f;
}

Uint16 rgb565_of(GifRgb c)
{
    // The low bits are dropped: 255, 128, 0 becomes 31, 32, 0, which packs to 0xFC00.
    return Uint16((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
}
