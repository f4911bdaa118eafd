// The frame loop and the viewer's commands.
#pragma once
#include <SDL.h>

#include "main/display.h"

// Main thread only, and written only here: the input routines, the
// commands and the drawing report what they changed (ScreenChange), and
// apply_change turns that into a redraw and a longer frame.
extern Uint32 next_frame;         // deadline of the current frame, ticks
extern Uint8 needs_redraw;

void frame();                     // one frame, entered and left holding display_lock
void frame_loop();                // frames until quit
void apply_change(ScreenChange change);
ScreenChange viewer_input();
// The selector opened or closed from the viewer: file_selector_toggle, and
// the news taken that came while it waited for the list.
ScreenChange toggle_selector();
// The layers of a redraw, then the flip; what the about banner asks of the
// next frame.
ScreenChange draw_frame();
// Label and fit a picture that the loader has begun or finished installing.
void take_loader_news();
// The loader has news (image_changed), or has begun or called off a
// replacement since the labels were made (main thread, holding display_lock).
bool loader_news_due();
// Sleeps with display_lock let go until deadline, or until the loader has
// news; display_lock is held again on return.
void sleep_until(Uint32 deadline);
