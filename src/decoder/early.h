// The early decode: the picture named on the command line, begun before
// the loader runs (decode_early in decoder.h). The main thread owns it until
// the loader starts, and the loader from then on.
#pragma once
#include <sys/stat.h>

#include "decoder/watch.h"

// Hands over the decode begun early if it is of the file st describes
// (the request's), named as a JPEG or not as the request is, for no more
// room than it gives and for the same plan; false (and the early decode
// left as it is) otherwise.
bool take_early_decode(const struct stat &st, const DecodeRequest &r, Child &c);

// Begins decoding a picture before the loader runs, so that the picture
// named on the command line decodes while the display opens. The loader's
// first decode_picture of the same file, given no less room and the same
// plan, takes the decode over; any other decode, or drop_spare_memory, ends
// it. Called by the main thread before the loader starts, which owns it
// from then on.
void decode_early(const char *path, bool jpeg, const ViewPlan *plan = nullptr);
void end_early_decode();
