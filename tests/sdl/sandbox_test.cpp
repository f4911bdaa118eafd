// The decoder children are contained: each holds only its picture, its
// pipe and its own region, may do nothing but decode, tells no lie the
// viewer believes, and is reaped, and known gone before its memory serves
// another decode. Their parent comes back when it dies.
#include <dirent.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "decoder/sandbox.h"
#include "support/decoders.h"
#include "support/fixtures.h"
#include "support/library_seams.h"

namespace {

// Runs pictures through the decoder's child processes and checks both the results and what /proc
// shows of the children. decode() takes a picture to its end, while decode_early() on the endless
// picture keeps a child alive to be looked at until end_early_decode(). decoder_probe, shared by
// the tests, makes a child misbehave, so it must be back at PROBE_NONE before a decode that should
// succeed. Tests about the system call filter ask filtering() first and skip where the kernel has
// none.
bool always(int) { return true; }
bool never(int) { return false; }

// A file that cannot be opened reads as empty, so a child that exits while it is being looked at
// yields no text instead of an error.
std::string read_text(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The line of /proc/PID/status or limits that starts with key.
std::string line_of(const std::string &text, const std::string &key)
{
    // Finds the key anywhere in the text, not just at a line's start, so its first occurrence must
    // be the line wanted.
    size_t at = text.find(key);
    if (at == std::string::npos)
        return "";
    size_t end = text.find('\n', at);
    return text.substr(at, end - at);
}

// The decoder's children once those that are going have gone (10 s at most).
std::set<int> children_after_they_go()
{
    // Running out of time is no failure here: the set returned below then names the children that
    // stayed, and the caller judges.
    wait_until([] { return decoder_processes().empty(); });
    return decoder_processes();
}

// Root of the system able to take other ids: not one of a user namespace,
// which may have no other id, nor one run without CAP_SETUID and CAP_SETGID.
bool system_root()
{
    std::string map = read_text("/proc/self/uid_map");
    unsigned long inside = 1, outside = 1, count = 0;
    unsigned long long effective = 0;
    const unsigned long long both = (1ull << 6) | (1ull << 7);
    return geteuid() == 0 &&
           (map.empty() || (sscanf(map.c_str(), "%lu %lu %lu", &inside, &outside, &count) == 3 && !inside &&
                            !outside && count == 0xffffffffUL)) &&
           sscanf(line_of(read_text("/proc/self/status"), "CapEff:").c_str(), "CapEff: %llx", &effective) == 1 &&
           (effective & both) == both;
}

bool exists(int pid)
{
    // Signal 0 delivers nothing and only asks whether the pid is there. A refusal for lack of
    // rights still means it exists, and so does a zombie, until it is reaped.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// This process's children that have ended and are not reaped.
std::set<int> zombie_children()
{
    return children_of(getpid(), [](char state) { return state == 'Z'; });
}

// The state letter of a thread of this process, as /proc has it.
char thread_state(pid_t tid)
{
    std::string stat = read_text("/proc/self/task/" + std::to_string(tid) + "/stat");
    size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        // The device's memory, so that no lie fits by this machine's size.
        saved_limit = memory_limit;
        saved_budget = picture_budget;
        memory_limit = size_t(64) << 20;
        picture_budget = size_t(52) << 20;
        dir = make_temp_dir();
        make_picture(dir + "good.png", "-size 8x6 xc:red", "png24");
        make_picture(dir + "good.jpg", "-size 24x16 plasma:fractal");
        endless = dir + "endless.xcf";
        write_endless_xcf(endless);
    }
    void TearDown() override
    {
        decoder_probe = PROBE_NONE;
        end_early_decode();
        memory_limit = saved_limit;
        picture_budget = saved_budget;
        SDL_Quit();
    }
    Decoded decode(const std::string &path, StillWanted wanted = always)
    {
        std::string ext = path.substr(path.size() - 4);
        return decode_picture({path.c_str(), ext == ".jpg", picture_budget, 1, wanted});
    }
    // Whether the kernel filters system calls (qemu-arm does not): then the
    // children must be filtered.
    bool filtering()
    {
        Uint32 kill = SECCOMP_RET_KILL_PROCESS;
        if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &kill) != 0)
            return false;
        Decoded d = decode(dir + "good.png");
        EXPECT_NE(d.surface, nullptr);
        release_picture(d.surface);
        EXPECT_TRUE(decoder_filtered);
        return true;
    }
    // The folder in /proc of a child decoding the endless file, once it is
    // contained: its filter is in.
    std::string contained_child()
    {
        decode_early(endless.c_str(), false);
        for (int tries = 0; tries < 10000; tries++, SDL_Delay(1)) {
            std::set<int> running = decoder_processes(true);
            if (running.size() == 1) {
                std::string proc = "/proc/" + std::to_string(*running.begin());
                if (line_of(read_text(proc + "/status"), "Seccomp:") == "Seccomp:\t2")
                    return proc;
            }
        }
        ADD_FAILURE() << "no contained child came up";
        return "";
    }

