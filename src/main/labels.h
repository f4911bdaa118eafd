// Status labels over the picture and the about banner.
#pragma once
#include <SDL.h>

#include "font/font.h"
#include "main/display.h"

constexpr int NAME_LABEL = 0;     // top right: "a.jpg 3/12"
constexpr int STATUS_LABEL = 1;   // bottom left: "Loading...", "Nothing to display!", "Picture incomplete"
constexpr int ZOOM_LABEL = 2;     // bottom right: "640x480 100%"
constexpr int LABEL_TEXT_SIZE = 40 * CELL_BYTES_MAX;  // more than a row shows, in any script

// Main thread only.
extern char label_text[3][LABEL_TEXT_SIZE];
extern Uint32 label_flags[3];
extern Uint32 label_expiry[3];    // ticks; 0 = no timed display running
// Why nothing shows ("Not a picture", ...): a line under the status label,
// which then moves up a row, drawn whenever the status label is.
extern char status_reason[LABEL_TEXT_SIZE];

extern const char version_text[];
extern const char credit_text[19];  // stored backwards, drawn right to left
extern Uint32 banner_phase;

ScreenChange expire_labels();      // a redraw when a timed display ended
void draw_labels();
void label_new_image();
// What the decoder's fault (FAULT_*) is called on screen ("Damaged
// picture"), "" for none.
const char *fault_words_for(Uint8 fault);
// The zoom label: the picture's own size and the zoom, shown for a second
// from the next redraw.
void label_zoom(int w, int h, Uint32 zoom);
// Drawn while the combination is held: its colours step on in redraws
// that come slower than frames.
ScreenChange draw_about_banner();
// "Settings will not be saved" at the bottom left, over the status label,
// for a few seconds from the first redraw that shows it.
void label_unsaveable();
// With no picture to show, the selector's note about the list (list_note:
// no card, an empty folder, ...) in the middle of the black screen.
void draw_list_note(const char *note);
