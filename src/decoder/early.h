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
