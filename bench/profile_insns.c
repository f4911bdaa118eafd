/* profile_insns.c: a qemu-user TCG plugin that counts the guest instructions
 * each translated block's start address runs, per process, for attributing
 * them to symbols (bench/start_profile.py).
 *   qemu-arm -plugin ./profile_insns.so,out=PREFIX PROGRAM...
 * writes PREFIX.PID for every process: lines "ADDRESS INSNS", hex address.
 * A process killed before its exit loses only what it ran since it last
 * wrote: it writes again at a system call once it has run another 10,000.
 * Counts are per process (a fork starts from zero); the inline add is not
 * atomic, so a second thread's blocks may lose a few. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "qemu_plugin_api.h"

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

struct block { uint64_t vaddr, insns; };
#define CHUNK 65536
struct chunk { struct chunk *next; int used; struct block b[CHUNK]; };
static struct chunk *chunks;
static uint64_t total;      /* bumped inline with each block's length */
static uint64_t written_at; /* total when last written */
static int my_pid;
static char prefix[4096];

static struct block *new_block(uint64_t vaddr)
{
    if (!chunks || chunks->used == CHUNK) {
        struct chunk *c = calloc(1, sizeof *c);
        if (!c)
            abort();
        c->next = chunks;
        chunks = c;
    }
    struct block *b = &chunks->b[chunks->used++];
    b->vaddr = vaddr;
    return b;
}

static void zero(void)
{
    for (struct chunk *c = chunks; c; c = c->next)
        for (int i = 0; i < c->used; i++)
            c->b[i].insns = 0;
    total = written_at = 0;
}

static void write_out(void)
{
    char path[4200], tmp[4220];
    snprintf(path, sizeof path, "%s.%d", prefix, my_pid);
    snprintf(tmp, sizeof tmp, "%s.new", path);
    FILE *f = fopen(tmp, "w");
    if (!f)
        return;
    for (struct chunk *c = chunks; c; c = c->next)
        for (int i = 0; i < c->used; i++)
            if (c->b[i].insns)
                fprintf(f, "%llx %llu\n", (unsigned long long)c->b[i].vaddr, (unsigned long long)c->b[i].insns);
    fclose(f);
    rename(tmp, path);
    written_at = total;
}

static void check_pid(void)
{
    int pid = getpid();
    if (pid != my_pid) { /* a fork: its own counts from here */
        my_pid = pid;
        zero();
    }
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2,
                       uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu, (void)num, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    check_pid();
    if (total - written_at > 10000)
        write_out();
}

static void on_tb(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    struct block *b = new_block(qemu_plugin_tb_vaddr(tb));
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->insns, n);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, n);
}

static void on_exit_(qemu_plugin_id_t id, void *p)
{
    (void)id, (void)p;
    check_pid();
    write_out();
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv)
{
    (void)info;
    snprintf(prefix, sizeof prefix, "profile");
    for (int i = 0; i < argc; i++)
        if (!strncmp(argv[i], "out=", 4))
            snprintf(prefix, sizeof prefix, "%s", argv[i] + 4);
    my_pid = getpid();
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_tb);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_atexit_cb(id, on_exit_, NULL);
    return 0;
}
