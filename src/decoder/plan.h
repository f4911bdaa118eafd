// The view a picture is for, as the decoder sees it: how large it will show,
// so that a picture is held no larger.
#pragma once
#include <SDL.h>

#include "decoder/types.h"

// The scaled size of a picture of its own size own_w x own_h in that view,
// within the zoom's limits: its own size at 100% and above.
void planned_size(const ViewPlan &plan, Uint32 own_w, Uint32 own_h, Uint32 *w, Uint32 *h);
bool same_plan(const ViewPlan &a, const ViewPlan &b);

// The reduction (1/2^shift, at most 1/2^max_shift) at which a picture of
// its own size own_w x own_h still shows as the plan has it, with 3 pixels
// held for 2 shown.
int planned_shift(const ViewPlan *plan, int own_w, int own_h, int max_shift = 3);
