#include "main/frame.h"

#include "files/listing.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/input.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/redraw.h"
#include "main/selector.h"
#include "main/view.h"
#include "profile/profile.h"

Uint32 next_frame = 0;
Uint8 needs_redraw = 1;

static void step_picture(int delta)
{
    file_index = wrap_file_index(file_index + delta, true);
    // The old picture must not pan in the frame that leaves it.
    held[HELD_UP] = held[HELD_RIGHT] = held[HELD_DOWN] = held[HELD_LEFT] = 0;
}

// The held direction that points `direction` in the picture: directions
// turn with the picture, so each pans the way it points on screen.
static int held_towards(int direction)
{
    return held[(direction + rotation) % 4];
}

static void run_viewer_command(Command command)
{
    switch (command) {
    case CMD_OPEN_MENU: menu_toggle(); needs_redraw = 1; break;
    case CMD_OPEN_SELECTOR: file_selector_toggle(); needs_redraw = 1; break;
    case CMD_QUIT: quit = 1; break;
    case CMD_TURN_CW: turn_view(1); needs_redraw = 1; break;
    case CMD_TURN_CCW: turn_view(3); needs_redraw = 1; break;
    case CMD_ZOOM_IN: zoom_by(ZOOM_IN_STEP); needs_redraw = 1; break;
    case CMD_ZOOM_OUT: zoom_by(ZOOM_OUT_STEP); needs_redraw = 1; break;
    case CMD_PREV: step_picture(-1); break;
    case CMD_NEXT: step_picture(+1); break;
    default: break;
    }
}

void viewer_input()
{
    run_viewer_command(command_for(viewer_keys, pending_key));
    if (held[HELD_UP] || held[HELD_RIGHT] || held[HELD_DOWN] || held[HELD_LEFT]) {
        pan_x += PAN_STEP * (held_towards(HELD_RIGHT) - held_towards(HELD_LEFT));
        pan_y += PAN_STEP * (held_towards(HELD_DOWN) - held_towards(HELD_UP));
        needs_redraw = 1;
    }
    if (held[HELD_ABOUT])
        needs_redraw = 1;
}

void draw_frame()
{
    needs_redraw = 0;
    if (image)
        redraw();
    else
        SDL_FillRect(screen, nullptr, 0);
    lock_surface(screen);
    if (!image)
        draw_list_note();
    draw_labels();
    unlock_surface(screen);
    if (browser_open)
        file_selector_draw();
    else if (menu_open)
        menu_draw();
    lock_surface(screen);
    if (held[HELD_ABOUT])
        draw_about_banner();
    unlock_surface(screen);
    SDL_Flip(screen);
}

void take_loader_news()
{
    label_new_image();
    if (image_ready && image)
        fit_new_image();
    needs_redraw = 1;
    image_changed = 0;
}

void frame()
{
    next_frame = SDL_GetTicks() + FRAME_MS;
    poll_input();
    if (browser_open)
        file_selector_input();
    else if (menu_open)
        menu_input();
    else
        viewer_input();
    pending_key = 0;
    expire_labels();
    if (needs_redraw)
        draw_frame();
    unlock_display();
    Sint32 remaining = Sint32(next_frame - SDL_GetTicks());
    if (remaining > 0)
        SDL_Delay(remaining);
    lock_display();
    if (image_changed)
        take_loader_news();
}

void frame_loop()
{
    do
        frame();
    while (!quit);
}
