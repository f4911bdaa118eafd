// One decode, one contained child process: it decodes into a region of
// shared memory of its own (pool.h), reports the picture's format through
// a pipe (child.h), and ends; the loader watches it meanwhile (watch.h).
// fork rather than exec: the child needs none of the thirty-odd libraries
// loaded again.
#include "decoder/decoder.h"

#include <sys/stat.h>


#include "decoder/budget.h"
#include "decoder/early.h"
#include "decoder/pool.h"
#include "decoder/sandbox.h"
#include "decoder/watch.h"

void drop_spare_memory()
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    end_early_decode();
    drop_spare_regions();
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
