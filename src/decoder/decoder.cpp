// One decode, one contained child process: it decodes into a region of
// shared memory of its own (pool.h), reports the picture's format through
// a pipe (child.h), and ends; the loader watches it meanwhile (watch.h).
// fork rather than exec: the child needs none of the thirty-odd libraries
// loaded again.
#include "decoder/decoder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "decoder/budget.h"
#include "decoder/child.h"
#include "decoder/early.h"
#include "decoder/jpeg.h"
#include "decoder/pool.h"
#include "decoder/sandbox.h"
#include "decoder/watch.h"

// The arena is mapped before the parent is forked, so that the parent, and
// any made again later, share it.
bool decoder_start()
{
    static bool said;
    if (!make_arena(shared_room())) {
        if (!said)
            fprintf(stderr, "glintbox: no shared memory for the decoder (%s): no picture can be shown\n", strerror(errno));
        said = true;
        return false;
    }
    said = false;
    return sandbox_start(decode_job, jpeg_warm_up, arena_base(), arena_size());
}

void decoder_stop()
{
    drop_spare_memory();
    sandbox_stop();
    drop_arena();
}

Decoded decode_picture(const DecodeRequest &request)
{
    struct stat st;
    Decoded unreadable{};
    unreadable.fault = FAULT_UNREADABLE;
    if (stat(request.path, &st) != 0 || !S_ISREG(st.st_mode)) {
        end_early_decode();
        return unreadable;
    }
    DecodeRequest r = request;
    r.room = room_given(r.room);
    Child c{};
    if (!take_early_decode(st, r, c) &&
        (end_early_decode(), !start_child(r, r.rows_written != nullptr, c, unreadable.fault)))
        return unreadable;  // or the viewer's own trouble, with nothing to say about the file
    Decoded d = finish_child(c, r);
    // Its child died with the decoder parent: once more, with a new one.
    Child again{};
    Uint8 fault;
    bool retry = false;
    if (!d.surface && !d.abandoned) {
        std::lock_guard<std::recursive_mutex> held(pool_lock);
        retry = sandbox_lost(c.id) && start_child(r, r.rows_written != nullptr, again, fault);
    }
    if (retry)
        d = finish_child(again, r);
    return d;
}
