// The pool: the regions of shared memory that hold the pictures and the
// decodes under way. A picture's region outlives it as the spare, so that the
// next decode writes to pages that already exist. The pool, and every
// Region in it, is guarded by pool_lock, and with it the viewer's side of
// the sandbox: two threads decode (the loader and the thumbnails'), each
// holding it only while it starts or ends a child or changes the pool,
// never while it waits for a child. The main thread uses it before the
// threads run and after they have ended.
//
// Every region is a slot of the arena: anonymous shared memory mapped once,
// before the decoder parent is forked, so that the parent and each child it
// forks have it too, and no file system (memfd, a temporary folder) is
// needed. A child unmaps all of the arena but its own region before it
// reads its file.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <mutex>

// Recursive: release_picture and drop_spare_memory take it, and the
// decoder's steps that call them hold it already.
extern std::recursive_mutex pool_lock;

// A region as the viewer holds it: a slot of the arena for the progress
// page, the first look's room and the whole room (see region.h), of which
// only the pages written are ever allocated.
struct Region {
    Uint8 *base;      // its slot of the arena; none: a free entry
    Uint8 *pixels;    // after the progress page and the first look
    size_t size;      // bytes of the slot it takes
    size_t touched;   // bytes from pixels that may hold pages
    bool spare;       // holds no picture
    Uint32 writer;    // the child last given it, until it is known gone (kept by a free entry)
    bool kept;        // a free entry whose pages the kernel did not take back
};

// Maps the arena, its slots of room bytes of pixels each (fewer where the
// address space has no room for them); false if no shared memory can be
// had. Call while no region is in use and no decoder parent runs.
bool make_arena(size_t room);
// Unmaps it, if no region is in use.
void drop_arena();
// Where it is, for the decoder parent (none: not made), and the most room
// for pixels a region can have.
Uint8 *arena_base();
size_t arena_size();
size_t arena_room();

// The spare if it is of the size wanted, else a new region (the spare
// dropped); none if no region can be made.
Region *room_region(size_t size);
// A decode that failed may have written anywhere: all its pages go, and
// the region is the spare.
void empty_region(Region &r);
// The first look is read once it is told; its pages go with the decode.
void forget_look(Region &r);

// The memory a decoded picture holds.
size_t picture_bytes(const SDL_Surface *s);

// Drops one reference to a picture that decode_picture made. The last one
// keeps its region as the spare, or gives it back if there is one. The
// pool is the loader thread's, or the main thread's while no loader runs.
void release_picture(SDL_Surface *s);
// Unmaps the regions kept as spares.
void drop_spare_regions();
