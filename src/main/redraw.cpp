#include "main/redraw.h"

#include "main/startup.h"

SDL_Rect out_src_rect;
SDL_Rect out_dst_rect;

void redraw() { SDL_FillRect(screen, nullptr, 0); }
void rotate() {}
