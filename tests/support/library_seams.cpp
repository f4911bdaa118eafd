/*
 * Stands between the viewer's code and the library calls a test may want to fail. The linker sends
 * a wrapped call to its __wrap_ function, which looks at a global the test sets and then either
 * fails as the library would or passes on to __real_. No global is reset here, so a test that sets
 * one must put it back. The functions for held decodes work through the decoder's own probe
 * instead.
 */
#include "support/library_seams.h"

#include <jpeglib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "decoder/decoder.h"
#include "decoder/sandbox.h"
#include "support/decoders.h"

int jpeg_reads_until_failure = -1;

extern "C" JDIMENSION __real_jpeg_read_scanlines(j_decompress_ptr c, JSAMPARRAY rows, JDIMENSION max_lines);

extern "C" JDIMENSION __wrap_jpeg_read_scanlines(j_decompress_ptr c, JSAMPARRAY rows, JDIMENSION max_lines)
{
    // With 2, two calls pass and the third fails. The count then stays at 0, so later reads fail
    // too; it counts calls, not rows.
    if (jpeg_reads_until_failure == 0)
        (*c->err->error_exit)(reinterpret_cast<j_common_ptr>(c));
    if (jpeg_reads_until_failure > 0)
        jpeg_reads_until_failure--;
    return __real_jpeg_read_scanlines(c, rows, max_lines);
}

int write_fails_with = 0;

extern "C" ssize_t __real_write(int fd, const void *buf, size_t n);

extern "C" ssize_t __wrap_write(int fd, const void *buf, size_t n)
{
    if (write_fails_with) {
        errno = write_fails_with;
        return -1;
    }
    return __real_write(fd, buf, n);
}

bool hold_decodes()
{
    decoder_probe = PROBE_HOLD;
    return true;
}

bool hold_decodes_after_first_look()
{
    // There is one probe for both kinds of hold, so the last one asked for replaces the other.
    decoder_probe = PROBE_HOLD_LOOK;
    return true;
}

bool a_held_decode_waits(Uint32 within_ms)
{
    return wait_until(decoder_child_waits, within_ms);
}

void let_held_decode_go()
{
    decoder_let_go();
}

void stop_holding_decodes()
{
    decoder_probe = PROBE_NONE;
}

int shared_mmap_fails_with = 0;

static bool shared_mmap_fails(int flags)
{
    // Both flags must be there, so private mappings and shared ones over a file still reach the
    // real call.
    if (!shared_mmap_fails_with || !(flags & MAP_SHARED) || !(flags & MAP_ANONYMOUS))
        return false;
    errno = shared_mmap_fails_with;
    return true;
}

// Both names, as a 32-bit build with 64-bit file offsets calls mmap64; the
// offsets are the C library's own types for each, whatever off_t is here.
extern "C" void *__real_mmap(void *at, size_t n, int prot, int flags, int fd, long offset);
extern "C" void *__real_mmap64(void *at, size_t n, int prot, int flags, int fd, long long offset);

extern "C" void *__wrap_mmap(void *at, size_t n, int prot, int flags, int fd, long offset)
{
    return shared_mmap_fails(flags) ? MAP_FAILED : __real_mmap(at, n, prot, flags, fd, offset);
}

extern "C" void *__wrap_mmap64(void *at, size_t n, int prot, int flags, int fd, long long offset)
{
    return shared_mmap_fails(flags) ? MAP_FAILED : __real_mmap64(at, n, prot, flags, fd, offset);
}

bool no_memory_files = false;
std::atomic<int> memory_files_asked{0};

extern "C" int __real_memfd_create(const char *name, unsigned flags);

extern "C" int __wrap_memfd_create(const char *name, unsigned flags)
{
    // Counted before the check, so refused calls count too: a memfd_create and then a mkostemp add
    // 2.
    memory_files_asked++;
    if (no_memory_files) {
        errno = ENOSYS;
        return -1;
    }
    return __real_memfd_create(name, flags);
}

extern "C" int __real_mkostemp(char *name, int flags);

extern "C" int __wrap_mkostemp(char *name, int flags)
{
    memory_files_asked++;
    if (no_memory_files) {
        errno = EROFS;
        return -1;
    }
    return __real_mkostemp(name, flags);
}

int page_removal_fails_with = 0;

extern "C" int __real_madvise(void *at, size_t n, int advice);

extern "C" int __wrap_madvise(void *at, size_t n, int advice)
{
    // Other advice is passed on even while removals are made to fail.
    if (page_removal_fails_with && advice == MADV_REMOVE) {
        errno = page_removal_fails_with;
        return -1;
    }
    return __real_madvise(at, n, advice);
}
