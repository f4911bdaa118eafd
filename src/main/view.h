// View geometry: which work surface the picture is scaled into, the zoom and
// its inverse, the fit zooms, the scaled size, the shown part and the pan.
// Nothing here touches pixels.
#pragma once
#include <SDL.h>

#include <atomic>

#include "decoder/decoder.h"
#include "scale/zoom_math.h"

// The main thread writes and reads these holding display_lock. pan_y is
// also written by the loader, holding display_lock, when it installs a
// picture with reset-to-top on.
extern Uint32 zoom;               // 16.16, view pixels per picture pixel
extern Uint32 inv_zoom;           // floor(2^32 / zoom)
extern Uint32 fit_inside_zoom;    // whole picture inside view, filling one side
extern Uint32 fit_outside_zoom;   // picture covers view, exactly on one side
extern int rotation;              // quarter turns clockwise, 0..3
extern SDL_Surface *view;         // view_surfaces[rotation]
extern Uint16 scaled_w, scaled_h; // whole picture at zoom
extern SDL_Rect view_rect;        // shown part: {0, 0, view_w, view_h}
extern Sint16 pan_x, pan_y;       // top-left of the shown part, scaled pixels

struct DrawnGeometry {
    Sint16 pan_x, pan_y;
    Uint16 scaled_w, scaled_h;    // scaled_w 0: invalid, render everything
};
extern DrawnGeometry last_drawn;

// A picture is shown when the loader has installed one that decoded, or
// while the main thread fits one just installed (fitting_install, main
// thread: fit_installed_image), even where its replacement has begun.
extern bool fitting_install;
bool picture_shown();
// The shown picture's own size, for the label and the turn: the loader's
// record, or the surface's where there is none.
int own_w();
int own_h();

void compute_fit_zooms();
void set_rotation(int r);
// The zoom z, held within its limits, and the geometry that follows from
// it, centred where the shown part was; true when the zoom changed (the
// commands then show the zoom label anew: main/zoom.h).
bool set_zoom(Uint32 z);

// The view fit_new_image gives a picture of its own size `size` when new
// pictures are fitted inside and that fit makes it smaller: the rotation,
// the zoom, and the shown part, at pan 0. False when it gives another kind
// of view (the picture is then enlarged, or fills the view, or the zoom is
// held at a limit).
struct FittedView {
    int rotation;
    Uint32 zoom, inv_zoom;
    Uint16 w, h;
};
bool fitted_view(PictureSize size, FittedView *v);
// Main -> loader: the preferences fitted_view follows, published each
// frame (bit 0: new pictures are fitted inside; bit 1: auto-rotate; bit 2:
// fitted outside), and the zoom a new picture keeps without auto-fit.
extern std::atomic<Uint8> fit_policy;
extern std::atomic<Uint32> kept_zoom;
void publish_fit_policy();

// The view a new picture is going to get (see ViewPlan), by the
// preferences published (any thread). Before the display opens, its size
// as configured.
ViewPlan planned_view();

// Main -> loader: the current picture, held reduced, is shown larger than
// held; a finer decode for zoom sharper_zoom is wanted while image_serial
// is sharper_serial. The zoom is written first, the serial after it.
extern std::atomic<Uint32> sharper_zoom;
extern std::atomic<Uint32> sharper_serial;

// Main -> loader: the part of the picture the view shows, in its own
// pixels, when a band of it is wanted (the picture held reduced, shown at
// 100% and above, the view outside what is held or coming), for the
// picture installed as image_serial was band_view_serial. Written by the
// main thread holding display_lock, read by the loader holding it;
// band_asked counts the asks, each one after its view is written.
extern BandRect band_view;
extern Uint32 band_view_serial;
extern std::atomic<Uint32> band_asked;
// The part of the picture the view shows at zoom z, pan and the shown
// size, a pixel more on each side, within the picture.
BandRect shown_part(Uint32 own_w, Uint32 own_h);
bool band_covers(const BandRect &band, const BandRect &part);
// Main thread, holding display_lock, the pan in range, once a frame while
// the picture shows (the menu over it too): asks for a band where the view wants one and none held
// or coming covers it, once the view has stood still for a frame (a held
// pan would otherwise begin and give up band after band).
void want_band();
