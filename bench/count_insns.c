/* count_insns.c: a qemu-user TCG plugin that counts the guest instructions a
 * program and every process it forks execute; at the first process's exit it
 * prints "insns TOTAL" and one "pid PID insns N" line per process.
 *   qemu-arm -plugin ./count_insns.so -d plugin PROGRAM...
 * With -plugin ./count_insns.so,page=PATH the shared page is PATH, made for
 * the run, so that another program can read the total so far (a uint64 at
 * its start) while the guest runs.
 * The plugin API's calls are declared in qemu_plugin_api.h.
 *
 * A forked guest is a fork of qemu, counter and all, and the viewer kills its
 * decoder child as soon as it has the picture, so the child's own exit
 * callback may never run. Each process therefore adds what it ran since its
 * last syscall to a page shared by all of them, at every syscall entry (the
 * fork itself included, so a child starts from zero). A killed child loses
 * only the few instructions after its last syscall. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "qemu_plugin_api.h"

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

#define SLOTS 256
struct shared {
    uint64_t total;
    uint32_t used, threads;
    struct { int32_t pid; uint64_t insns; } slot[SLOTS];
};

static uint64_t count;   /* this process's instructions, bumped inline per block */
static uint64_t flushed; /* how much of count is already in the shared page */
static int my_slot = -1, my_pid;
static struct shared *sh;

static void flush(void)
{
    uint64_t d = count - flushed;
    flushed = count;
    int pid = getpid();
    if (pid != my_pid) { /* first flush since a fork */
        my_pid = pid;
        my_slot = (int)__atomic_fetch_add(&sh->used, 1, __ATOMIC_SEQ_CST);
        if (my_slot < SLOTS)
            sh->slot[my_slot].pid = pid;
    }
    __atomic_fetch_add(&sh->total, d, __ATOMIC_SEQ_CST);
    if (my_slot < SLOTS)
        __atomic_fetch_add(&sh->slot[my_slot].insns, d, __ATOMIC_SEQ_CST);
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2,
                       uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu, (void)num, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    flush();
}

static void on_tb(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &count, qemu_plugin_tb_n_insns(tb));
}

/* The inline add is not atomic: counts are exact only for one guest thread
 * per process, so a second vCPU (guest thread) is reported. */
static void on_vcpu(qemu_plugin_id_t id, unsigned int vcpu)
{
    (void)id;
    if (vcpu > 0)
        __atomic_fetch_add(&sh->threads, 1, __ATOMIC_SEQ_CST);
}

static void on_exit_(qemu_plugin_id_t id, void *first_pid)
{
    (void)id;
    flush();
    if (getpid() != (int)(intptr_t)first_pid)
        return;
    char line[96];
    snprintf(line, sizeof line, "insns %llu\nthreads %u\n", (unsigned long long)sh->total, sh->threads);
    qemu_plugin_outs(line);
    for (uint32_t i = 0; i < sh->used && i < SLOTS; i++) {
        snprintf(line, sizeof line, "pid %d insns %llu\n", sh->slot[i].pid, (unsigned long long)sh->slot[i].insns);
        qemu_plugin_outs(line);
    }
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv)
{
    (void)info;
    int fd = -1;
    for (int i = 0; i < argc; i++)
        if (!strncmp(argv[i], "page=", 5)) {
            fd = open(argv[i] + 5, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ftruncate(fd, sizeof *sh) != 0)
                return -1;
        }
    sh = mmap(NULL, sizeof *sh, PROT_READ | PROT_WRITE, MAP_SHARED | (fd < 0 ? MAP_ANONYMOUS : 0), fd, 0);
    if (fd >= 0)
        close(fd);
    if (sh == MAP_FAILED)
        return -1;
    memset(sh, 0, sizeof *sh);
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_tb);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_vcpu_init_cb(id, on_vcpu);
    qemu_plugin_register_atexit_cb(id, on_exit_, (void *)(intptr_t)getpid());
    return 0;
}
