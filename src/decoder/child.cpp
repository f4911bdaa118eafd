// A JPEG (or a camera raw's JPEG preview), a PNG, a WebP and a GIF are decoded
// straight into the region by their own libraries; anything else by
// SDL_image, then copied there. The child's state is its own: it is a process of one
// thread, and ends with its decode.
#include "decoder/child.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <SDL_image.h>

#include "decoder/budget.h"
#include "decoder/gif.h"
#include "decoder/headers.h"
#include "decoder/jpeg.h"
#include "decoder/raw.h"
#include "decoder/png.h"
#include "decoder/region.h"
#include "decoder/webp.h"
#include "scale/normalise.h"
#include "scale/rgb565.h"

namespace {

constexpr size_t COPY_CHUNK = size_t(1) << 20;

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

// The header says 5-6-5.
void as_565(PictureHeader &h)
{
    h.bits = 16;
    memcpy(h.masks, RGB565_MASKS, sizeof h.masks);
}

// A JPEG goes to RGB565 by the same blit SDL_DisplayFormat uses.
bool convert_to_565(SDL_Surface *decoded, void *shared, PictureHeader &h)
{
    SDL_Surface *out = rgb565_surface_from(shared, decoded->w, decoded->h, int(rgb565_pitch(decoded->w)));
    if (!out)
        return false;
    bool done = SDL_BlitSurface(decoded, nullptr, out, nullptr) == 0;
    h.w = out->w;
    h.h = out->h;
    h.pitch = out->pitch;
    as_565(h);
    SDL_FreeSurface(out);
    return done;
}

// bytes: the surface's, found to fit the room.
bool copy_as_decoded(SDL_Surface *s, size_t bytes, void *shared, PictureHeader &h)
{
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
int child_out = -1;    // the child's own, as is everything here
bool announced = false;

void announce(size_t bytes)
{
    if (announced)
        return;
    announced = true;
    Uint64 b = bytes;
    write_all(child_out, &b, sizeof b);
}

bool named_and_begun_as_jpeg(FILE *fp, const DecodeJob &job)
{
    int a = fgetc(fp), b = fgetc(fp);
    rewind(fp);
    return job.jpeg && a == 0xFF && b == 0xD8;
}

bool named_and_begun_as_raw(FILE *fp, const DecodeJob &job)
{
    Uint8 first[16];
    size_t n = fread(first, 1, sizeof first, fp);
    rewind(fp);
    return is_camera_raw(first, n, job.ext);
}

bool begun_as_png(FILE *fp, const DecodeJob &)
{
    return starts_as_png(fp);
}

bool begun_as_webp(FILE *fp, const DecodeJob &)
{
    return starts_as_webp(fp);
}

bool begun_as_gif(FILE *fp, const DecodeJob &)
{
    return starts_as_gif(fp);
}

bool anything(FILE *, const DecodeJob &)
{
    return true;
}

Progress *child_progress;  // the child's own page, if it has one
Uint8 child_probe;

// The shapes a child that lies gives, for the tests: each must be refused.
struct LieShape {
    int w, h, pitch;
};
constexpr LieShape BEYOND = {32000, 60000, 64000};  // 3.84 GB, each side and row within bounds
constexpr LieShape WRAPS = {65500, 32787, 131000};  // 4.29 GB: 129,704 bytes in 32 bits
struct Lie {
    Uint8 probe;
    LieShape shape;
};
constexpr Lie header_lies[] = {{PROBE_HEADER_BEYOND, BEYOND}, {PROBE_HEADER_WRAPS, WRAPS}};
constexpr Lie progress_lies[] = {{PROBE_ROWS_BEYOND, BEYOND}, {PROBE_ROWS_WRAP, WRAPS}};
constexpr Lie look_lies[] = {
    {PROBE_LOOK_BEYOND, {320, 1000, 640}},
    {PROBE_LOOK_WRAPS, WRAPS},
    {PROBE_LOOK_WIDE, {1 << 30, 1, 2}},
    {PROBE_LOOK_TALL, {1, 70000, 2}},
};

// The picture of that shape, its own size, held whole: if the probe lies so.
template <size_t N>
bool lie_shape(const Lie (&lies)[N], Uint8 probe, JpegOut &o)
{
    for (const Lie &l : lies)
        if (l.probe == probe) {
            o = JpegOut{};
            o.w = o.full_w = l.shape.w;
            o.h = o.full_h = l.shape.h;
            o.pitch = l.shape.pitch;
            return true;
        }
    return false;
}

void rows_written(const JpegOut &o, int rows)
{
    Progress *p = child_progress;
    if (!p)
        return;
    JpegOut said = o;
    lie_shape(progress_lies, child_probe, said);
    if (child_probe == PROBE_ROWS_PAST)
        rows = o.h + 1;
    if (!p->rows.load(std::memory_order_relaxed)) {
        p->w.store(said.w, std::memory_order_relaxed);
        p->h.store(said.h, std::memory_order_relaxed);
        p->pitch.store(said.pitch, std::memory_order_relaxed);
        p->full_w.store(said.full_w, std::memory_order_relaxed);
        p->full_h.store(said.full_h, std::memory_order_relaxed);
        p->shift.store(said.shift, std::memory_order_relaxed);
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

// Too big for the memory: with need, it would fit in the room the viewer
// can make.
bool too_big(PictureHeader &h, Uint64 takes, size_t need)
{
    h.fault = FAULT_TOO_BIG;
    h.takes = takes;
    h.need = need;
    return false;
}

// How a library decodes straight into the region.
using InPlace = bool (*)(FILE *fp, const JpegRequest &request, JpegOut &out);

// The picture from where fp is, by decode; orientation: where the file
// says none; animation: where an animation's frames are told, if it may be one.
bool decode_in_place(InPlace decode, FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h,
                     int orientation, Animation *animation = nullptr)
{
    JpegOut o;
    const JpegLook first = {region + look_offset(), LOOK_ROOM, look_written};
    const JpegRequest request = {region + pixels_offset(), size_t(job.room), picture_budget,
                                 job.planned ? &job.plan : nullptr, announce, job.banded ? nullptr : rows_written,
                                 job.look ? &first : nullptr, orientation, job.thumb != 0, animation,
                                 job.all_frames != 0, job.banded ? &job.band : nullptr};
    bool done = decode(fp, request, o);
    if (!done && o.need)  // within the budget unless too_big
        return too_big(h, o.need, o.too_big ? 0 : size_t(o.need));
    if (!done) {
        h.fault = ferror(fp) ? FAULT_UNREADABLE : FAULT_DAMAGED;  // it began as one
        return false;
    }
    if (o.cut_short)
        h.fault = FAULT_INCOMPLETE;
    h.w = o.w;
    h.h = o.h;
    h.pitch = o.pitch;
    as_565(h);
    h.full_w = o.full_w;
    h.full_h = o.full_h;
    h.shift = o.shift;
    h.tags = o.tags;
    return true;
}

bool decode_jpeg_file(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h)
{
    return decode_in_place(decode_jpeg, fp, job, region, h, 1);
}

bool decode_png_file(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h)
{
    return decode_in_place(decode_png, fp, job, region, h, 1);
}

bool decode_webp_file(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h)
{
    return decode_in_place(decode_webp, fp, job, region, h, 1, &h.animation);
}

bool decode_gif_file(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h)
{
    return decode_in_place(decode_gif, fp, job, region, h, 1, &h.animation);
}

// A camera raw shows its largest JPEG preview, upright by the raw's own
// orientation where the preview says none.
bool decode_raw(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h)
{
    RawPreview p;
    if (!find_raw_preview(fp, p)) {
        h.fault = ferror(fp) ? FAULT_UNREADABLE : FAULT_NOT_SUPPORTED;
        return false;
    }
    if (fseeko(fp, off_t(p.at), SEEK_SET)) {
        h.fault = FAULT_UNREADABLE;
        return false;
    }
    return decode_in_place(decode_jpeg, fp, job, region, h, p.orientation);
}

// What SDL_image says when it gives no picture; anything else it says is
// about a file it knew and could not read through.
struct SdlImageWord {
    const char *text;
    Uint8 fault;
};
constexpr SdlImageWord sdl_image_words[] = {
    {"Unsupported image format", FAULT_NOT_A_PICTURE},  // no reader knows its first bytes
    {"Unsupported TGA format", FAULT_NOT_A_PICTURE},    // a TGA has no signature but its header
    {"Out of memory", FAULT_TOO_BIG},
};

Uint8 sdl_image_fault(FILE *fp)
{
    if (ferror(fp))
        return FAULT_UNREADABLE;
    const char *said = IMG_GetError();
    for (const SdlImageWord &w : sdl_image_words)
        if (!strcmp(said, w.text))
            return w.fault;
    return FAULT_DAMAGED;
}

// Everything else goes through SDL_image: a JPEG by its name that is really
// another format still arrives as RGB565.
bool decode_with_sdl_image(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h)
{
    char path[sizeof job.ext + 2] = "x.";  // the name, as far as SDL_image and the headers look
    memcpy(path + 2, job.ext, sizeof job.ext);
    path[sizeof path - 1] = 0;
    const bool jpeg = job.jpeg;
    Uint8 *shared = region + pixels_offset();
    const size_t room = size_t(job.room);
    Uint64 expected = decoded_bytes_from_header(fp, path);
    if (expected > picture_budget)
        return too_big(h, expected, 0);
    if (expected > room)
        return too_big(h, expected, size_t(expected));
    announce(size_t(expected));
    SDL_RWops *rw = SDL_RWFromFP(fp, 0);
    if (!rw)
        return too_big(h, 0, 0);
    const char *dot = strrchr(path, '.');
    SDL_ClearError();
    SDL_Surface *s = IMG_LoadTyped_RW(rw, 1, const_cast<char *>(dot ? dot + 1 : ""));
    if (!s) {
        h.fault = sdl_image_fault(fp);
        return false;
    }
    // Made canonical, and opaque where its alpha says nothing, once and
    // here (the display format needs neither).
    if (!jpeg)
        normalise_picture(s);
    Uint64 bytes = rows_bytes(s->h, jpeg ? int(rgb565_pitch(s->w)) : s->pitch);
    if (bytes > picture_budget)
        return too_big(h, bytes, 0);
    if (bytes > room)
        return too_big(h, bytes, size_t(bytes));
    madvise(shared, size_t(bytes), MADV_POPULATE_WRITE);  // one call instead of a fault a page; may be unknown
    bool done = jpeg ? convert_to_565(s, shared, h) : copy_as_decoded(s, size_t(bytes), shared, h);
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
    else if (probe == PROBE_FRAMES_PAST || probe == PROBE_FRAMES_BEYOND)
        h.animation.frames = probe == PROBE_FRAMES_PAST ? 0xFFFF : FRAMES_MAX;
    JpegOut o;
    if (lie_shape(header_lies, probe, o)) {
        h.w = h.full_w = o.w;
        h.h = h.full_h = o.h;
        h.pitch = o.pitch;
        h.shift = 0;
        as_565(h);
    }
}

// Tried in order: the first whose sniff (by the file's first bytes and its
// name) takes the file decodes it; a band of it only where its decoder
// gives one.
struct Format {
    bool (*sniff)(FILE *fp, const DecodeJob &job);  // rewinds after
    bool (*decode)(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h);
    bool bands;
};
constexpr Format formats[] = {
    {named_and_begun_as_jpeg, decode_jpeg_file, true},
    {named_and_begun_as_raw, decode_raw, true},
    {begun_as_png, decode_png_file, true},
    {begun_as_webp, decode_webp_file, false},
    {begun_as_gif, decode_gif_file, false},
    {anything, decode_with_sdl_image, false},
};

bool decode_file(FILE *fp, const DecodeJob &job, Uint8 *region, PictureHeader &h)
{
    for (const Format &f : formats) {
        if (!f.sniff(fp, job))
            continue;
        if (job.banded && !f.bands) {
            h.fault = FAULT_NOT_SUPPORTED;
            return false;
        }
        return f.decode(fp, job, region, h);
    }
    return false;
}

}  // namespace

void decode_job(const DecodeJob &job, Uint8 *region, bool filtered)
{
    static PictureHeader h;
    child_out = CHILD_PIPE_FD;
    child_progress = reinterpret_cast<Progress *>(region);
    child_progress->filtered.store(filtered, std::memory_order_relaxed);
    child_probe = job.probe;
    JpegOut look, picture{};
    picture.full_w = 640;  // a picture's own size that is no lie
    picture.full_h = 480;
    if (lie_shape(look_lies, job.probe, look))
        look_written(picture, look);  // before the first word, as a real look is
    if (job.probe == PROBE_HOLD)
        wait_to_go(child_progress);
    picture_budget = size_t(job.budget);
    FILE *fp = fdopen(CHILD_PICTURE_FD, "rb");
    bool done = false;
    h.fault = FAULT_UNREADABLE;
    if (fp) {
        h.fault = FAULT_NONE;
        done = decode_file(fp, job, region, h);
        lie(job.probe, h);
    }
    // Always a word back: a pipe that ends without one is a crash.
    h.magic = done ? PICTURE_MAGIC : h.need ? NEED_MAGIC : FAILED_MAGIC;
    announce(0);
    write_all(CHILD_PIPE_FD, &h, sizeof h);
    _exit(0);  // never exit(): stdio buffers from before the fork are the viewer's
}
