#include "main/loader.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include <SDL_image.h>

#include "files/listing.h"
#include "main/constants.h"
#include "main/menu.h"
#include "main/startup.h"
#include "main/view.h"
#include "scale/normalise.h"

SDL_Surface *image = nullptr;
std::atomic<Uint8> loader_stop{0};
std::atomic<Uint8> load_busy{0};
std::atomic<Uint8> image_ready{0};
std::atomic<Uint8> image_changed{0};
std::atomic<Uint8> list_changed{0};
std::atomic<Uint32> image_serial{0};

// Holders share one decoded surface through its reference count.
static void take_surface(CacheSlot &to, const CacheSlot &from)
{
    SDL_Surface *s = from.surface;
    if (s)
        s->refcount++;
    SDL_FreeSurface(to.surface);
    to.surface = s;
    to.index = from.index;
}

static void clear_slot(CacheSlot &slot)
{
    SDL_FreeSurface(slot.surface);
    slot.surface = nullptr;
    slot.index = 0;
}

static bool slot_empty(const CacheSlot &slot)
{
    return slot.index == 0;
}

bool is_jpeg_file(const char *name)
{
    size_t n = strlen(name);
    if (n > 4 && !strcasecmp(name + n - 5, ".jpeg"))
        return true;
    if (n < 4)
        return false;
    return !strcasecmp(name + n - 4, ".jpg") || !strcasecmp(name + n - 4, ".jpe");
}

SDL_Surface *load_display_format(const char *path)
{
    SDL_Surface *decoded = IMG_Load(path);
    if (!decoded)
        return nullptr;
    SDL_Surface *converted = SDL_DisplayFormat(decoded);
    SDL_FreeSurface(decoded);
    return converted;
}

SDL_Surface *load_image_file(LoaderCache &c, const char *name)
{
    size_t need = strlen(name) + strlen(current_dir) + 1;
    if (need > c.path_size) {
        // Without room for the path the file cannot be opened: it counts
        // as a failed decode, and the old buffer stays for the next try.
        char *grown = static_cast<char *>(realloc(c.path_buf, need));
        if (!grown)
            return nullptr;
        c.path_buf = grown;
        c.path_size = need;
    }
    strcpy(c.path_buf, current_dir);
    strcat(c.path_buf, name);
    if (is_jpeg_file(name))
        return load_display_format(c.path_buf);
    // Made canonical, and opaque where its alpha says nothing, once and off
    // the main thread (the display format needs neither).
    SDL_Surface *s = IMG_Load(c.path_buf);
    normalise_picture(s);
    return s;
}

static void decode_into(LoaderCache &c, CacheSlot &slot, int index)
{
    SDL_FreeSurface(slot.surface);
    slot.surface = load_image_file(c, file_list[index]);
    slot.index = index;  // also on failure: the file was tried
}

static void install_current(LoaderCache &c)
{
    SDL_mutexP(display_lock);
    SDL_FreeSurface(image);
    image = c.cur.surface;
    if (image)
        image->refcount++;
    image_serial++;
    image_changed = 1;
    load_busy = 0;
    image_ready = 1;
    if (reset_to_top)
        pan_y = 0;
    SDL_mutexV(display_lock);
    if (image)
        c.wake_time = SDL_GetTicks() + LOADER_REST_AFTER_INSTALL_MS;
}

static void replace_current(LoaderCache &c, int f, int n, int p)
{
    image_ready = 0;
    image_changed = 1;
    load_busy = 1;
    if (c.cur.surface && c.cur.index == n)  // stepped back
        take_surface(c.next, c.cur);
    if (c.cur.surface && c.cur.index == p)  // stepped forward
        take_surface(c.prev, c.cur);
    clear_slot(c.cur);
    if (c.next.index == f && c.next.surface)
        take_surface(c.cur, c.next);
    else if (c.next.index != n)
        clear_slot(c.next);
    if (slot_empty(c.cur) && c.prev.index == f && c.prev.surface) {
        take_surface(c.cur, c.prev);
    } else {
        if (c.prev.index != p)
            clear_slot(c.prev);
        if (slot_empty(c.cur))
            decode_into(c, c.cur, f);
    }
    install_current(c);
}

static void prefetch(LoaderCache &c, CacheSlot &slot, int index)
{
    decode_into(c, slot, index);
    if (slot.surface)
        c.wake_time = SDL_GetTicks() + LOADER_REST_AFTER_PREFETCH_MS;
}

void loader_pass(LoaderCache &c)
{
    c.wake_time = SDL_GetTicks() + LOADER_PASS_MS;
    SDL_mutexP(list_lock);
    if (list_changed) {
        list_changed = 0;
        c.prev.index = c.cur.index = c.next.index = 0;  // surfaces go as stale below
    }
    // One reading for the pass; a change made meanwhile is the next pass's.
    int f = file_index;
    int n = wrap_file_index(f + 1, true);
    int p = wrap_file_index(f - 1, true);
    if (f != c.cur.index && f != 0)
        replace_current(c, f, n, p);
    else if (c.next.index != n && n != 0)
        prefetch(c, c.next, n);
    else if (c.prev.index != p && p != 0 && n != p)
        prefetch(c, c.prev, p);
    SDL_mutexV(list_lock);
}

void loader_sleep(const LoaderCache &c)
{
    // Slept in short slices only so that shutdown need not wait out a rest.
    for (;;) {
        Sint32 remaining = Sint32(c.wake_time - SDL_GetTicks());
        if (remaining <= 0 || c.cur.index != file_index || loader_stop)
            return;
        SDL_Delay(remaining < 10 ? remaining : 10);
    }
}

void loader_release(LoaderCache &c)
{
    SDL_FreeSurface(image);
    image = nullptr;
    clear_slot(c.cur);
    clear_slot(c.next);
    clear_slot(c.prev);
    free(c.path_buf);
    c.path_buf = nullptr;
    c.path_size = 0;
}

int loader_thread(void *)
{
    LoaderCache c{};
    while (!loader_stop) {
        loader_pass(c);
        loader_sleep(c);
    }
    loader_release(c);
    return 0;
}
