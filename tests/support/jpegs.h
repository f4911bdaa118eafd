// Test JPEGs written by libjpeg itself, so that every kind of file can be
// made exactly: colour spaces, sampling, restarts, progressive scripts,
// an EXIF orientation.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

struct TestJpeg {
    int w = 0, h = 0;
    J_COLOR_SPACE in = JCS_RGB;          // the pixels given: RGB, GRAYSCALE or CMYK
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // as stored; unknown: libjpeg's choice for in
    int quality = 0;                     // 0: libjpeg's default
    int y_h = 0, y_v = 0;                // the luma's sampling (and YCCK's K); 0: libjpeg's
    int restart_rows = 0, restart_mcus = 0;
    bool progressive = false;
    const jpeg_scan_info *script = nullptr;  // progressive scans of the test's own
    int scans = 0;
    int adobe = -1;                      // Adobe marker: -1 as libjpeg chooses, else 0 or 1
    int orientation = 1;                 // an EXIF Orientation tag unless 1
};

// The pixel at (x, y): as many samples as the picture's colour space has.
using JpegPixel = std::function<void(int x, int y, JSAMPLE *samples)>;

// Writes the JPEG; false when the file cannot be made.
bool write_test_jpeg(const std::string &path, const TestJpeg &jpeg, const JpegPixel &pixel);

// libjpeg's own decode, in this process, at 1/denom: output picks the
// output colour space from the stored one, and row gets each row as
// decoded (output_width pixels of out_color_components samples).
using JpegOutput = std::function<J_COLOR_SPACE(J_COLOR_SPACE stored)>;
using JpegRow = std::function<void(const jpeg_decompress_struct &c, int y, const JSAMPLE *row)>;
bool read_test_jpeg(const std::string &path, const JpegOutput &output, unsigned denom, const JpegRow &row);

// Where an EXIF thumbnail is said to be, against where it is.
struct ExifPointer {
    long at_more = 0;     // added to its offset
    long length_more = 0; // added to its length
};
// An APP1 with the orientation in IFD0 and, unless thumb is empty, IFD1
// pointing at thumb, which follows it.
std::vector<unsigned char> exif_app1(int orientation, const std::vector<unsigned char> &thumb, ExifPointer p = {});
// The JPEG with the APP1 right after its start of image.
std::vector<unsigned char> with_app1(const std::vector<unsigned char> &jpeg, const std::vector<unsigned char> &app1);
