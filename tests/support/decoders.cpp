/*
 * Watches the decoder's processes from outside by reading /proc, and supplies the XCF that keeps
 * one busy. The two checks on running decoders are conditions handed to one polling loop, and each
 * poll scans /proc afresh through children_of, so nothing is remembered between polls.
 */
#include "support/decoders.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "decoder/sandbox.h"
#include "support/fixtures.h"

std::set<int> decoder_processes(bool running_only)
{
    return children_of(sandbox_pid(), [&](char state) { return !(running_only && state == 'Z'); });
}

std::set<int> children_of(int parent, const std::function<bool(char)> &kept)
{
    std::set<int> pids;
    DIR *d = opendir("/proc");
    if (!d)
        return pids;
    while (dirent *e = readdir(d)) {
        std::string stat = "/proc/" + std::string(e->d_name) + "/stat";
        FILE *f = fopen(stat.c_str(), "r");
        // A process can end between readdir and here; entries of /proc that are no process fail
        // here or in the match below.
        if (!f)
            continue;
        int pid = 0, ppid = 0;
        char state = 0;
        // The skipped name is not counted, so a full match gives 3. /proc/self names a process a
        // second time, and the set keeps its pid once.
        if (fscanf(f, "%d (%*[^)]) %c %d", &pid, &state, &ppid) == 3 && ppid == parent && kept(state))
            pids.insert(pid);
        fclose(f);
    }
    closedir(d);
    return pids;
}

bool wait_until(const std::function<bool()> &cond, Uint32 within_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
    for (;;) {
        // Tested before the clock, so a within_ms of 0 still gets one try.
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        usleep(1000);
    }
}

bool no_decoder_running(Uint32 within_ms)
{
    return wait_until([] { return decoder_processes(true).empty(); }, within_ms);
}

bool a_decoder_started(const std::set<int> &before, Uint32 within_ms)
{
    return wait_until([&] {
        for (int pid : decoder_processes(true))
            if (!before.count(pid))
                return true;
        return false;
    }, within_ms);
}

std::vector<unsigned char> endless_xcf(size_t size)
{
    std::vector<unsigned char> bytes = read_file(TEST_SOURCE_DIR "/support/endless.xcf");
    if (bytes.empty())
        ADD_FAILURE() << "tests/support/endless.xcf is missing";
    if (bytes.size() < size)
        bytes.resize(size, 0);
    return bytes;
}

void write_endless_xcf(const std::string &path, size_t size)
{
    write_file(path, endless_xcf(size));
}
