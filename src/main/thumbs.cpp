// The thumbnails' thread takes the cells wanted in order (the page in
// view, then the pages after and before it, nearest first) and makes each
// the cheapest way: from the cache on disk, decoded in a child like any
// other picture, where a fresh one is there; else from the picture, decoded
// in a child for a small view (a JPEG's EXIF thumbnail, or its 1/8 decode),
// then written to the cache. Only the cells near the page in view are kept.
#include "main/thumbs.h"

#include <sys/stat.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "files/listing.h"
#include "main/constants.h"
#include "main/loader.h"
#include "scale/rgb565.h"
#include "scale/scale.h"
#include "scale/zoom_math.h"
#include "thumbcache/thumbcache.h"

std::atomic<bool> thumbs_changed{false};
std::atomic<size_t> thumbs_bytes{0};

namespace {

struct Cell {
    Thumb t;
    Uint16 own_w, own_h;  // the picture's own size, where known
    bool forced;          // a test's
};

// thumbs_lock guards what follows, down to the thread's own. The main
// thread and the thread hold it only to read or write these, never while
// a decode or a file waits.
std::mutex thumbs_lock;
// Never destroyed: exit() while the thread waits on it would wait for ever.
std::condition_variable &wake = *new std::condition_variable;
Cell cells[FILE_LIST_SIZE];
// Counts the lists and the cell sizes: a cell made for another is dropped.
Uint32 serial = 1;
int want_first, want_count, want_w, want_h;
// The cells kept: the page in view and THUMBS_PAGES_KEPT either side, and
// their paths as the list had them.
int kept_lo, kept_hi;
std::vector<std::string> kept_paths;
size_t kept_bytes;
size_t decoding_room;  // of the decode under way
bool stopping;

// The thread's own.
SDL_Thread *thread;
Uint32 job_serial;

struct Job {
    int index;
    std::string path;
    int w, h;
};

struct Made {
    SDL_Surface *surface;
    Uint8 fault;
    Uint16 own_w, own_h;
    bool abandoned;
};

void forget(Cell &c)
{
    if (!c.forced && c.t.surface) {
        kept_bytes -= picture_bytes(c.t.surface);
        SDL_FreeSurface(c.t.surface);
    }
    c = Cell{};
}

void tell_bytes()
{
    thumbs_bytes.store(kept_bytes + decoding_room);
}

// Holding thumbs_lock: every cell, and nothing wanted.
void forget_all()
{
    for (Cell &c : cells)
        forget(c);
    kept_paths.clear();
    kept_lo = kept_hi = want_count = 0;
    tell_bytes();
}

void decoding(size_t room)
{
    std::lock_guard<std::mutex> held(thumbs_lock);
    decoding_room = room;
    tell_bytes();
}

// Holding thumbs_lock: the next cell to make, in the order wanted.
bool next_job(Job &j)
{
    if (want_count <= 0)
        return false;
    for (int page = 0; page <= 2 * THUMBS_PAGES_KEPT; page++) {
        int step = (page + 1) / 2 * (page % 2 ? 1 : -1);
        int first = want_first + step * want_count;
        for (int i = first; i < first + want_count; i++) {
            if (i < kept_lo || i >= kept_hi || cells[i].t.done || cells[i].forced)
                continue;
            j = Job{i, kept_paths[size_t(i - kept_lo)], want_w, want_h};
            job_serial = serial;
            return true;
        }
    }
    return false;
}

// Asked while a child decodes: the cell is still kept, for the same list.
bool still_wanted(int index)
{
    std::lock_guard<std::mutex> held(thumbs_lock);
    return !stopping && job_serial == serial && index >= kept_lo && index < kept_hi;
}

// A copy of the picture fitted inside w x h, enlarged no more than
// most_zoom (16.16); none where a side would come to nothing.
SDL_Surface *fitted(SDL_Surface *s, int w, int h, Uint32 most_zoom = 0x10000)
{
    if (!s || w <= 0 || h <= 0)
        return nullptr;
    Uint32 z = fit_zooms(Uint32(s->w), Uint32(s->h), Uint32(w), Uint32(h)).inside;
    if (z > most_zoom)
        z = most_zoom;
    int fw = scaled_size(Uint32(s->w), z), fh = scaled_size(Uint32(s->h), z);
    Scaler scale = s->format->BytesPerPixel <= 4 ? scalers[s->format->BytesPerPixel] : nullptr;
    SDL_Surface *out = fw > 0 && fh > 0 && scale ? rgb565_surface(fw, fh) : nullptr;
    if (!out)
        return nullptr;
    SDL_Rect r = {0, 0, Uint16(fw), Uint16(fh)};
    scale(s, out, 0, 0, &r, z, inverse_zoom(z));
    return out;
}

// The room a thumbnail's decode has: what the loader's pictures and the
// thumbnails kept leave, at most a quarter of the budget.
size_t decode_room()
{
    size_t used = loader_bytes.load() + thumbs_bytes.load(), quarter = picture_budget / 4;
    size_t left = used < picture_budget ? picture_budget - used : 0;
    return left < quarter ? left : quarter;
}

Decoded decode_for_cell(const char *path, int index, size_t room)
{
    // A decode holds half as many pixels again as its view shows: planned
    // for two thirds of the cache's side, it still covers it, and a photo
    // of 1280x960 or more is read at 1/8.
    constexpr Uint16 side = THUMBCACHE_NORMAL_SIDE * 2 / 3;
    static const ViewPlan plan = {side, side, 0, 1, 0};
    DecodeRequest r{path, is_jpeg_file(path), room, index, still_wanted, nullptr, &plan};
    r.thumb = true;
    r.budget = room;
    return decode_picture(r);
}

// A fresh thumbnail of the picture from the cache (ours or another
// program's), normal-sized or else large: true when the cell is settled,
// made or abandoned.
bool from_cache(const Job &j, const std::string &uri, time_t mtime, size_t room, Made &m)
{
    Uint8 md5[16];
    thumbcache_md5(uri, md5);
    for (const char *size : {"normal", "large"}) {
        std::string folder = thumbcache_folder(size);
        struct stat st;
        std::string path = thumbcache_path(folder, uri);
        if (folder.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Decoded d = decode_for_cell(path.c_str(), j.index, room);
        m.abandoned = d.abandoned;
        const ThumbTags &t = d.tags;
        bool fresh = d.surface && t.has_mtime && mtime >= 0 && t.mtime == Uint64(mtime) && t.has_uri &&
                     !memcmp(t.uri_md5, md5, sizeof md5);
        if (fresh) {
            m.surface = fitted(d.surface, j.w, j.h);
            m.own_w = t.own_w;
            m.own_h = t.own_h;
        }
        release_picture(d.surface);
        if (fresh || m.abandoned)
            return true;
    }
    return false;
}

// The path a URI is made of: as the list has it where that is absolute
// and plain, as other programs name the file; else its real path.
std::string absolute_path(const std::string &path)
{
    bool plain = path[0] == '/' && path.find("/./") == std::string::npos &&
                 path.find("/../") == std::string::npos && path.find("//") == std::string::npos;
    if (plain)
        return path;
    char *real = realpath(path.c_str(), nullptr);
    std::string out = real ? real : "";
    free(real);
    return out;
}

Made make(const Job &j)
{
    Made m{};
    struct stat st;
    std::string absolute = absolute_path(j.path);
    if (absolute.empty() || stat(absolute.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m.fault = FAULT_UNREADABLE;
        return m;
    }
    std::string uri = thumbcache_uri(absolute.c_str());
    size_t room = decode_room();
    decoding(room);
    if (from_cache(j, uri, st.st_mtim.tv_sec, room, m))
        return m;
    Decoded d = decode_for_cell(j.path.c_str(), j.index, room);
    m.abandoned = d.abandoned;
    m.fault = d.surface || d.fault ? d.fault : Uint8(FAULT_DAMAGED);
    if (!d.surface)
        return m;
    bool stands_for = d.tags.own_w && d.tags.own_h;
    m.own_w = stands_for ? d.tags.own_w : d.size.w;
    m.own_h = stands_for ? d.tags.own_h : d.size.h;
    m.surface = fitted(d.surface, j.w, j.h);
    // Only whole pictures are cached: a file still being written is made
    // again on the next visit.
    if (d.fault == FAULT_NONE) {
        SDL_Surface *normal = fitted(d.surface, THUMBCACHE_NORMAL_SIDE, THUMBCACHE_NORMAL_SIDE);
        thumbcache_write(uri, Uint64(st.st_mtim.tv_sec), normal, m.own_w, m.own_h);
        SDL_FreeSurface(normal);
    }
    release_picture(d.surface);
    return m;
}

// The cell made, if it is still wanted as it was.
void keep(const Job &j, const Made &m)
{
    std::lock_guard<std::mutex> held(thumbs_lock);
    Cell &c = cells[j.index];
    decoding_room = 0;
    if (job_serial != serial || j.index < kept_lo || j.index >= kept_hi || c.t.done || c.forced || m.abandoned) {
        SDL_FreeSurface(m.surface);
        tell_bytes();
        return;
    }
    Uint8 fault = m.fault == FAULT_INCOMPLETE ? m.fault : Uint8(FAULT_NONE);
    c.t = Thumb{m.surface, m.surface ? fault : m.fault, true};
    c.own_w = m.own_w;
    c.own_h = m.own_h;
    kept_bytes += picture_bytes(m.surface);
    tell_bytes();
    thumbs_changed = true;
}

int thumbs_thread(void *)
{
    for (;;) {
        Job j;
        {
            std::unique_lock<std::mutex> held(thumbs_lock);
            wake.wait(held, [&] { return stopping || next_job(j); });
            if (stopping)
                return 0;
        }
        keep(j, make(j));
    }
}

}  // namespace

void thumbs_start()
{
    std::lock_guard<std::mutex> held(thumbs_lock);
    stopping = false;
    if (!thread)
        thread = SDL_CreateThread(thumbs_thread, nullptr);
}

void thumbs_stop()
{
    {
        std::lock_guard<std::mutex> held(thumbs_lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread)
        SDL_WaitThread(thread, nullptr);
    thread = nullptr;
    std::lock_guard<std::mutex> held(thumbs_lock);
    forget_all();
}

void thumbs_new_list()
{
    std::lock_guard<std::mutex> held(thumbs_lock);
    forget_all();
    serial++;
}

void thumbs_want(int first, int count, int w, int h)
{
    int lo = first - THUMBS_PAGES_KEPT * count, hi = first + (THUMBS_PAGES_KEPT + 1) * count;
    lo = lo < file_min ? file_min : lo;
    hi = hi > file_max ? file_max : hi;
    if (count <= 0 || hi < lo)
        lo = hi = 0;
    {
        std::lock_guard<std::mutex> held(thumbs_lock);
        if (first == want_first && count == want_count && w == want_w && h == want_h && lo == kept_lo &&
            hi == kept_hi)
            return;
        bool resized = w != want_w || h != want_h;
        if (resized)
            serial++;
        for (int i = 0; i < FILE_LIST_SIZE; i++)
            if (!cells[i].forced && (resized || i < lo || i >= hi))
                forget(cells[i]);
        // Folders and "../" have no thumbnail: settled as none.
        for (int i = first < 0 ? 0 : first; i < first + count && i < file_min; i++)
            cells[i].t.done |= !cells[i].forced;
        std::vector<std::string> paths;
        paths.reserve(size_t(hi - lo));
        for (int i = lo; i < hi; i++)
            paths.push_back(std::string(current_dir) + file_list[i]);
        kept_paths.swap(paths);
        want_first = first;
        want_count = count;
        want_w = w;
        want_h = h;
        kept_lo = lo;
        kept_hi = hi;
        tell_bytes();
    }
    wake.notify_one();
}

Thumb thumb_of(int index)
{
    std::lock_guard<std::mutex> held(thumbs_lock);
    return index >= 0 && index < FILE_LIST_SIZE ? cells[index].t : Thumb{nullptr, 0, false};
}

void thumbs_set_for_test(int index, const Thumb &t)
{
    std::lock_guard<std::mutex> held(thumbs_lock);
    if (index < 0 || index >= FILE_LIST_SIZE)
        return;
    forget(cells[index]);
    cells[index].t = t;
    cells[index].forced = true;
}

bool thumbs_first_look(int index, const char *path, RowsWritten look)
{
    SDL_Surface *copy = nullptr;
    Uint16 own_w = 0, own_h = 0;
    {
        std::lock_guard<std::mutex> held(thumbs_lock);
        const Cell &c = cells[index >= 0 && index < FILE_LIST_SIZE ? index : 0];
        bool same = index >= kept_lo && index < kept_hi && kept_paths[size_t(index - kept_lo)] == path;
        // Twice the cell: the look is scaled to the view from it, and a
        // small cell would take more than the scaler's largest zoom.
        if (same && c.t.surface && !c.forced && c.own_w && c.own_h)
            copy = fitted(c.t.surface, 2 * c.t.surface->w, 2 * c.t.surface->h, 0x20000);
        own_w = c.own_w;
        own_h = c.own_h;
    }
    if (!copy)
        return false;
    // Told outside the lock: the look takes display_lock, which the main
    // thread may hold as it asks for a cell.
    look(PartialPicture{static_cast<const Uint8 *>(copy->pixels), copy->w, copy->h, copy->pitch,
                        PictureSize{own_w, own_h, 0}, copy->h, true});
    SDL_FreeSurface(copy);
    return true;
}
