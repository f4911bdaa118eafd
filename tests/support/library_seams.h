// Seams in the libraries the viewer calls, linked into every test program
// (tests/CMakeLists.txt wraps the calls with the linker's --wrap, so they
// hold in static builds too). Each passes straight through unless a test
// asks otherwise.
#pragma once
#include <SDL.h>

#include <atomic>

// libjpeg's jpeg_read_scanlines: this many reads succeed, then the next
// leaves through the library's error exit, as libjpeg does on a fatal
// error; -1 (the start value) for never.
extern int jpeg_reads_until_failure;

// write(2) as the viewer's own code calls it: an errno to fail every call
// with, as a full disk does (ENOSPC); 0 (the start value) for never.
extern int write_fails_with;

// While decodes are held, a decoder child begun from then on waits, once
// contained and before it reads its file, until let go.
bool hold_decodes();                     // false if it cannot
// The same, but a child waits once it has written its first look (and
// only a child whose picture has one waits at all).
bool hold_decodes_after_first_look();
bool a_held_decode_waits(Uint32 within_ms);
void let_held_decode_go();               // one waiting child goes on
void stop_holding_decodes();             // children begun later do not wait

// mmap(2): an errno to fail shared anonymous mappings with, as a kernel
// that has no shared memory does; 0 (the start value) for never.
extern int shared_mmap_fails_with;

// memfd_create(2) and mkostemp(3), the ways to memory behind a file: while
// no_memory_files is set they fail as on a kernel without memfd and with
// no writable temporary folder; memory_files_asked counts the calls.
extern bool no_memory_files;
extern std::atomic<int> memory_files_asked;

// madvise(2): an errno to fail MADV_REMOVE with, as a kernel without tmpfs
// does on shared memory; 0 (the start value) for never.
extern int page_removal_fails_with;
