// The loader waits in short slices, so it can give up on a child that
// crashed (end of file on the pipe), overran its time, or decodes a picture
// nobody wants any more, and have it killed.
#include "decoder/watch.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "decoder/budget.h"
#include "decoder/child.h"
#include "decoder/jpeg.h"
#include "decoder/sandbox.h"

std::atomic<Uint8> decoder_probe{PROBE_NONE};
bool decoder_filtered = false;

namespace {

constexpr int WAIT_SLICE_MS = 10;
constexpr size_t POPULATE_CHUNK = size_t(1) << 20;

// Tests only, any thread: the progress page of the last child told to wait
// (PROBE_HOLD).
std::atomic<Progress *> waiting{nullptr};

// Milliseconds on a clock of our own: SDL's ticks start with SDL_Init,
// after the first decode may have begun.
Uint32 now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Uint32(Uint64(t.tv_sec) * 1000 + Uint64(t.tv_nsec) / 1000000);
}

FileStamp stamp_from(const struct stat &st)
{
    return FileStamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// A shape a child gives is taken only within the room it was given, whole
// in a surface's row length, and with sides a picture can have; its bytes
// are counted in 64 bits, which no side and pitch within these can wrap.
bool shape_fits(int w, int h, int pitch, int bytes_per_pixel, size_t room)
{
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF)
        return false;
    return pitch >= w * bytes_per_pixel && pitch <= PITCH_MAX && rows_bytes(h, pitch) <= room;
}

// A picture held reduced is its own size divided, rounded up; one held whole is its own size. A child's word for anything
// else would send the view past the pixels held.
bool sizes_agree(int w, int h, int full_w, int full_h, int shift)
{
    if (shift < 0 || shift > HELD_SHIFT_MAX || full_w > 0xFFFF || full_h > 0xFFFF)
        return false;
    int round = (1 << shift) - 1;
    return (full_w + round) >> shift == w && (full_h + round) >> shift == h;
}

// Passes on the rows written since last told. The child may have been
// subverted by its file: its shape is taken only within the room.
void tell_rows(Child &c, RowsWritten told)
{
    if (!told || !c.progress)
        return;
    int rows = c.progress->rows.load(std::memory_order_acquire);
    if (rows <= c.rows_told)
        return;
    const Progress &g = *c.progress;
    int w = g.w, h = g.h, pitch = g.pitch, full_w = g.full_w, full_h = g.full_h, shift = g.shift;
    if (!shape_fits(w, h, pitch, 2, c.room) || rows > h || !sizes_agree(w, h, full_w, full_h, shift))
        return;
    c.rows_told = rows;
    told(PartialPicture{c.region->pixels, w, h, pitch, {Uint16(full_w), Uint16(full_h), Uint8(shift)}, rows, false});
}

// Passes on the child's first look once it is in, taken only within its
// room; the picture's own size as the child gives it, for the geometry.
void tell_look(Child &c, RowsWritten told)
{
    if (!told || c.look_told || !c.progress->look.load(std::memory_order_acquire))
        return;
    c.look_told = true;
    const Progress &g = *c.progress;
    int w = g.look_w, h = g.look_h, pitch = g.look_pitch, full_w = g.look_full_w, full_h = g.look_full_h;
    if (!shape_fits(w, h, pitch, 2, LOOK_ROOM) || full_w <= 0 || full_h <= 0 || full_w > 0xFFFF || full_h > 0xFFFF)
        return;
    const Uint8 *pixels = c.region->base + look_offset();
    told(PartialPicture{pixels, w, h, pitch, {Uint16(full_w), Uint16(full_h), 0}, h, true});
}

