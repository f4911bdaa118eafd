#include "main/loader.h"

#include <cstdlib>
#include <cstring>

#include "files/listing.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/prefit.h"
#include "main/prefs.h"
#include "main/thumbs.h"
#include "main/view.h"

SDL_Surface *image = nullptr;
PictureSize image_size = {};
Uint8 image_fault = FAULT_NONE;
Uint64 image_takes = 0;
Animation image_animation = {};
std::atomic<Uint8> loader_stop{0};
std::atomic<Uint8> load_busy{0};
std::atomic<Uint8> image_ready{0};
Uint8 image_changed = 0;
std::atomic<Uint8> list_changed{0};
std::atomic<Uint8> list_wanted{0};
std::atomic<Uint32> image_serial{0};
std::atomic<size_t> loader_bytes{0};
bool image_installed = false;
bool image_sharpened = false;
SDL_Surface *band = nullptr;
BandRect band_rect = {};
BandRect band_coming = {};

// file_index as the pass under way read it (loader thread).
static int pass_index;

// Holders share one decoded surface through its reference count.
static void take_surface(CacheSlot &to, const CacheSlot &from)
{
    SDL_Surface *s = from.surface;
    if (s)
        s->refcount++;
    release_picture(to.surface);
    to.surface = s;
    to.index = from.index;
    to.stamp = from.stamp;
    to.size = from.size;
    to.fault = from.fault;
    to.takes = from.takes;
    to.animation = from.animation;
}

static void clear_slot(CacheSlot &slot)
{
    release_picture(slot.surface);
    slot.surface = nullptr;
    slot.index = 0;
    slot.fault = FAULT_NONE;
    slot.animation.frames = 0;
}

static bool slot_empty(const CacheSlot &slot)
{
    return slot.index == 0;
}

// The path of file_list[index] in path_buf; false if it does not fit.
static bool build_path(LoaderCache &c, int index)
{
    const char *name = file_list[index];
    size_t need = strlen(name) + strlen(current_dir) + 1;
    if (need > c.path_size) {
        // Without room for the path the file cannot be opened: it counts
        // as a failed decode, and the old buffer stays for the next try.
        char *grown = static_cast<char *>(realloc(c.path_buf, need));
        if (!grown)
            return false;
        c.path_buf = grown;
        c.path_size = need;
    }
    strcpy(c.path_buf, current_dir);
    strcat(c.path_buf, name);
    return true;
}

// The current picture is being replaced: "Loading..." until the install.
// No news is set: the main thread sees load_busy change.
static void begin_replacement()
{
    image_ready = 0;
    load_busy = 1;
}

// A decode goes on while its picture is the one shown or the one the pass
// set out for, the selector is not waiting for the list and nobody quits.
// An answer only: it changes nothing.
static bool still_wanted(int index)
{
    if (loader_stop || list_wanted)
        return false;
    int f = file_index;
    return f == index || f == pass_index;
}

static int followed;  // the neighbour a step made the replacement while it decodes

// What the loader does between the decoder's waits: stepped onto the
// neighbour being decoded, that one now replaces the current picture, so
// the screen says "Loading..." until the next pass installs it; stepped
// back before it is done, the picture shown is the current one again.
static bool follow_steps(int index)
{
    if (!still_wanted(index))
        return false;
    int f = file_index;
    if (f == index && index != pass_index && !load_busy) {
        begin_replacement();
        followed = index;
    } else if (followed == index && f == pass_index && load_busy) {
        image_ready = 1;
        load_busy = 0;
        followed = 0;
    }
    return true;
}

Decoded load_image_file(LoaderCache &c, int index, size_t room, RowsWritten rows_written, const ViewPlan *plan,
                        bool all_frames)
{
    if (!build_path(c, index))
        return Decoded{};
    return decode_picture(
        {c.path_buf, is_jpeg_file(file_list[index]), room, index, follow_steps, rows_written, plan, all_frames});
}

size_t held_bytes(const LoaderCache &c)
{
    const SDL_Surface *held[5] = {image, c.cur.surface, c.next.surface, c.prev.surface, band};
    size_t bytes = 0;
    for (int i = 0; i < 5; i++) {
        bool counted = false;
        for (int j = 0; j < i; j++)
            counted |= held[j] == held[i];
        if (!counted)
            bytes += picture_bytes(held[i]);
    }
    return bytes;
}

