// Start-up and shutdown: the order in which the display, its work surfaces
// and the locks (main/display.h) and the loader thread are made and taken
// down.
#pragma once
#include <SDL.h>
#include <SDL_thread.h>

extern SDL_Thread *loader;        // made by start_up, waited for by shut_down

// Everything before the frame loop; false when SDL or the video mode could not be
// started (the message has been printed and main returns -1).
bool start_up(int argc, char **argv);
// Everything after the frame loop, in order.
void shut_down();

// The pieces of start-up, for the tests.
bool open_display();              // SDL_Init, video mode, cursor
bool create_work_surfaces();
void free_work_surfaces();
void create_locks();
void choose_first_dir(int argc, char **argv);
