// Redraw: scale the shown part into view (or only the strips a pan has
// uncovered), turn it, and put it centred on a black display.
#pragma once
#include <SDL.h>

// Main thread only.
extern SDL_Rect out_src_rect;     // turned shown part inside view_surfaces[0]
extern SDL_Rect out_dst_rect;     // where it goes on screen

void redraw();
void rotate();
// The first look at the picture being decoded, in place of the picture
// still shown; false when there is none.
bool draw_look();
