#include "support/pngs.h"

#include <algorithm>

namespace {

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
    for (size_t at = 0; at < rows.size() || at == 0; at += 0xFFFF) {
        const size_t n = std::min<size_t>(0xFFFF, rows.size() - at);
        const bool last = at + n == rows.size();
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
