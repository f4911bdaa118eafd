// The decoder parent and the containment of its children. The first parent
// is forked before SDL opens the display and before the loader thread
// exists, so a child is the copy of a process with one thread, no X
// connection and nothing but its socket open.
//
// A parent that dies (killed, the OOM killer, a fault) is reaped by the
// viewer when it next talks to it, and another is forked then, from the
// thread that decodes, so that the next decode works:
// - the new parent has that one thread; it closes every descriptor but its
//   socket at once (so holds no display connection) and sets its signals
//   back to their defaults;
// - it needs nothing that another thread may have held locked at the fork:
//   the filter is compiled in the viewer before the first fork; prepare
//   runs in the forking thread just before each fork, so what it leaves
//   (libjpeg's answer on the processor, that thread's) is the parent's; the
//   arena is mapped in the viewer; the parent itself only polls, forks and
//   reaps, and glibc keeps malloc usable across fork for its children;
// - its children were sent SIGKILL as it died (their death signal): their
//   regions serve again only once each no longer runs, and a decode whose
//   child died so is made once more (once only, so a parent that cannot
//   live fails the decode rather than loops).
// The death signal follows the thread that forked: a parent made by the
// loader thread dies with it, and the next decode makes another.
#include "decoder/sandbox.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

enum : Uint32 { MSG_SPAWN = 1, MSG_KILL, MSG_SPAWNED, MSG_GONE };

struct Message {
    Uint32 type;
    Uint32 id;
    Sint32 pid;  // MSG_SPAWNED: the child's, or -1
    DecodeJob job;
};

constexpr int JOB_FDS = 2;  // the picture, the pipe
constexpr int PARENT_SOCKET_FD = 3;
constexpr int LIVE_MAX = 32;

// ---- both sides ----

bool send_message(int fd, const Message &m, const int *fds, int nfds)
{
    iovec io = {const_cast<Message *>(&m), sizeof m};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * JOB_FDS)];
    if (nfds) {
        h.msg_control = control;
        h.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
        cmsghdr *c = CMSG_FIRSTHDR(&h);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
        memcpy(CMSG_DATA(c), fds, sizeof(int) * nfds);
    }
    for (;;) {
        ssize_t n = sendmsg(fd, &h, MSG_NOSIGNAL);
        if (n == ssize_t(sizeof m))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// One whole message, with the descriptors that came with it (the rest of
// fds set to -1); false at end of file or on an error.
bool receive_message(int fd, Message &m, int *fds, int nfds)
{
    iovec io = {&m, sizeof m};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * JOB_FDS)];
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    for (int i = 0; i < nfds; i++)
        fds[i] = -1;
    ssize_t n;
    do
        n = recvmsg(fd, &h, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    int got = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        int count = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < count; i++) {
            int d;
            memcpy(&d, CMSG_DATA(c) + sizeof(int) * i, sizeof d);
            if (got < nfds)
                fds[got++] = d;
            else
                close(d);
        }
    }
    return n == ssize_t(sizeof m);
}

// Closes every descriptor from lowest up.
void close_from(int lowest)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, unsigned(lowest), ~0u, 0u) == 0)
        return;
#endif
    int open_max = int(sysconf(_SC_OPEN_MAX));
    if (open_max <= 0 || open_max > 65536)
        open_max = 65536;
    for (int fd = lowest; fd < open_max; fd++)
        close(fd);
}

// Standard input, output and error read and write nothing.
void null_standard_fds()
{
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++)
        if (null != fd)
            dup2(null, fd);
    if (null > 2)
        close(null);
}

void default_signals()
{
    for (int s = 1; s < NSIG; s++)
        if (s != SIGKILL && s != SIGSTOP)
            signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// ---- the child ----

// What is mapped now plus what this decode may use.
void limit_memory(Uint64 limit_bytes)
{
    long pages = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    rlim_t mapped = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    rlim_t limit = mapped + rlim_t(limit_bytes);
    if (limit < mapped || Uint64(rlim_t(limit_bytes)) != limit_bytes)
        return;  // would wrap: no limit beyond the machine's own
    struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_AS, &r);
}

