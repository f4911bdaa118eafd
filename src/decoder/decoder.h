// The decoder: every picture is decoded in a child process of its own, into
// memory shared with the viewer, so the pixels are never copied between the
// two and the loader can kill the child at any moment. It knows nothing of
// the screens: the loader asks for a picture, and gets it or why not.
//
// What a file may do. A picture file may be made to do anything to the code
// that reads it: crash it (SDL_image 1.2 crashes on some files), keep it
// running for ever, eat all its memory, or take it over. So a decoder child
// - holds only its picture, its pipe and its own region: not the display's
//   connection, not other files, not the network, not the preferences;
// - keeps nothing of root: no capability, and a child of a root viewer
//   takes an unprivileged user's ids;
// - may not dump core, open files, make sockets or start processes, and
//   runs under a system-call filter that allows what decoding needs and
//   kills it for anything else (where the kernel has no filters, the rest
//   still holds);
// - is killed once it has crashed, overrun its time, or is no longer wanted.
// The viewer takes nothing a child says on trust: the shape of its picture
// is checked against the room it was given, and its region goes to the next
// decode only once the child is known gone. All a file can cost is its own
// picture, and the time allowed for it. (sandbox.h says how a child is made.)
//
// Words:
// - region: the shared memory a decode is given: a page for the child's
//   progress, the look's room, then the room (region.h);
// - room: the bytes of its region a picture's pixels may take; a decode
//   that needs more fails, saying what it would need;
// - held: a picture as the viewer keeps it once decoded, in its region, at
//   its reduction; the pictures held are the current one and its neighbours;
// - spare: a region that holds no picture, kept (one at a time) so that the
//   next decode writes to pages that already exist;
// - own size: a picture's size as its file has it, upright; the label, the
//   zoom and the fits refer to it;
// - reduction: the 1/2^shift of its own size a JPEG or WebP (1/1 to 1/8)
//   or a PNG (to 1/2^HELD_SHIFT_MAX) is held at, no larger than its view
//   needs, or smaller still to fit the memory;
// - look: a JPEG's first look, its EXIF thumbnail, decoded upright into a
//   room of its own in the region and shown while the picture decodes.
#pragma once
#include "decoder/budget.h"
#include "decoder/early.h"
#include "decoder/plan.h"
#include "decoder/pool.h"
#include "decoder/types.h"
#include "decoder/watch.h"

// Ends the decoder parent, with any child still there, at shut-down.
void decoder_stop();

// Gives back the memory kept for the next decode (ending a decode begun
// early that nobody took).
void drop_spare_memory();

// Decodes the picture at path in a child process; two threads may at once
// (the loader and the thumbnails': pool_lock, pool.h). JPEGs, WebPs and PNGs
// come back as RGB565, everything else as SDL_image gives it. Only regular
// files are decoded, and only into room bytes (more is a failure with need
// set); their scale and whether any picture can be held at all follow
// picture_budget. rows_written follows their rows as they come in, and a
// JPEG's first look where it carries one. Each is held no larger than it
// shows in the view planned (see decode_jpeg). With a band, a JPEG or PNG
// gives that part alone, whole-size; any other format none.
Decoded decode_picture(const DecodeRequest &request);

