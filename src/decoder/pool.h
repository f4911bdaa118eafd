// The pool: the regions of shared memory that hold the pictures and the
// decode under way. A picture's region outlives it as the spare, so that the
// next decode writes to pages that already exist. The pool, and every
// Region in it, is the loader thread's (the main thread's before the loader
// runs, and after it has ended).
#pragma once
#include <SDL.h>

#include <cstddef>

// A region as the viewer holds it: a memory descriptor of the progress
// page, the first look's room and the whole room (see region.h), of which
// only the pages written are ever allocated.
struct Region {
    Uint8 *base;      // the mapping; none: a free entry
    Uint8 *pixels;    // after the progress page and the first look
    int fd;
    size_t size;      // bytes mapped
    size_t touched;   // bytes from pixels that may hold pages
    bool spare;       // holds no picture
    Uint32 writer;    // the child last given it, until it is known gone
};

// The spare if it is of the size wanted, else a new region (the spare
// dropped); none if no region can be made.
Region *room_region(size_t size);
// A decode that failed may have written anywhere: all its pages go, and
// the region is the spare.
void empty_region(Region &r);
// The first look is read once it is told; its pages go with the decode.
void forget_look(Region &r);