// What a new picture may take beside those held and the thumbnails.
static size_t room_left(const LoaderCache &c)
{
    size_t used = held_bytes(c) + thumbs_bytes.load();
    return used < picture_budget ? picture_budget - used : 0;
}

// A cached picture stands for its file only while the file is unchanged.
static bool slot_holds(LoaderCache &c, const CacheSlot &slot, int index)
{
    if (slot.index != index || !slot.surface)
        return false;
    FileStamp now;
    return build_path(c, index) && stamp_of(c.path_buf, &now) && same_stamp(now, slot.stamp);
}

// What a decode is for, beyond the picture: the view it is planned for
// (that of a new picture, unless another), where its rows go as they come
// in, and where to tell what a picture that did not fit would take.
struct DecodeFor {
    const ViewPlan *plan = nullptr;
    RowsWritten rows_written = nullptr;
    size_t *need = nullptr;
    bool all_frames = false;
};

// False when the decode was abandoned: the slot is then left empty, as if
// never tried.
static bool decode_into(LoaderCache &c, CacheSlot &slot, int index, const DecodeFor &what = {})
{
    clear_slot(slot);
    ViewPlan planned = planned_view();
    size_t room = room_left(c);
    loader_bytes = held_bytes(c) + room;
    Decoded d = load_image_file(c, index, room, what.rows_written, what.plan ? what.plan : &planned, what.all_frames);
    loader_bytes = held_bytes(c) + picture_bytes(d.surface);
    if (d.abandoned)
        return false;
    slot.surface = d.surface;
    slot.stamp = d.stamp;
    slot.size = d.size;
    slot.fault = d.fault;
    slot.takes = d.takes;
    slot.animation = d.animation;
    slot.index = index;  // also on failure: the file was tried
    if (what.need)
        *what.need = d.need;
    return true;
}

// The band goes with the picture it is of; display_lock held.
static void drop_band()
{
    release_picture(band);
    band = nullptr;
    band_rect = BandRect{};
}

// Shows nothing: the old picture is let go to make room, or because the
// folder now has none.
static void install_nothing()
{
    SDL_mutexP(display_lock);
    release_picture(image);
    drop_band();
    image = nullptr;
    image_size = PictureSize{};
    image_fault = FAULT_NONE;
    image_takes = 0;
    image_animation.frames = 0;
    image_installed = false;
    image_serial++;
    prefit_install(nullptr);
    image_changed = 1;
    SDL_CondSignal(news_ready);
    SDL_mutexV(display_lock);
}

// A decode of the current picture, its fit made as its rows come in (and
// a first look shown from its thumbnail).
static bool decode_fitting(LoaderCache &c, int index, size_t *need)
{
    prefit_begin(index);
    // Opened from the grid, its thumbnail is the first look.
    if (build_path(c, index))
        thumbs_first_look(index, c.path_buf, prefit_rows);
    if (decode_into(c, c.cur, index, {nullptr, prefit_rows, need}))
        return true;
    prefit_cancel();
    return false;
}

// The current picture comes first: when it does not fit, the neighbours
// go, then the picture still shown, and it is tried once more.
static bool decode_current(LoaderCache &c, int index)
{
    size_t need = 0;
    if (!decode_fitting(c, index, &need))
        return false;
    if (!need)
        return true;
    clear_slot(c.next);
    clear_slot(c.prev);
    if (need > room_left(c))
        install_nothing();
    return decode_fitting(c, index, nullptr);
}

static void install_current(LoaderCache &c)
{
    SDL_mutexP(display_lock);
    release_picture(image);
    drop_band();
    image = c.cur.surface;
    image_size = c.cur.size;
    image_fault = c.cur.fault;
    image_takes = c.cur.takes;
    image_animation = c.cur.animation;
    image_installed = image != nullptr;
    if (image)
        image->refcount++;
    image_serial++;
    prefit_install(image);
    image_changed = 1;
    load_busy = 0;
    image_ready = 1;
    if (reset_to_top)
        pan_y = 0;
    SDL_CondSignal(news_ready);
    SDL_mutexV(display_lock);
    if (image)
        c.wake_time =
            SDL_GetTicks() + (c.cur.animation.more ? LOADER_REST_BEFORE_FRAMES_MS : LOADER_REST_AFTER_INSTALL_MS);
}

