// What containment costs: the viewer's decode in a child process against the
// same libjpeg decode in the process itself, and against IMG_Load plus the
// conversion to the display's format that JPEGs used to take, for a small
// and a large JPEG, measured in the same run.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include "decoder/decoder.h"
#include "decoder/jpeg.h"

namespace {

std::string small_jpeg, large_jpeg;

bool always(int)
{
    return true;
}

std::string make(const char *args, const char *name)
{
    static char dir[] = "/tmp/gbbenchXXXXXX";
    static bool made = mkdtemp(dir) != nullptr;
    std::string path = std::string(made ? dir : "/tmp") + "/" + name;
    std::string cmd = std::string("/usr/bin/convert ") + args + " -quality 90 " + path;
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "could not make %s\n", path.c_str());
        exit(1);
    }
    return path;
}

const std::string &picture(const benchmark::State &state)
{
    return state.range(0) ? large_jpeg : small_jpeg;
}

void in_process(benchmark::State &state)
{
    const char *path = picture(state).c_str();
    for (auto _ : state) {
        SDL_Surface *decoded = IMG_Load(path);
        SDL_Surface *s = SDL_DisplayFormat(decoded);
        benchmark::DoNotOptimize(s);
        SDL_FreeSurface(decoded);
        SDL_FreeSurface(s);
    }
}

void in_process_libjpeg(benchmark::State &state)
{
    const char *path = picture(state).c_str();
    // Memory of the kind the contained decode writes, kept from one decode
    // to the next as the viewer keeps its spare.
    size_t room = size_t(64) << 20;
    void *pixels = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    for (auto _ : state) {
        FILE *fp = fopen(path, "rb");
        JpegOut out;
        if (!fp || pixels == MAP_FAILED || !decode_jpeg(fp, {pixels, room, picture_budget, nullptr, [](size_t) {}, nullptr}, out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        if (fp)
            fclose(fp);
    }
    if (pixels != MAP_FAILED)
        munmap(pixels, room);
}

void contained(benchmark::State &state)
{
    const char *path = picture(state).c_str();
    for (auto _ : state) {
        Decoded d = decode_picture({path, true, picture_budget, 1, always});
        if (!d.surface)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(d.surface);
        release_picture(d.surface);
    }
}

}  // namespace

// 0: 64x48, 1: 4000x3000
BENCHMARK(in_process)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(in_process_libjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(contained)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    decoder_start();  // as the programs do: one thread, no display yet
    benchmark::Initialize(&argc, argv);
    putenv(const_cast<char *>("SDL_VIDEODRIVER=dummy"));
    if (SDL_Init(SDL_INIT_VIDEO) == -1 || !SDL_SetVideoMode(320, 240, 16, 0))
        return 1;
    decoder_init();
    small_jpeg = make("-seed 7 -size 64x48 plasma:fractal", "small.jpg");
    large_jpeg = make("-seed 7 -size 4000x3000 plasma:fractal", "large.jpg");
    benchmark::RunSpecifiedBenchmarks();
    remove(small_jpeg.c_str());
    remove(large_jpeg.c_str());
    SDL_Quit();
    decoder_stop();
    return 0;
}
