// Regions are made from memory that only a descriptor reaches, so a child
// can be handed its own and nothing else.
#include "decoder/pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "decoder/decoder.h"
#include "decoder/region.h"
#include "decoder/sandbox.h"

namespace {

constexpr int REGIONS_MAX = 8;

Region regions[REGIONS_MAX];  // see pool.h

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

}  // namespace

// A spare last given to a child that was killed is taken only once that
// child is gone: till then it could still write to it.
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

void empty_region(Region &r)
{
    madvise(r.base, r.size, MADV_REMOVE);
    r.touched = 0;
    r.spare = true;
}

void forget_look(Region &r)
{
    madvise(r.base + look_offset(), LOOK_ROOM, MADV_REMOVE);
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

