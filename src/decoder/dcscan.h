// Progressive JPEGs at 1/8 (and 1/4) without the whole picture's coefficients. At that
// scale libjpeg's IDCT of a block reads its DC term alone, but for a
// component it scales up by its IDCT instead of upsampling (the chroma of
// 4:2:0, by a 2x2 IDCT) it reads AC terms too. So the file's scans are read here: DC
// scans decoded, one value kept a block, AC scans decoded only for the
// components whose scaled IDCT needs them and skipped as bytes for the rest.
// libjpeg is then fed a one-scan sequential stream made on the fly from
// those values, with the same frame, quantisation and colour space, which it
// decodes through the same IDCT, upsampling and colour conversion: the
// pixels are those of its own decode of the file at 1/8 without block
// smoothing, bit for bit, with no coefficient buffer and no Huffman decode
// of the skipped scans. (libjpeg smooths only where terms its IDCT reads
// are missing, a file cut short or of DC scans alone; at 1/8 a pixel is
// then its block's mean, as stored.) Damaged files read as libjpeg reads
// them.
// At 1/4 (4:2:0 and grey files) the blocks keep their first AC terms
// alone, and the luma's scans past them are skipped: each block's 2x2 pixels, near the library's own
// 1/4 (not bit for bit), at a little more than the cost of 1/8.
// Child side: reads the file it is given and nothing else. Its state lives
// in libjpeg's permanent pool, so jpeg_destroy_decompress frees it.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// Scans a file may have: each costs a walk over every block, and a file of
// thousands, nearly empty, would take all the time a decode has. More is
// damage, as libjpeg-turbo's own tools have it.
constexpr int JPEG_MAX_SCANS = 500;

// What the small path holds for the file whose header c has read, its output
// size worked out at 1/8 or 1/4; 0 when the path does not apply (a file of one
// scan, arithmetic-coded or 12-bit, or more components than a scan holds;
// at 1/4, sampled other than 4:2:0 or grey).
size_t dcscan_bytes(const jpeg_decompress_struct &c);

// Reads the JPEG in fp from start and sets c to read the made stream
// instead, with the same colour space, output format and scale, ready for
// jpeg_start_decompress. False on a file this reading cannot follow; a file
// cut short gives what it holds, as libjpeg's own decode does.
bool dcscan_take_over(jpeg_decompress_struct &c, FILE *fp, off_t start);

// After a take-over: whether the file ended before its end marker, and in
// at_top whether that was before any scan held its first row of blocks.
bool dcscan_cut_short(const jpeg_decompress_struct &c, bool *at_top);
