#include "decoder/budget.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decoder/pool.h"
#include "decoder/region.h"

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

namespace {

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

}  // namespace

size_t shared_room()
{
    size_t room = whole_pages(memory_limit), most = arena_room();
    return most && room > most ? most : room;
}

size_t room_given(size_t asked)
{
    size_t most = shared_room();
    return asked > most ? most : asked;
}

Uint32 time_allowed(off_t size)
{
    Uint64 mb = Uint64(size) >> 20;
    Uint64 ms = decode_time_limit_ms + mb * decode_time_per_mb_ms;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : Uint32(ms);
}

void decoder_init()
{
    const char *mb = getenv("GLINTBOX_MEMORY_MB");
    char *end = nullptr;
    unsigned long long v = mb ? strtoull(mb, &end, 10) : 0;
    if (mb && *mb >= '0' && *mb <= '9' && !*end && v > 0) {
        memory_limit = v > MEMORY_LIMIT_MAX >> 20 ? MEMORY_LIMIT_MAX : size_t(v) << 20;
    } else {
        // Set but no whole number of megabytes above 0 ("64M", "-1", "0"):
        // said, and taken as unset. An empty value is unset.
        if (mb && *mb)
            fprintf(stderr, "glintbox: GLINTBOX_MEMORY_MB=%s is not a number of megabytes; "
                            "using the memory available\n", mb);
        memory_limit = available_memory();
    }
    picture_budget = memory_limit > 2 * PROGRAM_RESERVE ? memory_limit - PROGRAM_RESERVE : memory_limit / 2;
}
