// The frame loop and the viewer's commands.
#pragma once
#include <SDL.h>

extern Uint32 next_frame;         // deadline of the current frame, ticks
extern Uint8 needs_redraw;

void frame();                     // one frame, entered and left holding display_lock
void frame_loop();                // frames until quit
void viewer_input();
void draw_frame();                // the layers of a redraw, then the flip
// Label and fit a picture that the loader has begun or finished installing.
void take_loader_news();
