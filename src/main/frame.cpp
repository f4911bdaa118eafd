#include "main/frame.h"

#include "files/listing.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/input.h"
#include "main/keymap.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/play.h"
#include "main/redraw.h"
#include "main/selector.h"
#include "main/view.h"
#include "main/zoom.h"
#include "profile/profile.h"

Uint32 next_frame = 0;
Uint8 needs_redraw = 1;

void apply_change(ScreenChange change)
{
    if (change.redraw)
        needs_redraw = 1;
    next_frame += change.longer_ms;
}

static void step_picture(int delta)
{
    file_index = wrap_file_index(file_index + delta, true);
    SDL_SemPost(loader_nudge);
    // The old picture must not pan in the frame that leaves it.
    held[HELD_UP] = held[HELD_RIGHT] = held[HELD_DOWN] = held[HELD_LEFT] = 0;
}

// The held direction that points `direction` in the picture: directions
// turn with the picture, so each pans the way it points on screen.
static int held_towards(int direction)
{
    return held[(direction + rotation) % 4];
}

// News the loader brought while a screen waited for the list, taken before
// anything else of the frame sees the new picture.
static ScreenChange with_news_taken(ScreenChange change)
{
    if (change.news)
        take_loader_news();
    change.news = false;
    return change;
}

ScreenChange toggle_selector() { return with_news_taken(file_selector_toggle()); }

// A step changes nothing on screen yet: the loader's news of the picture does.
static ScreenChange run_viewer_command(Command command)
{
    switch (command) {
    case CMD_OPEN_MENU: menu_toggle(); return CHANGED;
    case CMD_OPEN_SELECTOR: return toggle_selector();
    case CMD_QUIT: quit = 1; return UNCHANGED;
    case CMD_TURN_CW: turn_view(1); return CHANGED;
    case CMD_TURN_CCW: turn_view(3); return CHANGED;
    case CMD_ZOOM_IN: zoom_by(ZOOM_IN_STEP); return CHANGED;
    case CMD_ZOOM_OUT: zoom_by(ZOOM_OUT_STEP); return CHANGED;
    case CMD_PREV: step_picture(-1); return UNCHANGED;
    case CMD_NEXT: step_picture(+1); return UNCHANGED;
    default: return UNCHANGED;
    }
}

ScreenChange viewer_input()
{
    ScreenChange change = run_viewer_command(mapped_command(MAP_VIEWER, pending_key));
    // A pan, like a zoom or a turn, is for the new picture once it is in,
    // not for the one being replaced.
    bool panning = held[HELD_UP] || held[HELD_RIGHT] || held[HELD_DOWN] || held[HELD_LEFT];
    if (panning && !picture_coming()) {
        pan_x += PAN_STEP * (held_towards(HELD_RIGHT) - held_towards(HELD_LEFT));
        pan_y += PAN_STEP * (held_towards(HELD_DOWN) - held_towards(HELD_UP));
        change += CHANGED;
    }
    if (held[HELD_ABOUT])
        change += CHANGED;
    return change;
}

// The input of the screen on top: the selector, else the menu, else the viewer.
static ScreenChange screen_input()
{
    if (browser_open)
        return with_news_taken(file_selector_input());
    if (menu_open)
        return with_news_taken(menu_input());
    return viewer_input();
}

ScreenChange draw_frame()
{
    ScreenChange change = UNCHANGED;
    needs_redraw = 0;
    if (!draw_look()) {
        if (image)
            redraw();
        else
            SDL_FillRect(screen, nullptr, 0);
    }
    lock_surface(screen);
    if (!image)
        draw_list_note(list_note());
    draw_labels();
    unlock_surface(screen);
    if (browser_open)
        file_selector_draw();
    else if (menu_open)
        menu_draw();
    lock_surface(screen);
    if (held[HELD_ABOUT])
        change = draw_about_banner();
    unlock_surface(screen);
    show_screen();
    return change;
}

void sleep_until(Uint32 deadline)
{
    Sint32 remaining = Sint32(deadline - SDL_GetTicks());
    if (remaining <= 0) {
        // Late: no sleep, but the loader still gets its window.
        unlock_display();
        lock_display();
        return;
    }
    display_held = false;
    while (remaining > 0 && !image_changed) {
        SDL_CondWaitTimeout(news_ready, display_lock, Uint32(remaining));
        remaining = Sint32(deadline - SDL_GetTicks());
    }
    display_held = true;
}

// load_busy as the labels were last made for it (main thread).
static Uint8 busy_labelled = 0;

bool loader_news_due()
{
    return image_changed || load_busy != busy_labelled;
}

void take_loader_news()
{
    // Read before the labels are made: a change after it is the next
    // frame's news.
    busy_labelled = load_busy;
    // A finer decode of the picture shown keeps its view and its labels.
    bool sharper_only = image_sharpened && !image_installed;
    // New pixels behind the same view; other news ("Loading...") leaves the
    // view as it is drawn, which a big picture takes long to draw afresh.
    if (image_sharpened)
        last_drawn.scaled_w = 0;
    image_sharpened = false;
    if (!sharper_only)
        label_new_image();
    if (image_installed && image)
        fit_installed_image();
    image_installed = false;
    apply_change(CHANGED);
    image_changed = 0;
}

void frame()
{
    next_frame = SDL_GetTicks() + FRAME_MS;
    publish_fit_policy();
    poll_input();
    ScreenChange change = screen_input();
    pending_key = 0;
    change += play_animation(SDL_GetTicks(), !browser_open && !menu_open && !picture_coming());
    change += expire_labels();
    apply_change(change);
    if (needs_redraw)
        apply_change(draw_frame());
    if (image && !browser_open)  // the menu shows the picture under it
        want_band();
    sleep_until(next_frame);
    if (loader_news_due())
        take_loader_news();
}

void frame_loop()
{
    do
        frame();
    while (!quit);
}