// Reads the child's plan and then its header in slices, making the pages
// of the plan meanwhile, passing on the rows written, and checking between
// slices whether to go on. False on a crash (end of file), the time limit,
// or abandonment; d says which.
bool await_header(Child &c, PictureHeader &h, const DecodeRequest &r, Decoded &d)
{
    Uint64 plan = 0;
    size_t made = 0;
    struct Part {
        char *to;
        size_t size;
    } parts[2] = {{reinterpret_cast<char *>(&plan), sizeof plan}, {reinterpret_cast<char *>(&h), sizeof h}};
    int part = 0;
    size_t got = 0;
    for (;;) {
        bool making = part > 0 && made < plan && plan <= c.room;
        struct pollfd p = {c.fd, POLLIN, 0};
        if (poll(&p, 1, making ? 0 : WAIT_SLICE_MS) > 0) {
            ssize_t n = read(c.fd, parts[part].to + got, parts[part].size - got);
            if (n == 0) {
                d.fault = FAULT_DAMAGED;  // it died before its word: a crash, or the filter
                return false;
            }
            if (n > 0 && (got += size_t(n)) == parts[part].size) {
                if (++part == 2)
                    return true;
                got = 0;
            }
        }
        if (making) {
            size_t n = plan - made < POPULATE_CHUNK ? size_t(plan - made) : POPULATE_CHUNK;
            madvise(c.region->pixels + made, n, MADV_POPULATE_WRITE);
            made += n;
        }
        tell_look(c, r.rows_written);
        tell_rows(c, r.rows_written);
        if (!r.wanted(r.index)) {
            d.abandoned = true;
            return false;
        }
        if (Sint32(now_ms() - c.deadline) >= 0) {
            d.fault = FAULT_TOO_SLOW;
            return false;
        }
    }
}

// A band is the part asked for, at its own size, within the picture.
bool band_agrees(const PictureHeader &h, const BandRect &b)
{
    return h.shift == 0 && h.w == b.w && h.h == b.h && h.full_w <= 0xFFFF && h.full_h <= 0xFFFF &&
           int(b.x) + b.w <= h.full_w && int(b.y) + b.h <= h.full_h;
}

bool header_fits(const PictureHeader &h, const Child &c)
{
    size_t room = c.room;
    if (h.magic != PICTURE_MAGIC)
        return false;
    if (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return false;
    if (!shape_fits(h.w, h.h, h.pitch, h.bits / 8, room))
        return false;
    if (c.banded ? !band_agrees(h, c.band) : !sizes_agree(h.w, h.h, h.full_w, h.full_h, h.shift))
        return false;
    // An animation's frames are 5-6-5, each of the picture's shape, all in the room.
    const Animation &a = h.animation;
    if (a.frames > 1 && (a.frames > FRAMES_MAX || h.bits != 16 || held_rows_bytes(h) > room))
        return false;
    return h.ncolors >= 0 && h.ncolors <= 256;
}

// The shared pixels become a surface of the viewer's; pages past the
// picture (left from the spare's last one) go.
SDL_Surface *adopt(Region &r, const PictureHeader &h)
{
    size_t used = whole_pages(size_t(held_rows_bytes(h)));
    if (r.touched > used)
        madvise(r.pixels + used, r.touched - used, MADV_REMOVE);
    r.touched = used;
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(r.pixels, h.w, h.h, h.bits, h.pitch, h.masks[0],
                                              h.masks[1], h.masks[2], h.masks[3]);
    if (!s) {
        empty_region(r);
        return nullptr;
    }
    if (s->format->palette && h.ncolors) {
        SDL_SetColors(s, const_cast<SDL_Color *>(h.colors), 0, h.ncolors);
        s->format->palette->ncolors = h.ncolors;
    }
    if (h.flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(s, SDL_SRCCOLORKEY, h.colorkey);
    SDL_SetAlpha(s, h.flags & SDL_SRCALPHA, h.alpha);
    return s;
}

// Only regular files reach the decoder: a FIFO or a device would block it.
int open_regular(const char *path, struct stat &st)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

DecodeJob job_for(const DecodeRequest &r, const Region &region, bool look)
{
    DecodeJob job{};
    if (r.plan) {
        job.plan = *r.plan;
        job.planned = 1;
    }
    job.room = r.room;
    job.budget = r.budget ? r.budget : picture_budget;
    job.memory_limit = memory_limit;
    job.region_size = region.size;
    job.region_at = Uint64(region.base - arena_base());
    const char *dot = strrchr(r.path, '.');
    if (dot && !strchr(dot, '/'))
        snprintf(job.ext, sizeof job.ext, "%s", dot + 1);
    job.jpeg = r.jpeg;
    job.look = look;
    job.thumb = r.thumb;
    job.all_frames = r.all_frames;
    job.probe = decoder_probe;
    if (r.band) {
        job.banded = 1;
        job.band = *r.band;
    }
    return job;
}

}  // namespace

// The arena is mapped before the parent is forked, so that the parent, and
// any made again later, share it.
bool decoder_start()
{
    static bool said;
    if (!make_arena(shared_room())) {
        if (!said)
            fprintf(stderr, "glintbox: no shared memory for the decoder (%s): no picture can be shown\n", strerror(errno));
        said = true;
        return false;
    }
    said = false;
    return sandbox_start(decode_job, jpeg_warm_up, arena_base(), arena_size());
}

void end_child(Child &c)
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    sandbox_kill(c.id);
    c.region->writer = c.id;
}

