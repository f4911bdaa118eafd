#include "support/library_seams.h"

#include <poll.h>
#include <unistd.h>

#include <initializer_list>

#include <SDL_image.h>
#include <jpeglib.h>

int jpeg_reads_until_failure = -1;

extern "C" JDIMENSION __real_jpeg_read_scanlines(j_decompress_ptr c, JSAMPARRAY rows, JDIMENSION max_lines);

extern "C" JDIMENSION __wrap_jpeg_read_scanlines(j_decompress_ptr c, JSAMPARRAY rows, JDIMENSION max_lines)
{
    if (jpeg_reads_until_failure == 0)
        (*c->err->error_exit)(reinterpret_cast<j_common_ptr>(c));
    if (jpeg_reads_until_failure > 0)
        jpeg_reads_until_failure--;
    return __real_jpeg_read_scanlines(c, rows, max_lines);
}

namespace {

bool holding = false;
int waiting[2] = {-1, -1};  // a child says it waits
int going[2] = {-1, -1};    // and waits for a byte

void close_pipes()
{
    for (int *fd : {&waiting[0], &waiting[1], &going[0], &going[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

}  // namespace

extern "C" SDL_Surface *__real_IMG_LoadTyped_RW(SDL_RWops *src, int freesrc, char *type);

extern "C" SDL_Surface *__wrap_IMG_LoadTyped_RW(SDL_RWops *src, int freesrc, char *type)
{
    char byte = 0;
    if (holding && (write(waiting[1], &byte, 1) != 1 || read(going[0], &byte, 1) != 1))
        _exit(1);
    return __real_IMG_LoadTyped_RW(src, freesrc, type);
}

bool hold_decodes()
{
    close_pipes();
    if (pipe(waiting) != 0 || pipe(going) != 0) {
        close_pipes();
        return false;
    }
    holding = true;
    return true;
}

bool a_held_decode_waits(Uint32 within_ms)
{
    struct pollfd p = {waiting[0], POLLIN, 0};
    char byte;
    return poll(&p, 1, int(within_ms)) == 1 && read(waiting[0], &byte, 1) == 1;
}

void let_held_decode_go()
{
    char byte = 0;
    if (write(going[1], &byte, 1) != 1)
        return;
}

void stop_holding_decodes()
{
    holding = false;
}
