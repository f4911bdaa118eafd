#include "decoder/early.h"

#include <unistd.h>

namespace {

Child early;  // begun before the loader ran; see decode_early

}  // namespace

bool take_early_decode(const struct stat &st, bool jpeg, size_t room, const ViewPlan *plan, Child &c)
{
    const Child &e = early;
    bool plan_kept = e.planned == (plan != nullptr) && (!plan || same_plan(e.plan, *plan));
    if (!e.id || e.dev != st.st_dev || e.ino != st.st_ino || e.jpeg != jpeg || e.room > room || !plan_kept)
        return false;
    c = early;
    early = Child{};
    return true;
}

void decode_early(const char *path, bool jpeg, const ViewPlan *plan)
{
    if (!early.id)
        start_child(path, jpeg, picture_budget, plan, true, early);
}

void end_early_decode()
{
    if (!early.id)
        return;
    close(early.fd);
    end_child(early);
    empty_region(*early.region);
    early = Child{};
}