    std::string dir, endless;
    size_t saved_limit, saved_budget;
};

// What the viewer believed of a child's progress.
std::vector<PartialPicture> told;
void believe(const PartialPicture &p)
{
    told.push_back(p);
}

}  // namespace

TEST_F(Sandbox, AChildHoldsOnlyItsPictureAndItsPipe)
{
    if (!filtering())
        GTEST_SKIP() << "the kernel here filters no system calls";
    std::string proc = contained_child();
    ASSERT_NE(proc, "");
    char first[64];
    if (readlink((proc + "/fd/0").c_str(), first, sizeof first) < 0 && (errno == EACCES || errno == EPERM))
        GTEST_SKIP() << "a child that cannot dump core shows its descriptors to root only (CAP_SYS_PTRACE)";
    DIR *fds = opendir((proc + "/fd").c_str());
    ASSERT_NE(fds, nullptr);
    std::set<std::string> held;
    while (dirent *e = readdir(fds))
        if (e->d_name[0] != '.') {
            char target[4096] = {};
            ssize_t n = readlink((proc + "/fd/" + e->d_name).c_str(), target, sizeof target - 1);
            held.insert(std::string(e->d_name) + " " + std::string(target, n > 0 ? size_t(n) : 0));
        }
    closedir(fds);
    ASSERT_EQ(held.size(), 5u);
    for (const char *null : {"0 /dev/null", "1 /dev/null", "2 /dev/null"})
        EXPECT_TRUE(held.count(null)) << null;
    EXPECT_TRUE(held.count("3 " + endless));
    auto pipe = held.upper_bound("4 ");
    ASSERT_NE(pipe, held.end());
    EXPECT_EQ(pipe->substr(0, 7), "4 pipe:");
    end_early_decode();
}

// What any user may see of a child: its status, its limits, and who owns
// its entries in /proc.
TEST_F(Sandbox, AChildIsLimitedGainsNothingAndCannotBeLookedInto)
{
    if (!filtering())
        GTEST_SKIP() << "the kernel here filters no system calls";
    std::string proc = contained_child();
    ASSERT_NE(proc, "");
    std::string status = read_text(proc + "/status");
    EXPECT_EQ(line_of(status, "NoNewPrivs:"), "NoNewPrivs:\t1");
    EXPECT_EQ(line_of(status, "SigBlk:"), "SigBlk:\t0000000000000000");
    std::string limits = read_text(proc + "/limits");
    struct Limit {
        const char *name;
        const char *value;  // none: any number, but a number
    } wanted[] = {
        {"Max core file size", "0"},
        {"Max open files", "5"},
        {"Max processes", "0"},
        {"Max file size", "0"},
        {"Max address space", nullptr},
    };
    for (const Limit &limit : wanted) {
        std::string l = line_of(limits, limit.name);
        char soft[32] = {}, hard[32] = {};
        ASSERT_EQ(sscanf(l.c_str() + strlen(limit.name), " %31s %31s", soft, hard), 2) << l;
        EXPECT_STREQ(soft, hard) << l;
        if (limit.value)
            EXPECT_STREQ(soft, limit.value) << l;
        else
            EXPECT_NE(strspn(soft, "0123456789"), 0u) << l;
    }
    // Not dumpable: its entries are root's whoever it runs as, so nobody
    // else may read its memory or its descriptors, nor trace it (a child
    // left root's ids cannot show it so).
    unsigned uid = 0;
    ASSERT_EQ(sscanf(line_of(status, "Uid:").c_str(), "Uid: %u", &uid), 1);
    struct stat st;
    ASSERT_EQ(stat((proc + "/fd").c_str(), &st), 0);
    if (uid) {
        EXPECT_EQ(st.st_uid, 0u);
    }
    end_early_decode();
}