// A decode of the current picture beside it, to take its place; the
// neighbours go if it does not fit beside them. False if abandoned.
static bool decode_beside(LoaderCache &c, CacheSlot &into, const ViewPlan &plan, bool all_frames)
{
    size_t need = 0;
    bool done = decode_into(c, into, c.cur.index, {&plan, nullptr, &need, all_frames});
    if (done && !into.surface && need) {
        clear_slot(c.next);
        clear_slot(c.prev);
        done = decode_into(c, into, c.cur.index, {&plan, nullptr, nullptr, all_frames});
    }
    return done;
}

// The current picture, shown larger than it is held: the zoom wanted, or
// 0 when no finer decode is wanted or it was tried already.
static Uint32 sharper_wanted(const LoaderCache &c)
{
    Uint32 serial = sharper_serial, z = sharper_zoom;
    if (serial != sharper_serial || serial != image_serial || !image || image != c.cur.surface ||
        c.cur.index != file_index || !c.cur.size.shift)
        return 0;
    // At 100% and above, one that cannot be held whole at its own size
    // shows a band of it instead (decode_band).
    if (z >= 0x10000 && Uint64(c.cur.size.w) * c.cur.size.h * 2 > picture_budget)
        return 0;
    return c.sharper_index == c.cur.index && z <= c.sharper_tried ? 0 : z;
}

// Swaps the picture shown for the finer decode of it, or for its every
// frame; the view stays.
static void install_sharper(LoaderCache &c, const CacheSlot &finer)
{
    SDL_mutexP(display_lock);
    take_surface(c.cur, finer);
    if (!c.cur.size.shift)
        drop_band();  // the whole holds all of it now
    release_picture(image);
    image = c.cur.surface;
    image->refcount++;
    image_size = c.cur.size;
    image_fault = c.cur.fault;
    image_animation = c.cur.animation;
    image_serial++;
    prefit_install(nullptr);
    image_sharpened = true;
    image_changed = 1;
    SDL_CondSignal(news_ready);
    SDL_mutexV(display_lock);
}

// A finer decode of the current picture, for the zoom the view shows it
// at, beside the picture still shown; the neighbours go if it does not fit
// beside them. A step abandons it; one that comes no finer (the memory)
// is not tried again for a closer look.
static void sharpen_current(LoaderCache &c, Uint32 z)
{
    c.sharper_index = c.cur.index;
    c.sharper_tried = z;
    ViewPlan plan = planned_view();
    plan.fit = 0;
    plan.zoom = z;
    CacheSlot finer{};
    const Animation &a = c.cur.animation;
    bool done = decode_beside(c, finer, plan, a.frames > 1 || a.more);
    if (!done)
        c.sharper_tried = 0;  // abandoned: may be wanted again
    else if (finer.surface && finer.size.shift < c.cur.size.shift)
        install_sharper(c, finer);
    else
        c.sharper_tried = 0xFFFFFFFF;
    clear_slot(finer);
}

// The current picture shows an animation's first frame, and its other
// frames have not been tried.
static bool frames_wanted(const LoaderCache &c)
{
    const Animation &a = c.cur.animation;
    return image && image == c.cur.surface && c.cur.index == file_index && a.more && a.frames < 2 &&
           c.frames_tried != c.cur.index;
}

// Its every frame, decoded beside the first, takes its place. A step
// abandons it, to be tried again when the picture is current again.
static void animate_current(LoaderCache &c)
{
    c.frames_tried = c.cur.index;
    CacheSlot all{};
    ViewPlan plan = planned_view();
    if (!decode_beside(c, all, plan, true))
        c.frames_tried = 0;
    else if (all.surface && all.animation.frames > 1)
        install_sharper(c, all);
    clear_slot(all);
}

