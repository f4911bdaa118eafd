// The fit of the current picture made while it decodes. The loader scales
// the rows a decoder child has written as they come in, into the view the
// picture is going to get, so that the picture can be on screen as soon as
// its last rows are in rather than a whole fit later. The first redraw
// after the install takes it only if the view came out as foreseen; any
// other view is drawn as always.
#pragma once
#include <SDL.h>

#include "main/decoder.h"

// Loader thread: a decode of the current picture begins, its rows come
// in, or it is given up.
void prefit_begin();
void prefit_rows(const PartialPicture &p);
void prefit_cancel();
// Loader thread, holding display_lock, when it installs a picture (or
// none): a whole fit made for that picture goes with it.
void prefit_install(const SDL_Surface *installed);
// Main thread, holding display_lock, in place of scaling the whole view:
// true when it drew view from the fit handed over with the picture. Once.
bool prefit_draw();
// Loader thread, as it ends.
void prefit_free();
