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

// Set by decoder_init at start-up, before the loader exists (tests set them
// while no decode is under way); read only after, by the thread that
// decodes. A child is sent picture_budget with its job.
extern size_t memory_limit;          // bytes the viewer may use: GLINTBOX_MEMORY_MB, else what is free
extern size_t picture_budget;        // of which pictures and decodes may take this much
extern Uint32 decode_time_limit_ms;  // base time a decode may take (grows with the file)
extern Uint32 decode_time_per_mb_ms; // and this much more per MB of file

// The memory limit from GLINTBOX_MEMORY_MB, else from the memory the machine
// has available now.
void decoder_init();