// With or without a filter: the kernel keeps these.
TEST_F(Sandbox, AChildKeepsNothingOfRoot)
{
    const bool root = system_root();
    decoder_probe = PROBE_HOLD;
    decode_early((dir + "good.png").c_str(), false);
    ASSERT_TRUE(wait_until(decoder_child_waits));
    std::set<int> running = decoder_processes(true);
    ASSERT_EQ(running.size(), 1u);
    std::string status = read_text("/proc/" + std::to_string(*running.begin()) + "/status");
    // The bounding set can be emptied only by a holder of CAP_SETPCAP, and
    // the ambient set is there from Linux 4.3 on.
    std::vector<std::string> none = {"CapInh:", "CapPrm:", "CapEff:"};
    if (root)
        none.push_back("CapBnd:");
    if (!line_of(read_text("/proc/self/status"), "CapAmb:").empty())
        none.push_back("CapAmb:");
    for (const std::string &set : none)
        EXPECT_EQ(line_of(status, set), set + "\t0000000000000000");
    for (const char *ids : {"Uid:", "Gid:"}) {
        unsigned real = 0, effective = 0, saved = 0, fs = 0;
        ASSERT_EQ(sscanf(line_of(status, ids).c_str() + strlen(ids), "%u %u %u %u", &real, &effective, &saved, &fs), 4);
        unsigned own = ids[0] == 'U' ? getuid() : getgid();
        for (unsigned id : {real, effective, saved, fs})
            if (root)
                EXPECT_NE(id, 0u) << line_of(status, ids);
            else
                EXPECT_EQ(id, own) << line_of(status, ids);
    }
    if (root)
        EXPECT_EQ(line_of(status, "Groups:").find_first_not_of(" \t", strlen("Groups:")), std::string::npos)
            << line_of(status, "Groups:");
    else
        std::printf("[   NOTE   ] not root: a child's ids and bounding set stay the user's\n");
    decoder_probe = PROBE_NONE;
    end_early_decode();
}

TEST_F(Sandbox, AChildMayPrintWarningsAndLookAtItsOwnPicture)
{
    for (Uint8 probe : {PROBE_PRINT, PROBE_FSTAT}) {
        decoder_probe = probe;
        Decoded d = decode(dir + "good.png");
        EXPECT_NE(d.surface, nullptr) << "probe " << int(probe);
        release_picture(d.surface);
    }
}

TEST_F(Sandbox, AChildThatTriesAnythingButDecodingIsKilled)
{
    if (!filtering())
        GTEST_SKIP() << "the kernel here filters no system calls";
    // Each of these works for a child that is not filtered, which then
    // decodes its picture as usual; one that asks and is refused ends.
    for (Uint8 probe : {PROBE_OPEN, PROBE_SOCKET, PROBE_WRITE, PROBE_STAT, PROBE_STAT_AT, PROBE_STATX,
                        PROBE_MAP_EXEC, PROBE_PROTECT_EXEC}) {
        decoder_probe = probe;
        Decoded d = decode(dir + "good.png");
        EXPECT_EQ(d.surface, nullptr) << "probe " << int(probe);
        EXPECT_EQ(int(d.fault), int(FAULT_DAMAGED)) << "probe " << int(probe);
        EXPECT_FALSE(d.abandoned);
        release_picture(d.surface);
    }
    decoder_probe = PROBE_NONE;
    Decoded d = decode(dir + "good.png");
    EXPECT_NE(d.surface, nullptr);
    release_picture(d.surface);
}

