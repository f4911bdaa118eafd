// decode_each [-t MS] FILE...: each file through the viewer's own contained
// decode (an animation's first frame, then its every frame), one line each:
// "ok WxH BPP MS" or "failed MS". Used by the fuzz
// pass, and to time decodes on the device's processor. Its own exit status
// says whether the viewer's side survived every file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "decoder/decoder.h"
#include "files/listing.h"

static bool always(int)
{
    return true;
}

// Rows and first looks are followed as the loader follows them, so that
// what a child says of them is checked too.
static void rows_written(const PartialPicture &) {}

int main(int argc, char **argv)
{
    decoder_init();
    decoder_start();  // before SDL, as the programs do, its memory sized by the limit
    int first = 1;
    if (argc > 2 && !strcmp(argv[1], "-t")) {
        decode_time_limit_ms = Uint32(atoi(argv[2]));
        decode_time_per_mb_ms = 0;
        first = 3;
    }
    if (SDL_Init(SDL_INIT_NOPARACHUTE) == -1)
        return 2;
    for (int i = first; i < argc; i++) {
        Uint32 start = SDL_GetTicks();
        Decoded d = decode_picture({argv[i], is_jpeg_file(argv[i]), picture_budget, 1, always, rows_written});
        if (d.surface && d.animation.more) {  // then every frame, as the loader asks next
            release_picture(d.surface);
            d = decode_picture({argv[i], false, picture_budget, 1, always, rows_written, nullptr, true});
        }
        Uint32 took = SDL_GetTicks() - start;
        if (d.surface)
            printf("ok %dx%d %d %u %s\n", d.surface->w, d.surface->h, d.surface->format->BitsPerPixel, took, argv[i]);
        else
            printf("failed %u %s\n", took, argv[i]);
        fflush(stdout);
        release_picture(d.surface);
    }
    SDL_Quit();
    return 0;
}