// The current picture, held reduced, wants a band that the loader has not
// answered yet, and can have one.
static bool band_wanted(const LoaderCache &c)
{
    return band_asked != c.band_answered && image && image == c.cur.surface && c.cur.index == file_index &&
           c.cur.size.shift && c.band_refused != c.cur.index;
}

// A band of three views each way around the view, within the picture, or
// less of it, as the room allows: margin m in 1/4 of the view's sides.
static BandRect band_around(const BandRect &v, const PictureSize &own, int m)
{
    auto side = [m](int at, int n, int own_n, Uint16 *from, Uint16 *to) {
        int grow = n * m / 4;
        int a = at > grow ? at - grow : 0, b = at + n + grow < own_n ? at + n + grow : own_n;
        *from = Uint16(a);
        *to = Uint16(b - a);
    };
    BandRect b;
    side(v.x, v.w, own.w, &b.x, &b.w);
    side(v.y, v.h, own.h, &b.y, &b.h);
    return b;
}

static Uint32 band_decode_asked;  // the ask the band under way answers

// A band decode goes on while its picture is wanted and the view stays
// within it.
static bool band_still_wanted(int index)
{
    return follow_steps(index) && band_asked == band_decode_asked;
}

// Swaps the band held for the new one; the view stays.
static void install_band(const CacheSlot &part, const BandRect &r)
{
    SDL_mutexP(display_lock);
    release_picture(band);
    band = part.surface;
    band->refcount++;
    band_rect = r;
    band_coming = BandRect{};
    image_sharpened = true;
    image_changed = 1;
    SDL_CondSignal(news_ready);
    SDL_mutexV(display_lock);
}

// The band the view asked for, decoded at its own size beside the picture
// held: smaller, down to the view itself, where the room left holds no
// more, and the neighbours go if even that does not fit beside them. A
// picture of which none comes (its format, its coefficients, the memory)
// is not asked again.
static void decode_band(LoaderCache &c)
{
    Uint32 asked = c.band_answered = band_decode_asked = band_asked;
    SDL_mutexP(display_lock);
    BandRect v = band_view;
    bool current = band_view_serial == image_serial;
    int m = 4;
    BandRect r = band_around(v, c.cur.size, m);
    while (m > 0 && Uint64(r.h) * r.w * 2 > room_left(c))
        r = band_around(v, c.cur.size, --m);
    band_coming = current ? r : BandRect{};
    SDL_mutexV(display_lock);
    if (!current || !v.w || !build_path(c, c.cur.index))
        return;
    int index = c.cur.index;
    auto decode = [&](const BandRect &part) {
        DecodeRequest r{c.path_buf, is_jpeg_file(file_list[index]), room_left(c), index, band_still_wanted};
        r.band = &part;
        return decode_picture(r);
    };
    Decoded d = decode(r);
    if (!d.surface && !d.abandoned && d.need) {
        clear_slot(c.next);
        clear_slot(c.prev);
        d = decode(r);
    }
    CacheSlot part{};
    part.surface = d.surface;
    part.size = d.size;
    bool same = d.surface && d.size.w == c.cur.size.w && d.size.h == c.cur.size.h && same_stamp(d.stamp, c.cur.stamp);
    if (same)
        install_band(part, r);
    else if (!d.abandoned)
        c.band_refused = index;
    if (d.abandoned)
        c.band_answered = asked - 1;  // asked again if the view still wants it
    if (!same) {
        SDL_mutexP(display_lock);
        band_coming = BandRect{};
        SDL_mutexV(display_lock);
    }
    clear_slot(part);
}

// The picture being left becomes the neighbour on the side it now lies on
// (both sides in a folder of two), so that stepping back is instant; the
// current slot is then empty.
static void keep_left_picture(LoaderCache &c, int next_index, int prev_index)
{
    if (c.cur.surface && c.cur.index == next_index)  // stepped back
        take_surface(c.next, c.cur);
    if (c.cur.surface && c.cur.index == prev_index)  // stepped forward
        take_surface(c.prev, c.cur);
    clear_slot(c.cur);
}