TEST_F(Sandbox, AChildsWordOnWhatItWroteIsCheckedAgainstWhatItHolds)
{
    struct Case {
        Uint8 probe;
        const char *lie;
    } cases[] = {
        {PROBE_WRONG_PITCH, "rows shorter than the width"},
        {PROBE_OWN_SIZE, "an own size beyond what is held"},
        {PROBE_SHIFT, "a reduction the sizes do not match"},
        {PROBE_HEADER_BEYOND, "a shape beyond the room"},
        {PROBE_HEADER_WRAPS, "a shape whose bytes wrap in 32 bits"},
    };
    for (const char *name : {"good.png", "good.jpg"})
        for (const Case &c : cases) {
            decoder_probe = c.probe;
            Decoded d = decode(dir + name);
            EXPECT_EQ(d.surface, nullptr) << name << ": " << c.lie;
            EXPECT_EQ(d.need, 0u) << name << ": " << c.lie;
            EXPECT_EQ(int(d.fault), int(FAULT_DAMAGED)) << name << ": " << c.lie;
            release_picture(d.surface);
        }
    decoder_probe = PROBE_NONE;
    for (const char *name : {"good.png", "good.jpg"}) {
        Decoded d = decode(dir + name);
        EXPECT_NE(d.surface, nullptr) << name;
        release_picture(d.surface);
    }
}

TEST_F(Sandbox, AChildsProgressIsBelievedOnlyWithinItsPictureAndItsRoom)
{
    struct Case {
        Uint8 probe;
        const char *lie;
    } cases[] = {
        {PROBE_NONE, "none"},
        {PROBE_ROWS_PAST, "rows past the height"},
        {PROBE_ROWS_BEYOND, "rows of a shape beyond the room"},
        {PROBE_ROWS_WRAP, "rows of a shape whose bytes wrap in 32 bits"},
        {PROBE_LOOK_BEYOND, "a first look beyond its room"},
        {PROBE_LOOK_WRAPS, "a first look whose bytes wrap in 32 bits"},
        {PROBE_LOOK_WIDE, "a first look wider than any picture"},
        {PROBE_LOOK_TALL, "a first look taller than any picture"},
    };
    for (const Case &c : cases) {
        decoder_probe = c.probe;
        told.clear();
        Decoded d = decode_picture({(dir + "good.jpg").c_str(), true, picture_budget, 1, always, believe});
        // Its header is the truth: only the lie goes.
        EXPECT_NE(d.surface, nullptr) << c.lie;
        // good.jpg has no thumbnail, and comes in one band.
        for (const PartialPicture &p : told) {
            EXPECT_FALSE(p.look) << c.lie;
            EXPECT_EQ(p.w, 24) << c.lie;
            EXPECT_EQ(p.h, 16) << c.lie;
            EXPECT_EQ(p.pitch, 48) << c.lie;
            EXPECT_LE(p.rows, p.h) << c.lie;
        }
        bool rows_lie = c.probe == PROBE_ROWS_PAST || c.probe == PROBE_ROWS_BEYOND || c.probe == PROBE_ROWS_WRAP;
        EXPECT_EQ(told.empty(), rows_lie) << c.lie << ": the true rows are told, and only they";
        release_picture(d.surface);
    }
}

TEST_F(Sandbox, EveryChildIsReapedWhateverBecameOfIt)
{
    std::string cut = dir + "cut.xpm";
    const char xpm[] = "/* XPM */\nstatic char *x[] = {\n\"8 8 2 1\",\n\"a c #000000\",\n\"b c #ffffff\",\n";
    write_file(cut, std::vector<unsigned char>(xpm, xpm + sizeof xpm - 1));
    Uint32 saved = decode_time_limit_ms;
    Uint32 made = sandbox_children_made();
    const int decodes = 80;  // more than the parent's table of children holds
    for (int i = 0; i < decodes; i++) {
        Decoded d{};
        decode_time_limit_ms = i % 5 == 4 ? 20 : saved;
        switch (i % 5) {
        case 0: d = decode(dir + "good.png"); break;
        case 1: d = decode(dir + "good.jpg"); break;
        case 2: d = decode(cut); break;                 // crashes
        case 3: d = decode(endless, never); break;      // given up
        case 4: d = decode(endless); break;             // out of time
        }
        EXPECT_EQ(d.surface != nullptr, i % 5 < 2) << i;
        release_picture(d.surface);
    }
    decode_time_limit_ms = saved;
    EXPECT_EQ(sandbox_children_made() - made, Uint32(decodes));
    std::set<int> left = children_after_they_go();
    EXPECT_TRUE(left.empty()) << left.size() << " children left, zombies included";
}