void set_limit(int resource, rlim_t n)
{
    struct rlimit r = {n, n};
    setrlimit(resource, &r);
}

// The system calls a decode makes: reading its file, managing its memory,
// writing to its pipe (and to the null standard output and error, where a
// library prints a warning), and ending. Nothing may be mapped executable.
const char *const ALLOWED[] = {
    "read", "readv", "pread64", "lseek", "_llseek",
    "fstat", "fstat64", "newfstatat", "fstatat64", "statx",
    "brk", "munmap", "mremap", "madvise",
    "close", "exit", "exit_group", "rt_sigreturn", "sigreturn", "rt_sigprocmask", "restart_syscall",
    "futex", "futex_time64", "sched_yield",
    "clock_gettime", "clock_gettime64", "gettimeofday", "sysinfo",
};
const int WRITABLE[] = {1, 2, CHILD_PIPE_FD};

// The filter as the kernel takes it, made once in the parent: a child only
// loads it.
sock_filter filter_code[1024];
sock_fprog filter = {0, filter_code};

// Allows the call of that name, with at most one condition on its
// arguments; a call this processor does not have is left out.
bool allow(scmp_filter_ctx f, const char *name, const scmp_arg_cmp *condition = nullptr)
{
    int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR || nr < 0)
        return true;
    return condition ? seccomp_rule_add_array(f, SCMP_ACT_ALLOW, nr, 1, condition) == 0
                     : seccomp_rule_add(f, SCMP_ACT_ALLOW, nr, 0) == 0;
}

scmp_filter_ctx make_rules()
{
    const int api = seccomp_api_get();
    scmp_filter_ctx f = seccomp_init(api >= 3 ? SCMP_ACT_KILL_PROCESS : SCMP_ACT_KILL);
    if (!f)
        return nullptr;
    bool ok = true;
    for (const char *name : ALLOWED)
        ok &= allow(f, name);
    for (const char *name : {"write", "writev"})
        for (int fd : WRITABLE) {
            const scmp_arg_cmp to_fd = SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(fd));
            ok &= allow(f, name, &to_fd);
        }
    for (const char *name : {"fcntl", "fcntl64"})  // stdio asks a descriptor's flags
        for (int cmd : {F_GETFL, F_GETFD}) {
            const scmp_arg_cmp asks = SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(cmd));
            ok &= allow(f, name, &asks);
        }
    // Asking where the signal stack is, setting none: a longjmp out of
    // libjpeg asks it, under a sanitizer or glibc's checks.
    const scmp_arg_cmp asks_only = SCMP_A0(SCMP_CMP_EQ, 0);
    ok &= allow(f, "sigaltstack", &asks_only);
    const scmp_arg_cmp not_executable = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
    for (const char *name : {"mmap", "mmap2", "mprotect"})
        ok &= allow(f, name, &not_executable);
    if (!ok) {
        seccomp_release(f);
        return nullptr;
    }
    return f;
}

// The rules compiled to the kernel's code, through a pipe (libseccomp
// writes it to a descriptor); none if anything fails.
void make_filter()
{
    scmp_filter_ctx rules = make_rules();
    int p[2];
    if (!rules || pipe(p) != 0) {
        if (rules)
            seccomp_release(rules);
        return;
    }
    size_t got = 0;
    if (seccomp_export_bpf(rules, p[1]) == 0) {
        close(p[1]);
        p[1] = -1;
        ssize_t n;
        char *to = reinterpret_cast<char *>(filter_code);
        while (got < sizeof filter_code && (n = read(p[0], to + got, sizeof filter_code - got)) > 0)
            got += size_t(n);
    }
    if (p[1] >= 0)
        close(p[1]);
    close(p[0]);
    seccomp_release(rules);
    if (got && got % sizeof(sock_filter) == 0 && got < sizeof filter_code)
        filter.len = static_cast<unsigned short>(got / sizeof(sock_filter));
}

// The arena, as the viewer maps it; a child keeps only its own region of
// it, [own, own_end).
Uint8 *arena = nullptr;
size_t arena_bytes = 0;
Uint8 *own = nullptr, *own_end = nullptr;

