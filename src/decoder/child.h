// The child's side: what runs in a contained decoder child, once the
// sandbox has set it up (see sandbox.h). It reads its picture, decodes it
// into its region and tells the loader what it wrote; nothing it says is
// taken on trust.
#pragma once
#include <SDL.h>

#include "decoder/sandbox.h"

// Decodes the job's picture from CHILD_PICTURE_FD into the region,
// reporting on CHILD_PIPE_FD, and ends the child: a ChildMain.
[[noreturn]] void decode_job(const DecodeJob &job, Uint8 *region, bool filtered);