TEST_F(Sandbox, AKilledChildIsGoneBeforeItsMemoryServesTheNextDecode)
{
    for (int round = 0; round < 5; round++) {
        ASSERT_TRUE(children_after_they_go().empty());
        decode_early(endless.c_str(), false);
        std::set<int> running = decoder_processes(true);
        ASSERT_EQ(running.size(), 1u);
        // Noted while the child still runs, since afterwards nothing would tell which pid to ask
        // for.
        int pid = *running.begin();
        end_early_decode();
        // The next decode takes the same memory, so the killed child must
        // be gone by the time it begins.
        decode_early((dir + "good.png").c_str(), false);
        // Asked as soon as the new decode has begun, with no waiting. A killed child not yet
        // reaped would still count as existing and fail this.
        EXPECT_FALSE(exists(pid)) << "round " << round;
        Decoded d = decode(dir + "good.png");
        EXPECT_NE(d.surface, nullptr);
        release_picture(d.surface);
    }
}

TEST_F(Sandbox, TheWaitForAGoneChildReturnsOnlyOnceItIsGone)
{
    // A held child cannot go until it is killed, and it is killed only once
    // the call sleeps (or has returned, which it must not have).
    ASSERT_TRUE(hold_decodes());
    decode_early(endless.c_str(), false);
    ASSERT_TRUE(a_held_decode_waits(10000));
    stop_holding_decodes();
    Uint32 id = sandbox_children_made();
    std::set<int> running = decoder_processes(true);
    ASSERT_EQ(running.size(), 1u);
    int pid = *running.begin();
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> returned{false}, killed{false};
    bool gone = false, killed_first = false, left = true;
    std::thread t([&] {
        waiter = pid_t(syscall(SYS_gettid));
        gone = sandbox_gone(id, true);
        killed_first = killed;
        left = exists(pid);
        returned = true;
    });
    EXPECT_TRUE(wait_until([&] { return returned || (waiter && thread_state(waiter) == 'S'); }));
    killed = true;
    kill(pid, SIGKILL);
    t.join();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(killed_first) << "returned before the child was killed";
    EXPECT_FALSE(left) << "returned before the child was reaped";
    end_early_decode();
}

TEST_F(Sandbox, AChildReachesNoRegionButItsOwn)
{
    decoder_probe = PROBE_OTHER_REGION;
    Decoded d = decode(dir + "good.png");
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_EQ(int(d.fault), int(FAULT_DAMAGED));
    release_picture(d.surface);
    decoder_probe = PROBE_NONE;
    d = decode(dir + "good.png");
    EXPECT_NE(d.surface, nullptr);
    release_picture(d.surface);
}

