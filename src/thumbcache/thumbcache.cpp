// libpng writes the PNGs, libmd gives the MD5.
#include "thumbcache/thumbcache.h"

#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <md5.h>
#include <png.h>

namespace {

constexpr char SOFTWARE[] = "Glintbox";

// What a URI's path holds as it is (RFC 2396's unreserved characters, and
// the few of its reserved ones a path segment may hold, and "/").
bool unescaped(unsigned char c)
{
    // strchr also finds the string's closing zero, so without the test of c a zero byte would pass
    // as a character to keep. Bytes from 0x80 up match nothing here and so get escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c && strchr("-_.!~*'()/:@&=+$,", c));
}

// The folder and each folder above it that is missing, made 0700.
bool make_folders(const std::string &folder)
{
    // Starts at 1 so that an absolute path's leading "/" never gives an empty part. For "/a/b/"
    // the parts made are "/a", "/a/b" and, at the full length, "/a/b/", which by then exists.
    for (size_t at = 1; at <= folder.size(); at++) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        std::string part = folder.substr(0, at);
        // EEXIST also comes back where a plain file has the name, which is why the whole path is
        // checked to be a folder at the end.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void png_fail(png_structp png, png_const_charp)
{
    // libpng requires that its error handler not return. The jump lands at the setjmp in
    // write_with.
    longjmp(png_jmpbuf(png), 1);
}

void png_quiet(png_structp, png_const_charp) {}

// A 5-6-5 row as 8-bit RGB, each channel's high bits repeated below.
void row_to_rgb(const SDL_Surface *s, int y, png_bytep out)
{
    // The pitch counts bytes and may be more than two a pixel times the width, so the row is found
    // in bytes before the cast.
    const Uint16 *row = reinterpret_cast<const Uint16 *>(static_cast<const Uint8 *>(s->pixels) + size_t(y) * s->pitch);
    for (int x = 0; x < s->w; x++) {
        unsigned p = row[x], r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
        // Full stays full: r = 31 gives 248 | 7 = 255, and r = 16 gives 128 | 4 = 132.
        out[3 * x] = png_byte(r << 3 | r >> 2);
        out[3 * x + 1] = png_byte(g << 2 | g >> 4);
        out[3 * x + 2] = png_byte(b << 3 | b >> 2);
    }
}

// The PNG with its tags, to fp, by libpng's structs; false on any
// failure, where libpng jumps back.
bool write_with(png_structp png, png_infop info, FILE *fp, SDL_Surface *thumb, png_bytep row,
                const char *const (&tags)[5][2])
{
    // A jump back here skips whatever was under way, so nothing in this function owns memory: the
    // structs and the row belong to write_png, which frees them either way.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(thumb->w), png_uint_32(thumb->h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text[5];
    memset(text, 0, sizeof text);
    for (int i = 0; i < 5; i++) {
        text[i].compression = PNG_TEXT_COMPRESSION_NONE;
        text[i].key = const_cast<char *>(tags[i][0]);
        text[i].text = const_cast<char *>(tags[i][1]);
    }
    // Set before png_write_info, so that the tags are written ahead of the pixels.
    png_set_text(png, info, text, 5);
    // A thumbnail is small and read seldom: written fast rather than small.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < thumb->h; y++) {
        row_to_rgb(thumb, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

bool write_png(FILE *fp, SDL_Surface *thumb, const char *const (&tags)[5][2])
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_bytep row = static_cast<png_bytep>(malloc(size_t(thumb->w) * 3));
    bool done = info && row && write_with(png, info, fp, thumb, row, tags);
    // Reached on success and failure alike; both this call and free accept what was never
    // allocated.
    png_destroy_write_struct(&png, &info);
    free(row);
    return done;
}

}  // namespace

std::string thumbcache_uri(const char *absolute_path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Read as unsigned so that a byte such as 0xC3 indexes hex with 12 and 3, giving "%C3"; a
    // negative char would index outside it.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(absolute_path); *p; p++) {
        if (unescaped(*p)) {
            uri += char(*p);
        } else {
            uri += '%';
            uri += hex[*p >> 4];
            uri += hex[*p & 15];
        }
    }
    return uri;
}

void thumbcache_md5(const std::string &text, Uint8 md5[16])
{
    MD5_CTX c;
    MD5Init(&c);
    MD5Update(&c, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    MD5Final(md5, &c);
}

std::string thumbcache_folder(const char *size)
{
    const char *xdg = getenv("XDG_CACHE_HOME"), *home = getenv("HOME");
    std::string base;
    // An empty or relative value counts as unset, and the next choice is tried.
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return std::string();
    return base + "/thumbnails/" + size + "/";
}

std::string thumbcache_path(const std::string &folder, const std::string &uri)
{
    static const char hex[] = "0123456789abcdef";
    Uint8 md5[16];
    // The name hangs on the URI's exact bytes: one escaped differently gives another file.
    thumbcache_md5(uri, md5);
    std::string name = folder;
    for (Uint8 b : md5) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name + ".png";
}

bool thumbcache_write(const std::string &uri, Uint64 mtime, SDL_Surface *thumb, int own_w, int own_h)
{
    std::string folder = thumbcache_folder("normal");
    // make_folders comes last, so a thumbnail that is refused creates no folders. Two bytes a
    // pixel is what row_to_rgb reads.
    if (folder.empty() || !thumb || thumb->format->BytesPerPixel != 2 || !make_folders(folder))
        return false;
    std::string temporary = folder + ".glintbox-XXXXXX";
    // mkstemp fills in the X's in place, so from here on the string names the real file, for the
    // rename or the unlink.
    int fd = mkstemp(&temporary[0]);  // made 0600
    if (fd < 0)
        return false;
    FILE *fp = fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor must be closed by hand; afterwards fclose does it.
    if (!fp) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    char when[24], w[8], h[8];
    snprintf(when, sizeof when, "%llu", static_cast<unsigned long long>(mtime));
    snprintf(w, sizeof w, "%d", own_w);
    snprintf(h, sizeof h, "%d", own_h);
    const char *const tags[5][2] = {{"Thumb::URI", uri.c_str()}, {"Thumb::MTime", when},
                                    {"Thumb::Image::Width", w}, {"Thumb::Image::Height", h},
                                    {"Software", SOFTWARE}};
    bool done = fchmod(fd, 0600) == 0 && write_png(fp, thumb, tags);
    // fclose stands first so that it runs even after a failed write. It flushes the last bytes, so
    // a full disk may show only here.
    done = fclose(fp) == 0 && done;
    // Within one folder the rename replaces an older thumbnail in one step: a reader finds the old
    // file or the new one, never half of one.
    if (done && rename(temporary.c_str(), thumbcache_path(folder, uri).c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}
