// For now every cell is still to come.
#include "main/thumbs.h"

std::atomic<bool> thumbs_changed{false};

void thumbs_start() {}
void thumbs_stop() {}
void thumbs_new_list() {}
void thumbs_want(int, int, int, int) {}
Thumb thumb_of(int) { return Thumb{nullptr, 0, false}; }