TEST_F(Sandbox, PicturesNeedNoMemfdAndNoTemporaryFolder)
{
    const char *saved = getenv("TMPDIR");
    std::string tmpdir = saved ? saved : "";
    setenv("TMPDIR", (dir + "none").c_str(), 1);  // no such folder
    no_memory_files = true;
    memory_files_asked = 0;
    for (const char *name : {"good.png", "good.jpg"}) {
        Decoded d = decode(dir + name);
        EXPECT_NE(d.surface, nullptr) << name;
        release_picture(d.surface);
    }
    EXPECT_EQ(memory_files_asked, 0);
    no_memory_files = false;
    if (saved)
        setenv("TMPDIR", tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(Sandbox, WithoutSharedMemoryTheReasonIsSaid)
{
    decoder_stop();  // the arena goes with the parent
    shared_mmap_fails_with = ENOMEM;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decoder_start());
    Decoded d = decode(dir + "good.png");  // tries to start it again, and says nothing more
    std::string said = testing::internal::GetCapturedStderr();
    shared_mmap_fails_with = 0;
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_EQ(int(d.fault), int(FAULT_NO_SHARED_MEMORY));
    EXPECT_EQ(said, "glintbox: no shared memory for the decoder (" + std::string(strerror(ENOMEM)) +
                        "): no picture can be shown\n");
    EXPECT_TRUE(decoder_start());
    d = decode(dir + "good.png");
    EXPECT_NE(d.surface, nullptr);
    release_picture(d.surface);
}

TEST_F(Sandbox, AKilledParentIsReapedAndMadeAgain)
{
    // Three times running; the second time it is dead before it is asked.
    Decoded d = decode(dir + "good.png");
    EXPECT_NE(d.surface, nullptr);
    release_picture(d.surface);
    for (int round = 0; round < 3; round++) {
        pid_t parent = sandbox_pid();
        ASSERT_GT(parent, 0);
        ASSERT_EQ(kill(parent, SIGKILL), 0);
        if (round == 1) {
            ASSERT_TRUE(wait_until([&] { return zombie_children().count(parent) > 0; }));
        }
        d = decode(dir + (round == 1 ? "good.jpg" : "good.png"));
        EXPECT_NE(d.surface, nullptr) << "round " << round;
        release_picture(d.surface);
        EXPECT_NE(sandbox_pid(), parent);
        EXPECT_FALSE(exists(parent)) << "round " << round << ": not reaped";
        EXPECT_TRUE(zombie_children().empty()) << "round " << round;
    }
}

TEST_F(Sandbox, ADecodeWhoseParentIsKilledIsMadeAgain)
{
    ASSERT_TRUE(hold_decodes());
    decode_early((dir + "good.jpg").c_str(), true);
    ASSERT_TRUE(a_held_decode_waits(10000));
    stop_holding_decodes();
    Uint32 made = sandbox_children_made();
    pid_t parent = sandbox_pid();
    ASSERT_EQ(kill(parent, SIGKILL), 0);
    Decoded d = decode(dir + "good.jpg");  // takes over the decode, whose child dies with the parent
    EXPECT_NE(d.surface, nullptr);
    EXPECT_EQ(int(d.fault), int(FAULT_NONE));
    EXPECT_EQ(sandbox_children_made() - made, 1u);
    release_picture(d.surface);
    EXPECT_FALSE(exists(parent));
    EXPECT_TRUE(zombie_children().empty());
}

TEST_F(Sandbox, SharedPagesTheKernelKeepsAreGivenBackWithANewParent)
{
    // The viewer's own shared pages: those of the pictures it has read.
    auto shared_kb = [] {
        long kb = -1;
        sscanf(line_of(read_text("/proc/self/status"), "RssShmem:").c_str(), "RssShmem: %ld", &kb);
        return kb;
    };
    if (shared_kb() < 0)
        GTEST_SKIP() << "no RssShmem in /proc/self/status";
    make_picture(dir + "big.png", "-size 1500x1500 xc:red", "png24");  // 4.5 MB of pixels
    page_removal_fails_with = EOPNOTSUPP;
    Decoded d = decode(dir + "big.png");
    ASSERT_NE(d.surface, nullptr);
    const volatile Uint8 *pixels = static_cast<const Uint8 *>(d.surface->pixels);
    for (size_t at = 0; at < picture_bytes(d.surface); at += 4096)
        (void)pixels[at];
    long read_kb = shared_kb();
    release_picture(d.surface);
    drop_spare_memory();
    pid_t parent = sandbox_pid();
    d = decode(dir + "good.png");
    page_removal_fails_with = 0;
    EXPECT_NE(d.surface, nullptr);
    release_picture(d.surface);
    EXPECT_LT(shared_kb(), read_kb - 3000);
    EXPECT_NE(sandbox_pid(), parent);
    EXPECT_TRUE(zombie_children().empty());
}
