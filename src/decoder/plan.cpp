// The view a picture is for, as the decoder sees it: how large the picture
// will show, so that a JPEG is held no larger.
#include "decoder/plan.h"

#include "scale/zoom_math.h"

// As fit_new_image and set_zoom would have it: the rotation, the fit, the
// zoom's limits.
void planned_size(const ViewPlan &plan, Uint32 own_w, Uint32 own_h, Uint32 *w, Uint32 *h)
{
    bool portrait = plan.auto_rotate && own_h > own_w;
    Uint32 vw = portrait ? plan.view_h : plan.view_w, vh = portrait ? plan.view_w : plan.view_h;
    FitZooms f = fit_zooms(own_w, own_h, vw, vh);
    Uint32 z = plan.fit == 1 ? f.inside : plan.fit == 2 ? f.outside : plan.zoom;
    if (z < ZOOM_MIN)
        z = ZOOM_MIN;
    Uint32 limit = zoom_limit_for(own_w, own_h);
    if (z > limit)
        z = limit;
    if (z >= 0x10000) {
        *w = own_w;
        *h = own_h;
        return;
    }
    *w = scaled_size(own_w, z);
    *h = scaled_size(own_h, z);
}

bool same_plan(const ViewPlan &a, const ViewPlan &b)
{
    return a.view_w == b.view_w && a.view_h == b.view_h && a.zoom == b.zoom && a.fit == b.fit &&
           a.auto_rotate == b.auto_rotate;
}
