/*
 * Sets up what tests need around them: SDL on the dummy driver, a listed folder, and scratch files
 * and pictures on disk. Folders from make_temp_dir are noted in made_dirs under the pid in
 * made_by, and an exit handler removes them. A ScratchDir removes its own sooner, and the
 * handler's later try then finds nothing there.
 */
#include "main/display.h"
#include "support/fixtures.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>

#include <SDL.h>
#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "files/listing.h"
#include "main/startup.h"

// As in the programs, the decoder parent is forked while the process has
// one thread: before main, and so before gtest or SDL start any.
static const bool decoder_parent_started = decoder_start();

void start_dummy_display()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO), 0) << SDL_GetError();
    screen = SDL_SetVideoMode(320, 240, 16, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    screen_w = 320;
    screen_h = 240;
    ASSERT_TRUE(create_work_surfaces());
    create_locks();
}

void list_folder(const std::string &dir)
{
    // The old name is freed and the new one comes from strdup, so current_dir must be null or a
    // malloc block on entry.
    free(current_dir);
    current_dir = strdup(dir.c_str());
    load_file_list(current_dir, true);
}

static int remove_one(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

static void remove_tree(const std::string &path)
{
    // Depth first, as remove takes a folder only once it is empty. Links are not followed, so what
    // they point at stays.
    nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

// Every folder made goes when the test's process ends; not when a child
// forked from it does, as the folders are the parent's.
static std::vector<std::string> made_dirs;
static pid_t made_by;

static void remove_made_dirs()
{
    if (getpid() != made_by)
        return;
    for (const std::string &d : made_dirs)
        remove_tree(d);
}

std::string make_temp_dir()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/glintbox-test-XXXXXX";
    // mkdtemp writes the chosen name over the Xs, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return std::string(buf.data()) + "/";
    }
    // A child forked after the first folder inherits the list and the exit handler. On its own
    // first folder it drops the parent's names and puts its pid in made_by, but does not register
    // the handler again, as that would run it twice.
    if (made_by != getpid()) {
        made_dirs.clear();
        if (!made_by)
            atexit(remove_made_dirs);
        made_by = getpid();
    }
    made_dirs.push_back(buf.data());
    return std::string(buf.data()) + "/";
}

ScratchDir::~ScratchDir()
{
    remove_tree(path);
}

std::string numbered(const char *prefix, int i, const char *suffix)
{
    char name[64];
    snprintf(name, sizeof name, "%s%05d%s", prefix, i, suffix);
    return name;
}

void make_names(const std::string &dir, const char *prefix, int count, const char *suffix, bool folders)
{
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Seeded by count, so the same count gives the same order on each run.
    std::shuffle(order.begin(), order.end(), std::mt19937(count));
    for (int i : order) {
        std::string path = dir + numbered(prefix, i, suffix);
        int fd = -1;
        // fd stays -1 for folders, so only an opened file is closed below.
        bool made = folders ? mkdir(path.c_str(), 0755) == 0
                            : (fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644)) >= 0;
        if (fd >= 0)
            close(fd);
        if (!made) {
            ADD_FAILURE() << "cannot make " << path;
            return;
        }
    }
}

void make_picture(const std::string &path, const std::string &convert_args,
                  const std::string &format)
{
    // ImageMagick takes the encoding as a prefix: png24 and /tmp/a.png give png24:/tmp/a.png.
    std::string out = format.empty() ? path : format + ":" + path;
    std::string command = "convert " + convert_args + " '" + out + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
