// What the selector asks of the thumbnails: tests/CMakeLists.txt wraps
// thumbs_want (main/thumbs.h) with the linker's --wrap, and every call is
// counted and passed on as made. Main thread only.
#pragma once

struct ThumbsAsked {
    int first, count, w, h;
};
extern int thumbs_asked_calls;
extern ThumbsAsked thumbs_asked_last;
