// The memory budget and the time limits: what the pictures held and the
// decode under way may take, and how long a decode may run. The figures
// themselves (memory_limit, picture_budget, decode_time_*) are declared in
// decoder.h.
#pragma once
#include <SDL.h>
#include <sys/types.h>

#include <cstddef>

// Bytes of room a region holds for a picture: the memory limit, in whole
// pages, no more than the arena's slots were made for.
size_t shared_room();
// The room a decode asking for asked is given: no more than a region holds.
size_t room_given(size_t asked);
// How long a decode of a file of that size may run, in milliseconds.
Uint32 time_allowed(off_t size);