bool start_child(const DecodeRequest &request, bool look, Child &c, Uint8 &fault)
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    if (!sandbox_pid())
        decoder_start();
    struct stat st;
    int picture = open_regular(request.path, st);
    fault = picture < 0 ? FAULT_UNREADABLE : FAULT_NONE;
    if (picture < 0)
        return false;
    Region *r = room_region(pixels_offset() + shared_room());
    if (!arena_base())
        fault = FAULT_NO_SHARED_MEMORY;
    int fds[2] = {-1, -1};
    if (!r || pipe2(fds, O_CLOEXEC) != 0) {
        if (r)
            r->spare = true;
        close(picture);
        return false;
    }
    Progress *progress = new (r->base) Progress{};
    if (decoder_probe == PROBE_HOLD || decoder_probe == PROBE_HOLD_LOOK) {
        progress->hold.store(1);
        waiting.store(progress);
    }
    Uint32 id = sandbox_spawn(job_for(request, *r, look), picture, fds[1]);
    close(fds[1]);
    close(picture);
    if (!id) {
        close(fds[0]);
        empty_region(*r);
        return false;
    }
    const ViewPlan *plan = request.plan;
    c = Child{id, fds[0], r, request.room, progress, 0, false, now_ms() + time_allowed(st.st_size), stamp_from(st),
              st.st_dev, st.st_ino, request.jpeg, plan != nullptr, plan ? *plan : ViewPlan{},
              request.band != nullptr, request.band ? *request.band : BandRect{}};
    return true;
}

Decoded finish_child(Child &c, const DecodeRequest &r)
{
    Decoded d{};
    // On the heap: too big for a thread's stack, and two threads decode.
    std::unique_ptr<PictureHeader> header(new (std::nothrow) PictureHeader());
    if (!header) {
        close(c.fd);
        std::lock_guard<std::recursive_mutex> held(pool_lock);
        end_child(c);
        empty_region(*c.region);
        d.fault = FAULT_TOO_BIG;
        return d;
    }
    PictureHeader &h = *header;
    bool got = await_header(c, h, r, d);
    if (got)
        tell_rows(c, r.rows_written);  // the last rows, written before the header
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    decoder_filtered = c.progress->filtered.load(std::memory_order_relaxed);
    close(c.fd);
    end_child(c);
    forget_look(*c.region);
    if (got && h.magic == NEED_MAGIC)
        d.need = h.need ? h.need : 1;
    if (got && header_fits(h, c))
        d.surface = adopt(*c.region, h);
    if (got) {
        // Only words: a child that lies about them changes what is said.
        bool known = d.surface ? h.fault == FAULT_INCOMPLETE : h.fault < FAULT_INCOMPLETE;
        d.fault = known ? h.fault : Uint8(FAULT_NONE);
        d.takes = d.fault == FAULT_TOO_BIG ? h.takes : 0;
        if (!d.surface && !d.fault)
            d.fault = FAULT_DAMAGED;  // it said it had a picture, and had none we can take
    }
    if (!d.surface) {
        empty_region(*c.region);
        return d;
    }
    d.stamp = c.stamp;
    d.animation = h.animation;
    if (d.animation.frames < 2)
        d.animation.frames = 0;
    d.size = PictureSize{Uint16(h.full_w), Uint16(h.full_h), Uint8(h.shift)};
    d.tags = h.tags;
    return d;
}

// Both under pool_lock: the page they read is made anew for the next child
// under it, by whichever thread decodes.
bool decoder_child_waits()
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    Progress *p = waiting.load();
    return p && p->holding.load() == 1 && p->hold.load() == 1;
}

void decoder_let_go()
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    if (Progress *p = waiting.exchange(nullptr)) {
        p->hold.store(0);
        syscall(SYS_futex, futex_word(p->hold), FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
}

bool stamp_of(const char *path, FileStamp *stamp)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    *stamp = stamp_from(st);
    return true;
}

bool same_stamp(const FileStamp &a, const FileStamp &b)
{
    return a.size == b.size && a.mtime == b.mtime && a.mtime_ns == b.mtime_ns;
}