// Unmaps all of the arena but the job's region, which it gives; none if
// the job's region is not in the arena or the rest cannot go.
Uint8 *own_region(const DecodeJob &job)
{
    if (!arena || job.region_at > arena_bytes || job.region_size > arena_bytes - job.region_at)
        return nullptr;
    own = arena + size_t(job.region_at);
    own_end = own + size_t(job.region_size);
    size_t after = size_t(arena + arena_bytes - own_end);
    if ((own > arena && munmap(arena, size_t(own - arena)) != 0) || (after && munmap(own_end, after) != 0))
        return nullptr;
    return own;
}

// What a test asks a contained child to try; each would work without the
// filter (or, for the arena, without unmapping the rest), and none may
// with it.
void probe(Uint8 what)
{
    char byte = 0;
    if (what == PROBE_OTHER_REGION) {
        volatile Uint8 *other = own > arena ? arena : own_end;
        if (*other == 0x5a)
            errno = 0;
    } else if (what == PROBE_OPEN)
        close(open("/dev/null", O_RDONLY));
    else if (what == PROBE_SOCKET)
        close(socket(AF_UNIX, SOCK_STREAM, 0));
    else if (what == PROBE_WRITE && write(CHILD_PICTURE_FD, &byte, 1) < 0)
        errno = 0;
}

// Puts fd at to, whatever number it has now and whatever is at to.
void place(int &fd, int to)
{
    if (fd != to) {
        dup2(fd, to);
        close(fd);
        fd = to;
    }
}

[[noreturn]] void run_child(const DecodeJob &job, int fds[JOB_FDS], pid_t parent, ChildMain child_main)
{
    default_signals();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    // Each to a number above where they go, then in place.
    for (int i = 0; i < JOB_FDS; i++) {
        int high = fcntl(fds[i], F_DUPFD, 16);
        close(fds[i]);
        fds[i] = high;
    }
    close(PARENT_SOCKET_FD);
    null_standard_fds();
    place(fds[0], CHILD_PICTURE_FD);
    place(fds[1], CHILD_PIPE_FD);
    close_from(CHILD_PIPE_FD + 1);
    Uint8 *region = own_region(job);
    if (!region)
        _exit(1);
    limit_memory(job.memory_limit);
    set_limit(RLIMIT_CORE, 0);
    set_limit(RLIMIT_FSIZE, 0);
    set_limit(RLIMIT_NOFILE, CHILD_PIPE_FD + 1);
    set_limit(RLIMIT_NPROC, 0);
    prctl(PR_SET_DUMPABLE, 0);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Where the kernel has no filters (as under qemu-arm) the rest still holds.
    bool filtered = filter.len && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    probe(job.probe);
    child_main(job, region, filtered);
    _exit(0);
}

// ---- the parent ----

struct Kid {
    pid_t pid;  // none: a free entry
    Uint32 id;
};
constexpr int KIDS_MAX = LIVE_MAX * 2;
Kid kids[KIDS_MAX];  // the decoder parent's: its children

void kill_all()
{
    for (const Kid &k : kids)
        if (k.pid)
            kill(k.pid, SIGKILL);
}

void tell_gone(int sock)
{
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
        for (int i = 0; i < KIDS_MAX; i++)
            if (kids[i].pid == pid) {
                Message m{MSG_GONE, kids[i].id, pid, {}};
                send_message(sock, m, nullptr, 0);
                kids[i] = Kid{};
            }
}

void spawn(int sock, const Message &m, int fds[JOB_FDS], ChildMain child_main)
{
    Message reply{MSG_SPAWNED, m.id, -1, {}};
    int free_kid = -1;
    for (int i = 0; i < KIDS_MAX && free_kid < 0; i++)
        if (!kids[i].pid)
            free_kid = i;
    bool complete = fds[0] >= 0 && fds[1] >= 0;
    if (complete && free_kid >= 0) {
        pid_t self = getpid();
        pid_t pid = fork();
        if (pid == 0)
            run_child(m.job, fds, self, child_main);
        if (pid > 0) {
            kids[free_kid] = Kid{pid, m.id};
            reply.pid = pid;
        }
    }
    for (int i = 0; i < JOB_FDS; i++)
        if (fds[i] >= 0)
            close(fds[i]);
    send_message(sock, reply, nullptr, 0);
}

