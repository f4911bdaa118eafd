// The fit of the current picture made while it decodes. The loader scales
// the rows a decoder child has written as they come in, into the view the
// picture is going to get, so that the picture can be on screen as soon as
// its last rows are in rather than a whole fit later. The first redraw
// after the install takes it only if the view came out as foreseen; any
// other view is drawn as always.
#pragma once
#include <SDL.h>

#include "decoder/decoder.h"
#include "main/view.h"

// Loader thread: a decode of the current picture (file_list index) begins,
// its rows come in, or it is given up. A first look that comes in (its
// EXIF thumbnail) is fitted into the same view at once and handed to the
// main thread with news; it goes when the picture is installed, or with
// news when its decode is given up.
void prefit_begin(int index);
void prefit_rows(const PartialPicture &p);
void prefit_cancel();
// Loader thread, holding display_lock, when it installs a picture (or
// none): a whole fit made for that picture goes with it.
void prefit_install(const SDL_Surface *installed);
// Main thread, holding display_lock, in place of scaling the whole view:
// true when it drew view from the fit handed over with the picture. Once.
bool prefit_draw();
// Main thread, holding display_lock: the first look handed over, while its
// picture is the current one and is being decoded, in the view the picture
// is going to get (the view's rows from the top); none otherwise.
const SDL_Surface *prefit_look(FittedView *v);
// Loader thread, as it ends.
void prefit_free();
