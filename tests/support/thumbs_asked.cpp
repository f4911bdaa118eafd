/*
 * Records the arguments of the latest thumbs_want call, and how many came, before the real
 * function runs with the same values.
 */
#include "support/thumbs_asked.h"

int thumbs_asked_calls = 0;
ThumbsAsked thumbs_asked_last = {-1, -1, -1, -1};

// thumbs_want(int, int, int, int), by its linker name.
extern "C" void __real__Z11thumbs_wantiiii(int first, int count, int w, int h);

extern "C" void __wrap__Z11thumbs_wantiiii(int first, int count, int w, int h)
{
    thumbs_asked_calls++;
    thumbs_asked_last = {first, count, w, h};
    __real__Z11thumbs_wantiiii(first, count, w, h);
}
