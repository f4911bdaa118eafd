// For now every cell is still to come.
#include "main/thumbs.h"

#include "files/listing.h"

std::atomic<bool> thumbs_changed{false};

void thumbs_start() {}
void thumbs_stop() {}
void thumbs_want(int, int, int, int) {}

static Thumb test_cells[FILE_LIST_SIZE];

void thumbs_new_list()
{
    for (Thumb &t : test_cells)
        t = Thumb{nullptr, 0, false};
}

Thumb thumb_of(int index)
{
    return index >= 0 && index < FILE_LIST_SIZE ? test_cells[index] : Thumb{nullptr, 0, false};
}

void thumbs_set_for_test(int index, const Thumb &t)
{
    if (index >= 0 && index < FILE_LIST_SIZE)
        test_cells[index] = t;
}
