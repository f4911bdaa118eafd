// Zooming, turning and fitting the shown picture, as the commands and the
// loader's news do it: the geometry set (main/view.h), and the zoom label
// shown anew (main/labels.h) when the zoom changed.
#pragma once
#include <SDL.h>

// set_zoom, and the zoom label shown anew when the zoom changed: what the
// commands that zoom use.
void zoom_to(Uint32 z);
// The zoom the preferences ask for: the fit chosen with auto-fit, else the
// zoom kept.
void apply_preferred_zoom();
void zoom_by(Uint32 factor);
void turn_view(int k);
void fit_new_image();
// The picture just installed, fitted even where the next replacement has
// already begun (image_ready 0 again): it stays on screen until then, so
// what is drawn is always what was fitted.
void fit_installed_image();
