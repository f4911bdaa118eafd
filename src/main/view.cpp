#include "main/view.h"

#include "main/loader.h"

Uint32 zoom = 0x10000;
Uint32 inv_zoom = 0x10000;
Uint32 fit_inside_zoom = 0;
Uint32 fit_outside_zoom = 0;
int rotation = 0;
SDL_Surface *view = nullptr;
Uint16 scaled_w = 0, scaled_h = 0;
SDL_Rect view_rect = {0, 0, 0, 0};
Sint16 pan_x = 0, pan_y = 0;
DrawnGeometry last_drawn = {0, 0, 0, 0};

bool picture_shown() { return image_ready && image; }
void compute_fit_zooms() {}
void set_rotation(int) {}
void set_zoom(Uint32) {}
void apply_preferred_zoom() {}
void zoom_by(Uint32) {}
void turn_view(int) {}
void fit_new_image() {}
