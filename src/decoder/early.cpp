/*
 * Holds at most one decode begun ahead, in a slot that is empty while its id is 0. A matching
 * request takes it out, or it is ended and its region emptied.
 */
#include "decoder/early.h"

#include <unistd.h>

#include "decoder/budget.h"
#include "decoder/plan.h"

namespace {

Child early;  // begun before the loader ran; see decode_early

}  // namespace

bool take_early_decode(const struct stat &st, const DecodeRequest &r, Child &c)
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    const Child &e = early;
    // Plans match when both are absent or both are equal; same_plan runs only if both exist.
    bool plan_kept = e.planned == (r.plan != nullptr) && (!r.plan || same_plan(e.plan, *r.plan));
    // Device and inode identify the file, so another path to it still matches.
    if (!e.id || r.band || e.dev != st.st_dev || e.ino != st.st_ino || e.jpeg != r.jpeg || e.room > r.room || !plan_kept)
        return false;
    c = early;
    // Emptied so that a later end_early_decode cannot end the child the caller now has.
    early = Child{};
    return true;
}

void decode_early(const char *path, bool jpeg, const ViewPlan *plan)
{
    Uint8 fault;
    // Given the room decode_picture gives, so that the loader's takes it over.
    if (!early.id)
        start_child(DecodeRequest{path, jpeg, room_given(picture_budget), 0, nullptr, nullptr, plan}, true, early,
                    fault);
}

void end_early_decode()
{
    std::lock_guard<std::recursive_mutex> held(pool_lock);
    if (!early.id)
        return;
    close(early.fd);
    end_child(early);
    // Comes after end_child, as the child writes to this region.
    empty_region(*early.region);
    early = Child{};
}
