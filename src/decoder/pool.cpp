// Regions are slots of one arena of anonymous shared memory: it needs no
// file system, and a child forked after it is made has it without being
// handed anything. Each slot is a mapping of its own (one shared object
// each), so that a child growing its region with mremap meets the end of
// its own object, not the next slot.
#include "decoder/pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "decoder/region.h"
#include "decoder/sandbox.h"

namespace {

constexpr int REGIONS_MAX = 8;
// Less room than this for a picture is no use.
constexpr size_t ROOM_MIN = size_t(1) << 20;

Region regions[REGIONS_MAX];  // see pool.h; regions[i] is slot i
Uint8 *arena = nullptr;
size_t slot_size = 0;

Uint8 *slot(int i)
{
    return arena + size_t(i) * slot_size;
}

Region *region_of(const void *pixels)
{
    for (Region &r : regions)
        if (r.base && r.pixels == pixels)
            return &r;
    return nullptr;
}

// Its pages go; the slot waits for the next decode, and for its last
// writer to be gone before that.
void unmap_region(Region &r)
{
    bool kept = madvise(r.base, r.size, MADV_REMOVE) != 0;
    Uint32 writer = r.writer;
    r = Region{};
    r.writer = writer;
    r.kept = kept;
}

// Where the kernel cannot take shared pages back (MADV_REMOVE needs tmpfs
// in it), a free slot that holds pages is mapped anew. The parent, which
// holds the old memory and would hand it to its children, goes first: the
// next decode forks another, which shares the new.
void renew_kept_slots()
{
    bool any = false;
    for (const Region &r : regions)
        any |= !r.base && r.kept;
    if (!any)
        return;
    sandbox_retire();
    for (int i = 0; i < REGIONS_MAX; i++)
        if (!regions[i].base && regions[i].kept &&
            mmap(slot(i), slot_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
                 -1, 0) != MAP_FAILED)
            regions[i] = Region{};
}

// Reserves the whole range first, so the slots lie one after the other
// and a child unmaps the rest in two calls.
bool map_slots(size_t size)
{
    Uint64 total = Uint64(size) * REGIONS_MAX;
    if (total > SIZE_MAX)
        return false;
    void *m = mmap(nullptr, size_t(total), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED)
        return false;
    Uint8 *base = static_cast<Uint8 *>(m);
    for (int i = 0; i < REGIONS_MAX; i++)
        if (mmap(base + size_t(i) * size, size, PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED) {
            munmap(m, size_t(total));
            return false;
        }
    arena = base;
    slot_size = size;
    return true;
}

}  // namespace

std::recursive_mutex pool_lock;

bool make_arena(size_t room)
{
    if (arena)
        return true;
    for (size_t r = whole_pages(room); r >= ROOM_MIN; r = whole_pages(r / 2))
        if (map_slots(pixels_offset() + r))
            return true;
    return false;
}

void drop_arena()
{
    for (const Region &r : regions)
        if (r.base)
            return;
    if (arena)
        munmap(arena, slot_size * REGIONS_MAX);
    arena = nullptr;
    slot_size = 0;
    for (Region &r : regions)
        r = Region{};
}

Uint8 *arena_base()
{
    return arena;
}

size_t arena_size()
{
    return slot_size * REGIONS_MAX;
}

size_t arena_room()
{
    return arena ? slot_size - pixels_offset() : 0;
}

// A region last given to a child that was killed is taken only once that
// child is gone: till then it could still write to it.
Region *room_region(size_t size)
{
    if (!arena || size > slot_size)
        return nullptr;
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
    drop_spare_regions();
    renew_kept_slots();
    for (int i = 0; i < REGIONS_MAX; i++) {
        Region &r = regions[i];
        if (r.base || r.kept)
            continue;
        if (r.writer) {
            sandbox_gone(r.writer, true);
            madvise(slot(i), slot_size, MADV_REMOVE);  // what it wrote since
        }
        r = Region{slot(i), slot(i) + pixels_offset(), size, 0, false, 0, false};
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
    if (!s)
        return 0;
    const Region *r = region_of(s->pixels);  // an animation's frames too
    return r ? whole_pages(r->touched) : mapped_bytes(s->h, s->pitch);
}

void release_picture(SDL_Surface *s)
{
    if (!s)
        return;
    std::lock_guard<std::recursive_mutex> held(pool_lock);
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

void drop_spare_regions()
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    for (Region &r : regions)
        if (r.base && r.spare)
            unmap_region(r);
}

