/*
 * Refuses modes or rewrites the reported display as two globals say, and otherwise hands both
 * calls to SDL unchanged. Those settings last until they are set again.
 */
#include "support/video_modes.h"

Refused refused = Refused::NOTHING;
int modes_asked = 0;
ReportedDisplay reported = {};

extern "C" SDL_Surface *__real_SDL_SetVideoMode(int w, int h, int bpp, Uint32 flags);
extern "C" const SDL_VideoInfo *__real_SDL_GetVideoInfo();

extern "C" SDL_Surface *__wrap_SDL_SetVideoMode(int w, int h, int bpp, Uint32 flags)
{
    // Counted before the refusal, so refused requests are included.
    modes_asked++;
    if (refused == Refused::EVERY_MODE || (refused == Refused::DOUBLE_BUFFER && (flags & SDL_DOUBLEBUF))) {
        SDL_SetError("Couldn't set console screen info");   // what SDL's framebuffer driver says
        return nullptr;
    }
    return __real_SDL_SetVideoMode(w, h, bpp, flags);
}

extern "C" const SDL_VideoInfo *__wrap_SDL_GetVideoInfo()
{
    const SDL_VideoInfo *info = __real_SDL_GetVideoInfo();
    if (!info || !reported.set)
        return info;
    // SDL's own struct is const, so the changes go into a copy, static because the caller keeps a
    // pointer to it.
    static SDL_VideoInfo told;
    told = *info;
    told.current_w = reported.w;
    told.current_h = reported.h;
    told.video_mem = reported.video_mem;
    return &told;
}
