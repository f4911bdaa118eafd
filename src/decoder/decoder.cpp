// One decode, one contained child process (see sandbox.h): it decodes into
// shared memory of its own, reports the picture's format through a pipe,
// and ends. The loader waits in short slices, so it can give up on a child
// that crashed (end of file on the pipe), overran its time, or decodes a
// picture nobody wants any more, and have it killed. fork rather than exec:
// the child needs none of the thirty-odd libraries loaded again.
#include "decoder/decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ctime>

#include <SDL_image.h>

#include "decoder/headers.h"
#include "decoder/jpeg.h"
#include "decoder/sandbox.h"
#include "scale/normalise.h"

// One decode's share: the limit is also the room mapped for the pixels, so
// a 32-bit program keeps most of its address space for the cache.
constexpr size_t MEMORY_LIMIT_MAX = SIZE_MAX / 16;
constexpr size_t MEMORY_LIMIT_DEFAULT = size_t(64) << 20;
// The viewer's own memory: code, libraries, display and work surfaces, the
// list, and what a decoder child writes of its own.
constexpr size_t PROGRAM_RESERVE = size_t(12) << 20;

size_t memory_limit = MEMORY_LIMIT_DEFAULT;
size_t picture_budget = MEMORY_LIMIT_DEFAULT - PROGRAM_RESERVE;
// A slow device (a 200 MHz ARM9 without NEON, some 150 million instructions a
// second) decodes a JPEG at about 3 s per MB of file, going by the
// instructions counted under qemu-arm; no good picture comes near this.
Uint32 decode_time_limit_ms = 30000;
Uint32 decode_time_per_mb_ms = 6000;
std::atomic<Uint8> decoder_probe{PROBE_NONE};
bool decoder_filtered = false;

namespace {

constexpr Uint32 PICTURE_MAGIC = 0x676c6278;  // a picture is in the shared room
constexpr Uint32 NEED_MAGIC = 0x676c626e;     // it would not fit: need says what it takes
constexpr int REGIONS_MAX = 8;
constexpr int WAIT_SLICE_MS = 10;
constexpr size_t COPY_CHUNK = size_t(1) << 20;
constexpr size_t POPULATE_CHUNK = size_t(1) << 20;
// The first look's own room in a region, between the progress page and the
// picture: room for a thumbnail of 320x240 and more, taken from no picture.
constexpr size_t LOOK_ROOM = size_t(256) << 10;

// What the child tells the loader about the picture in the shared mapping.
struct PictureHeader {
    Uint32 magic;
    int w, h, pitch;
    int bits;
    Uint32 masks[4];
    Uint32 flags;      // SDL_SRCCOLORKEY and SDL_SRCALPHA as the decoder left them
    Uint32 colorkey;
    Uint8 alpha;
    int ncolors;
    SDL_Color colors[256];
    int full_w, full_h, shift;
    size_t need;
};

// How far the child is with the rows of an upright JPEG, in the first page
// of its region: the shape is set before rows first moves. Atomic, so that
// the loader reads each value once whatever a child does meanwhile.
struct Progress {
    std::atomic<int> w, h, pitch, full_w, full_h, shift;
    std::atomic<int> rows;
    std::atomic<int> filtered;  // the child runs under its system-call filter
    std::atomic<int> hold;      // tests only: the child waits while this is 1
    std::atomic<int> holding;   // and says so
    // The first look, in its own room: its shape and the picture's own
    // size, set before look is.
    std::atomic<int> look_w, look_h, look_pitch, look_full_w, look_full_h;
    std::atomic<int> look;
};

// Tests only: the progress page of the last child begun held.
std::atomic<Progress *> held{nullptr};

int *futex_word(std::atomic<int> &a)
{
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex is a plain int");
    return reinterpret_cast<int *>(&a);
}

// Pixel memory shared with the decoder children: per picture, a memory
// descriptor of the whole room (after a page for the progress and the
// first look's room), of which
// only the pages written are ever allocated. The child maps the one it is
// given and no other. A picture's region outlives it as the spare, so the
// next decode writes to pages that already exist.
struct Region {
    Uint8 *base;      // the mapping; none: a free entry
    Uint8 *pixels;    // after the progress page and the first look
    int fd;
    size_t size;      // bytes mapped
    size_t touched;   // bytes from pixels that may hold pages
    bool spare;       // holds no picture
    Uint32 writer;    // the child last given it, until it is known gone
};
Region regions[REGIONS_MAX];  // the loader thread's (the main thread's before it runs)

// Milliseconds on a clock of our own: SDL's ticks start with SDL_Init,
// after the first decode may have begun.
Uint32 now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Uint32(Uint64(t.tv_sec) * 1000 + Uint64(t.tv_nsec) / 1000000);
}