[[noreturn]] void parent_loop(pid_t viewer, ChildMain child_main)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != viewer)
        _exit(0);
    prctl(PR_SET_NAME, "glintbox-decode");
    default_signals();
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    int reaped = signalfd(-1, &chld, SFD_CLOEXEC);
    for (;;) {
        pollfd p[2] = {{PARENT_SOCKET_FD, POLLIN, 0}, {reaped, POLLIN, 0}};
        if (poll(p, 2, reaped < 0 ? 10 : -1) < 0 && errno != EINTR)
            break;
        if (reaped < 0 || p[1].revents) {
            signalfd_siginfo info;
            if (reaped >= 0 && read(reaped, &info, sizeof info) < 0)
                errno = 0;
            tell_gone(PARENT_SOCKET_FD);
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        Message m;
        int fds[JOB_FDS];
        if (!receive_message(PARENT_SOCKET_FD, m, fds, JOB_FDS)) {
            for (int fd : fds)
                if (fd >= 0)
                    close(fd);
            break;  // the viewer is gone
        }
        if (m.type == MSG_SPAWN) {
            spawn(PARENT_SOCKET_FD, m, fds, child_main);
            continue;
        }
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        for (Kid &k : kids)
            if (m.type == MSG_KILL && k.pid && k.id == m.id)
                kill(k.pid, SIGKILL);
    }
    kill_all();
    _exit(0);
}

// ---- the viewer's side (the loader thread's, or the main thread's before it runs) ----

ChildMain started_main = nullptr;
void (*started_prepare)() = nullptr;
bool filter_made = false;
int viewer_socket = -1;
std::atomic<pid_t> parent_pid{0};  // written by the thread that decodes, read by tests on others
std::atomic<Uint32> last_id{0};    // written by the loader, read by tests on other threads
Uint32 live[LIVE_MAX];             // children made and not yet heard gone
pid_t live_pid[LIVE_MAX];          // and their pids
Uint32 parent_first_id = 1;        // the first child of the parent now
Uint32 lost_first = 0, lost_last = 0;  // the children of the last parent that died

void forget(Uint32 id)
{
    for (Uint32 &l : live)
        if (l == id)
            l = 0;
}

bool is_live(Uint32 id)
{
    for (Uint32 l : live)
        if (l && l == id)
            return true;
    return false;
}

// A child of a parent that died was sent SIGKILL as the parent died; it is
// gone once it no longer runs (a zombie writes nothing) or its pid is.
void await_end(pid_t pid)
{
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    for (;;) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;  // gone, or no /proc: the signal sent is all there is
        char stat[512];
        ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        const char *name_end = n > 0 ? static_cast<const char *>(memrchr(stat, ')', size_t(n))) : nullptr;
        if (!name_end || name_end + 2 >= stat + n || name_end[2] == 'Z' || name_end[2] == 'X')
            return;
        sched_yield();
    }
}

// The parent died, or will not hear: it is reaped, and its children are
// gone once they no longer run.
void lose_parent()
{
    close(viewer_socket);
    viewer_socket = -1;
    pid_t pid = parent_pid;
    if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    parent_pid = 0;
    for (int i = 0; i < LIVE_MAX; i++)
        if (live[i])
            await_end(live_pid[i]);
    memset(live, 0, sizeof live);
    lost_first = parent_first_id;
    lost_last = last_id;
}

// Takes the parent's next word, waiting for it if wait; false if none.
bool hear(bool wait, Message &m)
{
    if (viewer_socket < 0)
        return false;
    pollfd p = {viewer_socket, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, wait ? -1 : 0);
    while (r < 0 && errno == EINTR);
    if (r <= 0)
        return false;
    int none[1];
    if (!receive_message(viewer_socket, m, none, 0)) {
        lose_parent();
        return false;
    }
    if (m.type == MSG_GONE)
        forget(m.id);
    return true;
}

void hear_all()
{
    Message m;
    while (hear(false, m)) {
    }
}

