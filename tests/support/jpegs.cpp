/*
 * Writes JPEGs through libjpeg's compressor from a TestJpeg and a pixel callback, reads them back
 * row by row through its decompressor, and assembles EXIF segments by hand. Both directions use
 * libjpeg's standard error handler, which ends the process on a fatal error, so a false return
 * speaks only of opening or closing the file.
 */
#include "support/jpegs.h"

#include <SDL.h>

#include <vector>

namespace {

void put_orientation(jpeg_compress_struct &c, int orientation)
{
    // A little-endian TIFF after the Exif mark: one directory at offset 8 with one entry, tag
    // 0x0112 of type SHORT, and no next directory.
    const JOCTET app1[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01,
                           3, 0, 1, 0, 0, 0, JOCTET(orientation), 0, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, app1, sizeof app1);
}

void set_up(jpeg_compress_struct &c, const TestJpeg &s)
{
    c.image_width = JDIMENSION(s.w);
    c.image_height = JDIMENSION(s.h);
    c.input_components = s.in == JCS_GRAYSCALE ? 1 : s.in == JCS_CMYK ? 4 : 3;
    c.in_color_space = s.in;
    // The defaults follow from the input colour space, so that is set first. They and
    // jpeg_set_colorspace also set the sampling and the Adobe marker, so the test's own choices
    // must come after both.
    jpeg_set_defaults(&c);
    if (s.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&c, s.stored);
    if (s.adobe >= 0)
        c.write_Adobe_marker = s.adobe ? TRUE : FALSE;
    if (s.quality)
        jpeg_set_quality(&c, s.quality, TRUE);
    if (s.y_h) {
        c.comp_info[0].h_samp_factor = s.y_h;
        c.comp_info[0].v_samp_factor = s.y_v;
        if (c.jpeg_color_space == JCS_YCCK) {  // K is sampled as the luma
            c.comp_info[3].h_samp_factor = s.y_h;
            c.comp_info[3].v_samp_factor = s.y_v;
        }
    }
    // Rows above 0 win over restart_mcus: libjpeg then works out the interval from them itself.
    c.restart_in_rows = s.restart_rows;
    c.restart_interval = JDIMENSION(s.restart_mcus);
    if (s.progressive)
        jpeg_simple_progression(&c);
    // Replaces the script jpeg_simple_progression made. Only the pointer is kept, so the array
    // must last until the compression ends.
    if (s.script) {
        c.scan_info = s.script;
        c.num_scans = s.scans;
    }
}

}  // namespace

bool write_test_jpeg(const std::string &path, const TestJpeg &jpeg, const JpegPixel &pixel)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    set_up(c, jpeg);
    jpeg_start_compress(&c, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first row.
    if (jpeg.orientation != 1)
        put_orientation(c, jpeg.orientation);
    int n = c.input_components;
    std::vector<JSAMPLE> row(size_t(jpeg.w) * n);
    for (int y = 0; y < jpeg.h; y++) {
        for (int x = 0; x < jpeg.w; x++)
            pixel(x, y, &row[size_t(x) * n]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(f) == 0;
}

bool read_test_jpeg(const std::string &path, const JpegOutput &output, unsigned denom, const JpegRow &row)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    // Set after the header, which puts libjpeg's default here, and before the start, which fixes
    // the output size used for samples.
    c.out_color_space = output(c.jpeg_color_space);
    c.scale_num = 1;
    c.scale_denom = denom;
    jpeg_start_decompress(&c);
    std::vector<JSAMPLE> samples(size_t(c.output_width) * c.out_color_components);
    while (c.output_scanline < c.output_height) {
        int y = int(c.output_scanline);
        JSAMPROW r = samples.data();
        jpeg_read_scanlines(&c, &r, 1);
        row(c, y, samples.data());
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    fclose(f);
    return true;
}

std::vector<unsigned char> exif_app1(int orientation, const std::vector<unsigned char> &thumb, ExifPointer p)
{
    auto u16 = [](std::vector<unsigned char> &b, unsigned v) {
        b.push_back(Uint8(v));
        b.push_back(Uint8(v >> 8));
    };
    auto u32 = [&](std::vector<unsigned char> &b, size_t v) { u16(b, unsigned(v & 0xFFFF)); u16(b, unsigned(v >> 16)); };
    std::vector<unsigned char> t = {'I', 'I', 42, 0};
    u32(t, 8);
    u16(t, 1);  // IFD0: the orientation
    auto entry = [&](unsigned tag, unsigned type, size_t value) {
        u16(t, tag);
        u16(t, type);
        u32(t, 1);
        u32(t, value);  // a SHORT in its first two bytes
    };
    entry(0x0112, 3, size_t(orientation));
    // IFD0 ends at 8 + 2 + 12 + 4 = 26, where IFD1 begins; 0 says that there is none.
    u32(t, thumb.empty() ? 0 : 26);
    if (!thumb.empty()) {
        u16(t, 2);  // IFD1: where the thumbnail is, and its length
        // IFD1 takes 2 + 2 * 12 + 4 = 30 bytes, so the thumbnail lies at 26 + 30 = 56. p can make
        // either value differ from the truth: ten bytes with a length_more of 5 are given as 15.
        entry(0x0201, 4, size_t(56 + p.at_more));
        entry(0x0202, 4, size_t(long(thumb.size()) + p.length_more));
        u32(t, 0);
        t.insert(t.end(), thumb.begin(), thumb.end());
    }
    size_t length = t.size() + 8;  // with itself and "Exif\0\0"
    // The length has two bytes, high one first unlike the TIFF part, so thumb may have at most
    // 65471 bytes.
    std::vector<unsigned char> seg = {0xFF, 0xE1, Uint8(length >> 8), Uint8(length), 'E', 'x', 'i', 'f', 0, 0};
    for (Uint8 b : t)
        seg.push_back(b);
    return seg;
}

// jpeg must hold at least the two bytes of its start marker, which are read unchecked.
std::vector<unsigned char> with_app1(const std::vector<unsigned char> &jpeg, const std::vector<unsigned char> &app1)
{
    std::vector<unsigned char> b = {jpeg[0], jpeg[1]};
    for (Uint8 x : app1)
        b.push_back(x);
    for (size_t i = 2; i < jpeg.size(); i++)
        b.push_back(jpeg[i]);
    return b;
}