size_t page_size()
{
    return size_t(sysconf(_SC_PAGESIZE));
}

size_t whole_pages(size_t n)
{
    size_t p = page_size();
    return n ? (n + p - 1) / p * p : p;
}

size_t mapped_bytes(int h, int pitch)
{
    return whole_pages(size_t(h) * size_t(pitch));
}

size_t shared_room()
{
    return whole_pages(memory_limit);
}

// Where the first look's room and the picture begin in a region.
size_t look_offset()
{
    return page_size();
}

size_t pixels_offset()
{
    return page_size() + LOOK_ROOM;
}

// The first look is read once it is told; its pages go with the decode.
void forget_look(Region &r)
{
    madvise(r.base + look_offset(), LOOK_ROOM, MADV_REMOVE);
}

FileStamp stamp_from(const struct stat &st)
{
    return FileStamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

Region *region_of(const void *pixels)
{
    for (Region &r : regions)
        if (r.base && r.pixels == pixels)
            return &r;
    return nullptr;
}

void unmap_region(Region &r)
{
    munmap(r.base, r.size);
    close(r.fd);
    r = Region{};
}

// Shared memory that only a descriptor reaches; where the kernel has no
// memfd_create (before 3.17, or without tmpfs), an unlinked file in a
// folder in memory.
int shared_memory_fd(size_t size)
{
    int fd = memfd_create("glintbox-picture", MFD_CLOEXEC);
    if (fd < 0 && errno == ENOSYS) {
        const char *tmp = getenv("TMPDIR");
        for (const char *dir : {tmp ? tmp : "/tmp", "/dev/shm", "/tmp"}) {
            char name[4096];
            if (snprintf(name, sizeof name, "%s/glintbox-XXXXXX", dir) >= int(sizeof name))
                continue;
            fd = mkostemp(name, O_CLOEXEC);
            if (fd >= 0) {
                unlink(name);
                break;
            }
        }
    }
    if (fd >= 0 && ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The spare if it is of the size wanted, else a new region. A spare last
// given to a child that was killed is taken only once that child is gone:
// till then it could still write to it.
Region *room_region(size_t size)
{
    for (Region &r : regions)
        if (r.base && r.spare && r.size == size) {
            if (r.writer) {
                sandbox_gone(r.writer, true);
                if (!r.touched)
                    madvise(r.base, r.size, MADV_REMOVE);
                else
                    forget_look(r);
            }
            r.writer = 0;
            r.spare = false;
            return &r;
        }
    drop_spare_memory();
    for (Region &r : regions) {
        if (r.base)
            continue;
        int fd = shared_memory_fd(size);
        if (fd < 0)
            return nullptr;
        void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
        if (m == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        Uint8 *base = static_cast<Uint8 *>(m);
        r = Region{base, base + pixels_offset(), fd, size, 0, false, 0};
        return &r;
    }
    return nullptr;
}

// A decode that failed may have written anywhere: all its pages go.
void empty_region(Region &r)
{
    madvise(r.base, r.size, MADV_REMOVE);
    r.touched = 0;
    r.spare = true;
}

// ---- the child ----

// Copies the decoded pixels into the shared room, handing each copied
// stretch back to the system, so the child holds the picture about once.
void copy_releasing(Uint8 *to, Uint8 *from, size_t bytes)
{
    size_t page = page_size();
    uintptr_t released = (uintptr_t(from) + page - 1) / page * page;
    for (size_t done = 0; done < bytes;) {
        size_t n = bytes - done < COPY_CHUNK ? bytes - done : COPY_CHUNK;
        memcpy(to + done, from + done, n);
        done += n;
        uintptr_t end = (uintptr_t(from) + done) / page * page;
        if (end > released) {
            madvise(reinterpret_cast<void *>(released), end - released, MADV_DONTNEED);
            released = end;
        }
    }
}

// A JPEG goes to RGB565 by the same blit SDL_DisplayFormat uses.
bool convert_to_565(SDL_Surface *decoded, void *shared, PictureHeader &h)
{
    int pitch = int(rgb565_pitch(decoded->w));
    SDL_Surface *out = SDL_CreateRGBSurfaceFrom(shared, decoded->w, decoded->h, 16, pitch,
                                                0xF800, 0x07E0, 0x001F, 0);
    if (!out)
        return false;
    bool done = SDL_BlitSurface(decoded, nullptr, out, nullptr) == 0;
    h.w = out->w;
    h.h = out->h;
    h.pitch = out->pitch;
    h.bits = 16;
    h.masks[0] = 0xF800;
    h.masks[1] = 0x07E0;
    h.masks[2] = 0x001F;
    h.masks[3] = 0;
    SDL_FreeSurface(out);
    return done;
}

bool copy_as_decoded(SDL_Surface *s, void *shared, PictureHeader &h)
{
    size_t bytes = size_t(s->h) * size_t(s->pitch);
    copy_releasing(static_cast<Uint8 *>(shared), static_cast<Uint8 *>(s->pixels), bytes);
    const SDL_PixelFormat *f = s->format;
    h.w = s->w;
    h.h = s->h;
    h.pitch = s->pitch;
    h.bits = f->BitsPerPixel;
    h.masks[0] = f->Rmask;
    h.masks[1] = f->Gmask;
    h.masks[2] = f->Bmask;
    h.masks[3] = f->Amask;
    h.flags = s->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA);
    h.colorkey = f->colorkey;
    h.alpha = f->alpha;
    if (f->palette) {
        h.ncolors = f->palette->ncolors < 256 ? f->palette->ncolors : 256;
        memcpy(h.colors, f->palette->colors, sizeof(SDL_Color) * h.ncolors);
    }
    return true;
}

void write_all(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

// The child's first word to the loader: how much of the room it will
// write, so the loader can have the pages made while it decodes.
int child_out = -1;
bool announced = false;

void announce(size_t bytes)
{
    if (announced)
        return;
    announced = true;
    Uint64 b = bytes;
    write_all(child_out, &b, sizeof b);
}

bool starts_as_jpeg(FILE *fp)
{
    int a = fgetc(fp), b = fgetc(fp);
    rewind(fp);
    return a == 0xFF && b == 0xD8;
}

Progress *child_progress;  // the child's own page, if it has one

void rows_written(const JpegOut &o, int rows)
{
    Progress *p = child_progress;
    if (!p)
        return;
    if (!p->rows.load(std::memory_order_relaxed)) {
        p->w.store(o.w, std::memory_order_relaxed);
        p->h.store(o.h, std::memory_order_relaxed);
        p->pitch.store(o.pitch, std::memory_order_relaxed);
        p->full_w.store(o.full_w, std::memory_order_relaxed);
        p->full_h.store(o.full_h, std::memory_order_relaxed);
        p->shift.store(o.shift, std::memory_order_relaxed);
    }
    p->rows.store(rows, std::memory_order_release);
}

// Tests only: a child waits here while its page says hold.
void wait_to_go(Progress *p)
{
    p->holding.store(1);
    while (p->hold.load() == 1)
        syscall(SYS_futex, futex_word(p->hold), FUTEX_WAIT, 1, nullptr, nullptr, 0);
}

Uint8 child_probe;

void look_written(const JpegOut &picture, const JpegOut &look)
{
    Progress *p = child_progress;
    p->look_w.store(look.w, std::memory_order_relaxed);
    p->look_h.store(look.h, std::memory_order_relaxed);
    p->look_pitch.store(look.pitch, std::memory_order_relaxed);
    p->look_full_w.store(picture.full_w, std::memory_order_relaxed);
    p->look_full_h.store(picture.full_h, std::memory_order_relaxed);
    p->look.store(1, std::memory_order_release);
    if (child_probe == PROBE_HOLD_LOOK)
        wait_to_go(p);
}

bool decode_with_libjpeg(FILE *fp, Uint8 *region, size_t room, const ViewPlan *plan, bool look, PictureHeader &h)
{
    JpegOut o;
    const JpegLook first = {region + look_offset(), LOOK_ROOM, look_written};
    bool done = decode_jpeg(fp, region + pixels_offset(), room, picture_budget, plan, o, announce, rows_written,
                            look ? &first : nullptr);
    h.need = o.need;
    if (!done)
        return false;
    h.w = o.w;
    h.h = o.h;
    h.pitch = o.pitch;
    h.bits = 16;
    h.masks[0] = 0xF800;
    h.masks[1] = 0x07E0;
    h.masks[2] = 0x001F;
    h.full_w = o.full_w;
    h.full_h = o.full_h;
    h.shift = o.shift;
    return true;
}

// Everything else goes through SDL_image: a JPEG by its name that is really
// another format still arrives as RGB565.
bool decode_with_sdl_image(FILE *fp, const char *path, bool jpeg, void *shared, size_t room, PictureHeader &h)
{
    size_t expected = decoded_bytes_from_header(fp, path);
    if (expected > picture_budget)
        return false;
    if (expected > room) {
        h.need = expected;
        return false;
    }
    announce(expected);
    SDL_RWops *rw = SDL_RWFromFP(fp, 0);
    if (!rw)
        return false;
    const char *dot = strrchr(path, '.');
    SDL_Surface *s = IMG_LoadTyped_RW(rw, 1, const_cast<char *>(dot ? dot + 1 : ""));
    if (!s)
        return false;
    // Made canonical, and opaque where its alpha says nothing, once and
    // here (the display format needs neither).
    if (!jpeg)
        normalise_picture(s);
    size_t bytes = jpeg ? rgb565_pitch(s->w) * size_t(s->h) : size_t(s->h) * size_t(s->pitch);
    if (bytes > picture_budget)
        return false;
    if (bytes > room) {
        h.need = bytes;
        return false;
    }
    madvise(shared, bytes, MADV_POPULATE_WRITE);  // one call instead of a fault a page; may be unknown
    bool done = jpeg ? convert_to_565(s, shared, h) : copy_as_decoded(s, shared, h);
    h.full_w = h.w;
    h.full_h = h.h;
    return done;
}

// A child that tells lies, for the tests: each must be refused.
void lie(Uint8 probe, PictureHeader &h)
{
    if (probe == PROBE_WRONG_PITCH)
        h.pitch = h.w * (h.bits / 8) - 1;
    else if (probe == PROBE_OWN_SIZE)
        h.full_w = h.w + 1;
    else if (probe == PROBE_SHIFT)
        h.shift = h.shift ? 0 : 1;
}

void decode_job(const DecodeJob &job, Uint8 *region, bool filtered)
{
    static PictureHeader h;
    child_out = CHILD_PIPE_FD;
    child_progress = reinterpret_cast<Progress *>(region);
    child_progress->filtered.store(filtered, std::memory_order_relaxed);
    child_probe = job.probe;
    if (job.probe == PROBE_HOLD)
        wait_to_go(child_progress);
    Uint8 *shared = region + pixels_offset();
    size_t room = size_t(job.room);
    picture_budget = size_t(job.budget);
    char name[sizeof job.ext + 2] = "x.";
    memcpy(name + 2, job.ext, sizeof job.ext);
    name[sizeof name - 1] = 0;
    FILE *fp = fdopen(CHILD_PICTURE_FD, "rb");
    if (fp) {
        const ViewPlan *plan = job.planned ? &job.plan : nullptr;
        bool done = job.jpeg && starts_as_jpeg(fp) ? decode_with_libjpeg(fp, region, room, plan, job.look, h)
                                                   : decode_with_sdl_image(fp, name, job.jpeg, shared, room, h);
        h.magic = done ? PICTURE_MAGIC : NEED_MAGIC;
        lie(job.probe, h);
        announce(0);
        if (done || h.need)
            write_all(CHILD_PIPE_FD, &h, sizeof h);
    }
    _exit(0);  // never exit(): stdio buffers from before the fork are the viewer's
}

// ---- the loader's side ----

// A picture held reduced is its own size divided as libjpeg divides it,
// rounded up; one held whole is its own size. A child's word for anything
// else would send the view past the pixels held.
bool sizes_agree(int w, int h, int full_w, int full_h, int shift)
{
    if (shift < 0 || shift > 3 || full_w > 0xFFFF || full_h > 0xFFFF)
        return false;
    int round = (1 << shift) - 1;
    return (full_w + round) >> shift == w && (full_h + round) >> shift == h;
}

// A decoder child under way, and what it decodes.
struct Child {
    Uint32 id;           // none: no child
    int fd;              // the pipe it reports through
    Region *region;      // the room it writes the pixels to
    size_t room;
    Progress *progress;  // its rows so far
    int rows_told;
    bool look_told;
    Uint32 deadline;     // on now_ms()
    FileStamp stamp;     // the file, as opened for it
    dev_t dev;
    ino_t ino;
    bool jpeg;
    bool planned;
    ViewPlan plan;
};

// The child has done, or is given up: it goes, and the region may be
// written by it until it is known gone.
void end_child(Child &c)
{
    sandbox_kill(c.id);
    c.region->writer = c.id;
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
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF || pitch < 2 * w || rows > h ||
        size_t(h) * size_t(pitch) > c.room || !sizes_agree(w, h, full_w, full_h, shift))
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
    if (w <= 0 || h <= 0 || pitch < 2 * w || size_t(h) * size_t(pitch) > LOOK_ROOM || full_w <= 0 ||
        full_h <= 0 || full_w > 0xFFFF || full_h > 0xFFFF)
        return;
    const Uint8 *pixels = c.region->base + look_offset();
    told(PartialPicture{pixels, w, h, pitch, {Uint16(full_w), Uint16(full_h), 0}, h, true});
}

// Reads the child's plan and then its header in slices, making the pages
// of the plan meanwhile, passing on the rows written, and checking between
// slices whether to go on. False on a crash (end of file), the time limit,
// or abandonment.
bool await_header(Child &c, PictureHeader &h, int index, StillWanted wanted, RowsWritten told, bool &abandoned)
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
            if (n == 0)
                return false;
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
        tell_look(c, told);
        tell_rows(c, told);
        if (!wanted(index)) {
            abandoned = true;
            return false;
        }
        if (Sint32(now_ms() - c.deadline) >= 0)
            return false;
    }
}

bool header_fits(const PictureHeader &h, size_t room)
{
    if (h.magic != PICTURE_MAGIC || h.w <= 0 || h.h <= 0 || h.w > 0xFFFF || h.h > 0xFFFF)
        return false;
    if (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return false;
    if (h.pitch < h.w * (h.bits / 8) || size_t(h.h) * size_t(h.pitch) > room)
        return false;
    if (!sizes_agree(h.w, h.h, h.full_w, h.full_h, h.shift))
        return false;
    return h.ncolors >= 0 && h.ncolors <= 256;
}

// The shared pixels become a surface of the viewer's; pages past the
// picture (left from the spare's last one) go.
SDL_Surface *adopt(Region &r, const PictureHeader &h)
{
    size_t used = mapped_bytes(h.h, h.pitch);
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

Uint32 time_allowed(off_t size)
{
    Uint64 mb = Uint64(size) >> 20;
    Uint64 ms = decode_time_limit_ms + mb * decode_time_per_mb_ms;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : Uint32(ms);
}

size_t available_memory()
{
    if (FILE *f = fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kb = 0;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                break;
        fclose(f);
        if (kb)
            return kb > MEMORY_LIMIT_MAX >> 10 ? MEMORY_LIMIT_MAX : size_t(kb) << 10;
    }
    long pages = sysconf(_SC_AVPHYS_PAGES);
    if (pages <= 0)
        return MEMORY_LIMIT_DEFAULT;
    unsigned long long bytes = (unsigned long long)pages * page_size();
    return bytes > MEMORY_LIMIT_MAX ? MEMORY_LIMIT_MAX : size_t(bytes);
}

Child early;  // begun before the loader ran; see decode_early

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

DecodeJob job_for(const char *path, bool jpeg, size_t room, size_t region_size, const ViewPlan *plan, bool look)
{
    DecodeJob job{};
    if (plan) {
        job.plan = *plan;
        job.planned = 1;
    }
    job.room = room;
    job.budget = picture_budget;
    job.memory_limit = memory_limit;
    job.region_size = region_size;
    const char *dot = strrchr(path, '.');
    if (dot && !strchr(dot, '/'))
        snprintf(job.ext, sizeof job.ext, "%s", dot + 1);
    job.jpeg = jpeg;
    job.look = look;
    job.probe = decoder_probe;
    return job;
}

bool start_child(const char *path, bool jpeg, size_t room, const ViewPlan *plan, bool look, Child &c)
{
    if (!sandbox_pid())
        decoder_start();
    struct stat st;
    int picture = open_regular(path, st);
    if (picture < 0)
        return false;
    Region *r = room_region(pixels_offset() + shared_room());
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
        held.store(progress);
    }
    Uint32 id = sandbox_spawn(job_for(path, jpeg, room, r->size, plan, look), picture, r->fd, fds[1]);
    close(fds[1]);
    close(picture);
    if (!id) {
        close(fds[0]);
        empty_region(*r);
        return false;
    }
    c = Child{id, fds[0], r, room, progress, 0, false, now_ms() + time_allowed(st.st_size), stamp_from(st),
              st.st_dev, st.st_ino, jpeg, plan != nullptr, plan ? *plan : ViewPlan{}};
    return true;
}

Decoded finish_child(Child &c, int index, StillWanted wanted, RowsWritten told)
{
    Decoded d{};
    static PictureHeader h;  // loader thread only; too big for its stack
    memset(&h, 0, sizeof h);
    bool got = await_header(c, h, index, wanted, told, d.abandoned);
    if (got)
        tell_rows(c, told);  // the last rows, written before the header
    decoder_filtered = c.progress->filtered.load(std::memory_order_relaxed);
    close(c.fd);
    end_child(c);
    forget_look(*c.region);
    if (got && h.magic == NEED_MAGIC)
        d.need = h.need ? h.need : 1;
    if (got && header_fits(h, c.room))
        d.surface = adopt(*c.region, h);
    if (!d.surface) {
        empty_region(*c.region);
        return d;
    }
    d.stamp = c.stamp;
    d.size = PictureSize{Uint16(h.full_w), Uint16(h.full_h), Uint8(h.shift)};
    return d;
}

}  // namespace

bool decoder_child_waits()
{
    Progress *p = held.load();
    return p && p->holding.load() == 1 && p->hold.load() == 1;
}

void decoder_let_go()
{
    if (Progress *p = held.exchange(nullptr)) {
        p->hold.store(0);
        syscall(SYS_futex, futex_word(p->hold), FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
}

bool decoder_start()
{
    return sandbox_start(decode_job, jpeg_warm_up);
}

void decoder_stop()
{
    drop_spare_memory();
    sandbox_stop();
}

void decoder_init()
{
    const char *mb = getenv("GLINTBOX_MEMORY_MB");
    char *end = nullptr;
    unsigned long long v = mb ? strtoull(mb, &end, 10) : 0;
    if (mb && *mb >= '0' && *mb <= '9' && !*end && v > 0)
        memory_limit = v > MEMORY_LIMIT_MAX >> 20 ? MEMORY_LIMIT_MAX : size_t(v) << 20;
    else
        memory_limit = available_memory();
    picture_budget = memory_limit > 2 * PROGRAM_RESERVE ? memory_limit - PROGRAM_RESERVE : memory_limit / 2;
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

Decoded decode_picture(const char *path, bool jpeg, size_t room, int index, StillWanted wanted, RowsWritten rows_written,
                       const ViewPlan *plan)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        end_early_decode();
        return Decoded{};
    }
    if (room > shared_room())
        room = shared_room();
    Child c = early;
    bool plan_kept = c.planned == (plan != nullptr) && (!plan || same_plan(c.plan, *plan));
    if (c.id && c.dev == st.st_dev && c.ino == st.st_ino && c.jpeg == jpeg && c.room <= room && plan_kept)
        early = Child{};
    else if (end_early_decode(), !start_child(path, jpeg, room, plan, rows_written != nullptr, c))
        return Decoded{};
    return finish_child(c, index, wanted, rows_written);
}

void decode_early(const char *path, bool jpeg, const ViewPlan *plan)
{
    if (!early.id)
        start_child(path, jpeg, picture_budget, plan, true, early);
}

void end_early_decode()
{
    if (!early.id)
        return;
    close(early.fd);
    end_child(early);
    empty_region(*early.region);
    early = Child{};
}

size_t picture_bytes(const SDL_Surface *s)
{
    return s ? mapped_bytes(s->h, s->pitch) : 0;
}

void release_picture(SDL_Surface *s)
{
    if (!s)
        return;
    Region *r = s->refcount == 1 ? region_of(s->pixels) : nullptr;
    SDL_FreeSurface(s);
    if (!r)
        return;
    for (Region &other : regions)
        if (other.base && other.spare) {
            unmap_region(*r);  // one spare is enough
            return;
        }
    r->spare = true;
}

void drop_spare_memory()
{
    end_early_decode();
    for (Region &r : regions)
        if (r.base && r.spare)
            unmap_region(r);
}