bool start_parent()
{
    if (!started_main)
        return false;
    if (!filter_made) {
        make_filter();
        filter_made = true;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    if (started_prepare)
        started_prepare();
    pid_t viewer = getpid();
    fflush(nullptr);  // nothing buffered is written twice
    pid_t pid = fork();
    if (pid == 0) {
        if (sv[1] != PARENT_SOCKET_FD) {
            dup2(sv[1], PARENT_SOCKET_FD);  // without close-on-exec, as it happens
            close(sv[1]);
        } else {
            fcntl(sv[1], F_SETFD, 0);
        }
        if (sv[0] != PARENT_SOCKET_FD)
            close(sv[0]);
        null_standard_fds();
        close_from(PARENT_SOCKET_FD + 1);
        parent_loop(viewer, started_main);
    }
    close(sv[1]);
    if (pid < 0) {
        close(sv[0]);
        return false;
    }
    viewer_socket = sv[0];
    parent_pid = pid;
    parent_first_id = last_id + 1;
    return true;
}

// One try at a child, from the parent there is; 0 with no parent left if
// it was found dead.
Uint32 spawn_once(const DecodeJob &job, int picture_fd, int pipe_fd)
{
    hear_all();
    int slot = -1;
    for (int i = 0; i < LIVE_MAX && slot < 0; i++)
        if (!live[i])
            slot = i;
    if (slot < 0) {
        sandbox_kill(live[0]);
        sandbox_gone(live[0], true);
        slot = 0;
    }
    if (viewer_socket < 0)
        return 0;
    Uint32 id = ++last_id;
    if (!id)
        id = ++last_id;
    Message m{MSG_SPAWN, id, 0, job};
    int fds[JOB_FDS] = {picture_fd, pipe_fd};
    if (!send_message(viewer_socket, m, fds, JOB_FDS)) {
        lose_parent();
        return 0;
    }
    Message reply;
    while (hear(true, reply))
        if (reply.type == MSG_SPAWNED && reply.id == id) {
            if (reply.pid <= 0)
                return 0;
            live[slot] = id;
            live_pid[slot] = reply.pid;
            return id;
        }
    return 0;
}

}  // namespace

bool sandbox_start(ChildMain child_main, void (*prepare)(), Uint8 *arena_at, size_t arena_size)
{
    if (parent_pid)
        return true;
    started_main = child_main;
    started_prepare = prepare;
    arena = arena_at;
    arena_bytes = arena_size;
    return start_parent();
}

void sandbox_stop()
{
    if (!parent_pid)
        return;
    if (viewer_socket >= 0)
        close(viewer_socket);
    viewer_socket = -1;
    waitpid(parent_pid, nullptr, 0);
    parent_pid = 0;
    memset(live, 0, sizeof live);
}

void sandbox_retire()
{
    if (viewer_socket >= 0)
        lose_parent();
}

Uint32 sandbox_spawn(const DecodeJob &job, int picture_fd, int pipe_fd)
{
    for (int tries = 0; tries < 2; tries++) {
        if (!parent_pid && !start_parent())
            return 0;
        Uint32 id = spawn_once(job, picture_fd, pipe_fd);
        if (id || parent_pid)
            return id;
    }
    return 0;
}

void sandbox_kill(Uint32 id)
{
    if (!id || !is_live(id) || viewer_socket < 0)
        return;
    Message m{MSG_KILL, id, 0, {}};
    send_message(viewer_socket, m, nullptr, 0);
}

bool sandbox_gone(Uint32 id, bool wait)
{
    hear_all();
    Message m;
    while (is_live(id) && wait && hear(true, m)) {
    }
    return !is_live(id);
}

// A child dies of its parent's death as soon as the thread that forked it
// has ended, maybe before the socket closes (a sanitizer's thread in the
// parent can hold it open): only the word that it is gone, or the socket's
// end, says which it was.
bool sandbox_lost(Uint32 id)
{
    sandbox_gone(id, true);
    return id && id >= lost_first && id <= lost_last;
}

pid_t sandbox_pid()
{
    return parent_pid;
}

Uint32 sandbox_children_made()
{
    return last_id;
}
