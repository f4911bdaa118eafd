/*
 * Zooming, turning and fitting all end in zoom_to, which renews the label only when set_zoom
 * reports a change.
 */
#include "main/zoom.h"

#include "main/labels.h"
#include "main/prefs.h"
#include "main/view.h"

void zoom_to(Uint32 z)
{
    if (set_zoom(z))
        label_zoom(own_w(), own_h(), zoom);
}

void apply_preferred_zoom()
{
    if (!auto_fit)
        zoom_to(zoom);
    else if (fit_mode == 1)
        zoom_to(fit_outside_zoom);
    else
        zoom_to(fit_inside_zoom);
}

// The product needs 64 bits: 0x10000 times 0x10000 is already 2^32.
void zoom_by(Uint32 factor) { zoom_to(Uint32((Uint64(zoom) * factor) >> 16)); }

void turn_view(int k)
{
    set_rotation(rotation + k);
    apply_preferred_zoom();
}

void fit_new_image()
{
    if (!picture_shown())
        return;
    set_rotation(auto_rotate && own_h() > own_w() ? 3 : 0);
    apply_preferred_zoom();
}

void fit_installed_image()
{
    // Keeps picture_shown true, or fit_new_image could return without fitting.
    fitting_install = true;
    fit_new_image();
    fitting_install = false;
}
