// Shared set-up for the tests: a dummy display, scratch folders and
// pictures made at test time.
#pragma once
#include <string>
#include <vector>

// SDL on the dummy driver with a 320x240x16 screen, the work surfaces and
// the two locks, as start-up makes them.
void start_dummy_display();

// Makes dir (ending in "/") the current folder and lists it, as the
// selector does on entering it.
void list_folder(const std::string &dir);

// A fresh empty folder under the system's temporary directory; ends in "/".
// It is removed, with what it holds, when the test's process ends.
std::string make_temp_dir();

// A fresh folder that is removed with everything in it at the end of its
// scope, not only of the process: for the folders of thousands of names.
struct ScratchDir {
    std::string path = make_temp_dir();
    ~ScratchDir();
};

// count empty files (or folders) in dir, named prefix, a five-digit number
// from 0 and suffix ("p00000.png"), made in a shuffled order.
void make_names(const std::string &dir, const char *prefix, int count, const char *suffix,
                bool folders = false);
// The name make_names gives number i.
std::string numbered(const char *prefix, int i, const char *suffix);

// Makes a picture with ImageMagick: convert_args go before the output path,
// e.g. "-size 64x48 xc:red"; format forces the encoding, e.g. "png24".
void make_picture(const std::string &path, const std::string &convert_args,
                  const std::string &format = "");

void write_file(const std::string &path, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> read_file(const std::string &path);
bool file_exists(const std::string &path);