// The wanted picture from the neighbour that holds it, the next one first.
// A neighbour that holds neither it nor the picture now beside it on its
// side is let go (the one that gave the picture is left for the next
// prefetch). False when neither held it.
static bool take_from_neighbours(LoaderCache &c, int wanted, int next_index, int prev_index)
{
    if (slot_holds(c, c.next, wanted))
        take_surface(c.cur, c.next);
    else if (c.next.index != next_index)
        clear_slot(c.next);
    if (slot_empty(c.cur) && slot_holds(c, c.prev, wanted)) {
        take_surface(c.cur, c.prev);
        return true;
    }
    if (c.prev.index != prev_index)
        clear_slot(c.prev);
    return !slot_empty(c.cur);
}

static void replace_current(LoaderCache &c, int wanted, int next_index, int prev_index)
{
    begin_replacement();
    c.sharper_index = 0;
    c.frames_tried = 0;
    c.band_refused = 0;
    keep_left_picture(c, next_index, prev_index);
    // An abandoned decode installs nothing: the picture still being
    // replaced, the next pass starts on whatever is wanted now.
    if (!take_from_neighbours(c, wanted, next_index, prev_index) && !decode_current(c, wanted))
        return;
    install_current(c);
}

// A neighbour is decoded only if it fits beside what is held; one that
// does not is left as tried. Stepped to meanwhile, it is still decoded, and
// the next pass, which follows at once, replaces the current picture with it.
static void prefetch(LoaderCache &c, CacheSlot &slot, int index)
{
    if (decode_into(c, slot, index) && slot.surface)
        c.wake_time = SDL_GetTicks() + LOADER_REST_AFTER_PREFETCH_MS;
}

// A folder without pictures: nothing of the last one stays.
static void forget_pictures(LoaderCache &c)
{
    clear_slot(c.cur);
    clear_slot(c.next);
    clear_slot(c.prev);
    if (image)
        install_nothing();
    drop_spare_memory();
}

void loader_pass(LoaderCache &c)
{
    followed = 0;
    c.wake_time = SDL_GetTicks() + LOADER_PASS_MS;
    if (list_wanted)
        return;  // the main thread is about to take the list
    SDL_mutexP(list_lock);
    // One reading for the pass; a change made meanwhile is the next pass's.
    int wanted = pass_index = file_index;
    if (list_changed) {
        list_changed = 0;
        c.prev.index = c.cur.index = c.next.index = 0;  // surfaces go as stale below
        if (wanted == 0)
            forget_pictures(c);
    }
    int next = wrap_file_index(wanted + 1, true);
    int prev = wrap_file_index(wanted - 1, true);
    // A picture alone in its folder is its own neighbour: held once, as current.
    Uint32 sharper = 0;
    if (wanted != c.cur.index && wanted != 0)
        replace_current(c, wanted, next, prev);
    else if ((sharper = sharper_wanted(c)) != 0)
        sharpen_current(c, sharper);
    else if (frames_wanted(c))
        animate_current(c);
    else if (band_wanted(c))
        decode_band(c);
    else if (c.next.index != next && next != 0 && next != wanted)
        prefetch(c, c.next, next);
    else if (c.prev.index != prev && prev != 0 && next != prev && prev != wanted)
        prefetch(c, c.prev, prev);
    else
        drop_spare_memory();  // nothing to decode: no memory kept for it
    loader_bytes = held_bytes(c);
    SDL_mutexV(list_lock);
}

void loader_sleep(const LoaderCache &c)
{
    // Slept in short slices only so that shutdown need not wait out a rest;
    // a step ends the slice at once.
    for (;;) {
        Sint32 remaining = Sint32(c.wake_time - SDL_GetTicks());
        if (remaining <= 0 || loader_stop)
            return;
        if ((c.cur.index != file_index && !list_wanted) || sharper_wanted(c) || band_wanted(c))
            return;
        Uint32 slice = remaining < 10 ? Uint32(remaining) : 10;
        if (loader_nudge)
            SDL_SemWaitTimeout(loader_nudge, slice);
        else
            SDL_Delay(slice);
    }
}

void loader_release(LoaderCache &c)
{
    release_picture(image);
    image = nullptr;
    release_picture(band);
    band = nullptr;
    prefit_free();
    clear_slot(c.cur);
    clear_slot(c.next);
    clear_slot(c.prev);
    drop_spare_memory();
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
