// The decoder's processes as the tests see them, and a file that keeps a
// decoder busy for ever.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "decoder/decoder.h"

// The pids of the processes that decode pictures for this one: the decoder
// parent's children. Ended ones not reaped yet count too, unless
// running_only.
std::set<int> decoder_processes(bool running_only = false);
// The pids of parent's children in a state (as /proc has it) that kept
// takes.
std::set<int> children_of(int parent, const std::function<bool(char)> &kept);

// Polls cond every millisecond until it holds or within_ms have passed;
// says whether it held.
bool wait_until(const std::function<bool()> &cond, Uint32 within_ms = 10000);

// True once no decoder process is running, within within_ms.
bool no_decoder_running(Uint32 within_ms = 10000);

// True once a decoder process not in before is running, within within_ms.
bool a_decoder_started(const std::set<int> &before, Uint32 within_ms = 10000);

// An XCF that SDL_image 1.2 reads for ever, whatever its memory holds: an
// unknown property whose length, read as a signed seek, goes back onto
// itself. Padded with zeros to size bytes (never cut); the loop never gets
// that far.
std::vector<unsigned char> endless_xcf(size_t size = 0);
void write_endless_xcf(const std::string &path, size_t size = 0);

// The decoder's limits as a test found them, put back as it ends.
struct SavedLimits {
    size_t memory = memory_limit, budget = picture_budget;
    Uint32 time = decode_time_limit_ms, per_mb = decode_time_per_mb_ms;
    ~SavedLimits()
    {
        memory_limit = memory;
        picture_budget = budget;
        decode_time_limit_ms = time;
        decode_time_per_mb_ms = per_mb;
    }
};
