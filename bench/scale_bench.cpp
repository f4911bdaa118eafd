// Scaler speed, next to the floors that say how good it is: reading the
// source once, a memcpy of it, and SDL_gfx's smoothed zoomSurface on the
// same pictures; plus the redraw's pan frame (one strip and the scroll
// blit) and the redraw's turns of the view against a memcpy of it.
//
//   scale_bench [benchmark flags]   run everything, then print the ratios
//   scale_bench --count=NAME        run case NAME once (for callgrind)
#include <SDL.h>
#include <benchmark/benchmark.h>
#ifdef HAVE_SDL_GFX
#include <SDL_rotozoom.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "main/display.h"
#include "main/redraw.h"
#include "main/view.h"
#include "scale/rgb565.h"
#include "scale/scale.h"

namespace {

constexpr int VIEW_W = 320, VIEW_H = 240;
constexpr int BIG_W = 4000, BIG_H = 3000;
constexpr int PHOTO_W = 640, PHOTO_H = 480;
constexpr Uint32 FIT_ZOOM = 0x147B;  // 4000x3000 -> 320x240
constexpr Uint32 PAN_ZOOM = 0x1999;  // one zoom step in from the fit: 399x299
constexpr int PAN_STEP = 20;

Uint32 inv(Uint32 zoom) { return (Uint32)(0x100000000ull / zoom); }

// A picture with some structure (not a flat colour) in the canonical layout.
SDL_Surface *make_picture(int w, int h, int bpp) {
    static const Uint32 masks[5][4] = {{0, 0, 0, 0},
                                       {0, 0, 0, 0},
                                       {0xF800, 0x07E0, 0x001F, 0},
                                       {0x0000FF, 0x00FF00, 0xFF0000, 0},
                                       {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}};
    const Uint32 *m = masks[bpp];
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp * 8, m[0], m[1], m[2], m[3]);
    if (bpp == 1) {
        SDL_Color colors[256];
        for (int i = 0; i < 256; i++) colors[i] = {(Uint8)i, (Uint8)(255 - i), (Uint8)(i * 7), 0};
        SDL_SetColors(s, colors, 0, 256);
    }
    Uint32 seed = 12345;
    for (int y = 0; y < h; y++) {
        Uint8 *p = (Uint8 *)s->pixels + y * s->pitch;
        for (int i = 0; i < w * bpp; i++) {
            seed = seed * 1103515245 + 12345;
            p[i] = (Uint8)(((i / bpp + y) >> 2) + (seed >> 28));
        }
    }
    return s;
}

SDL_Surface *big(int bpp) {
    static SDL_Surface *s[5];
    if (!s[bpp]) s[bpp] = make_picture(BIG_W, BIG_H, bpp);
    return s[bpp];
}

SDL_Surface *photo() {
    static SDL_Surface *s = make_picture(PHOTO_W, PHOTO_H, 3);
    return s;
}

SDL_Surface *scaled_view() {
    static SDL_Surface *s = rgb565_surface(VIEW_W, VIEW_H);
    return s;
}

// The output of a turn, apart from the view that the scalers draw into.
SDL_Surface *out_view() {
    static SDL_Surface *s = rgb565_surface(VIEW_W, VIEW_H);
    return s;
}

SDL_Surface *half_view() {
    static SDL_Surface *s = rgb565_surface(VIEW_W, VIEW_H);
    return s;
}

SDL_Surface *portrait() {
    static SDL_Surface *s = rgb565_surface(VIEW_H, VIEW_W);
    return s;
}

void fit(int bpp) {
    SDL_Rect r{0, 0, VIEW_W, VIEW_H};
    scalers[bpp](big(bpp), scaled_view(), 0, 0, &r, FIT_ZOOM, inv(FIT_ZOOM));
}

void full_pan_zoom() {
    SDL_Rect r{0, 0, VIEW_W, VIEW_H};
    fixed_scale_24(big(3), scaled_view(), 0, 0, &r, PAN_ZOOM, inv(PAN_ZOOM));
}

// Every byte of the source, summed a word at a time.
void read_source(int bpp) {
    SDL_Surface *s = big(bpp);
    const Uint8 *p = (const Uint8 *)s->pixels;
    const size_t n = (size_t)s->pitch * s->h / 8;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        uint64_t w;
        memcpy(&w, p + 8 * i, 8);
        sum += w;
    }
    benchmark::DoNotOptimize(sum);
}

void memcpy_source(int bpp) {
    static std::vector<Uint8> to(BIG_W * BIG_H * 4 + 16);
    SDL_Surface *s = big(bpp);
    memcpy(to.data(), s->pixels, (size_t)s->pitch * s->h);
    benchmark::ClobberMemory();
}

#ifdef HAVE_SDL_GFX
void gfx_zoom(int bpp) {
    SDL_Surface *z = zoomSurface(big(bpp), (double)VIEW_W / BIG_W, (double)VIEW_H / BIG_H, SMOOTHING_ON);
    SDL_FreeSurface(z);
}
#endif

// 150% and 400% of a 640x480 picture, centred, into the whole view.
void upscale(Uint32 zoom) {
    const Uint32 inc = inv(zoom);
    const Uint32 scaled_w = (Uint32)((uint64_t)PHOTO_W * zoom >> 16), scaled_h = (Uint32)((uint64_t)PHOTO_H * zoom >> 16);
    SDL_Rect r{0, 0, VIEW_W, VIEW_H};
    scalers[3](photo(), scaled_view(), (scaled_w - VIEW_W) / 2 * inc, (scaled_h - VIEW_H) / 2 * inc, &r, zoom, inc);
}

// One frame of a pan to the right one zoom step in from the fit: the view
// scrolls left by PAN_STEP and the uncovered strip on the right is scaled.
void pan_frame() {
    SDL_Surface *v = scaled_view();
    const Uint32 inc = inv(PAN_ZOOM);
    static int pan_x = 0;
    pan_x = (pan_x + PAN_STEP) % 80;  // stays inside the 399 scaled columns
    SDL_Rect to{(Sint16)-PAN_STEP, 0, 0, 0};
    SDL_UpperBlit(v, nullptr, v, &to);
    SDL_Rect strip{VIEW_W - PAN_STEP, 0, PAN_STEP, VIEW_H};
    fixed_scale_24(big(3), v, (Uint32)(pan_x + VIEW_W - PAN_STEP) * inc, 0, &strip, PAN_ZOOM, inc);
}

// The redraw's quarter turn clockwise of the portrait view: view pixel
// (i, j) to output (W - 1 - j, i). rotate() works on the program's own
// display sizes and surfaces, which are set here to the bench's.
void rotate_view(int turn) {
    screen_w = VIEW_W, screen_h = VIEW_H;
    rotation = turn;
    view = turn == 2 ? half_view() : portrait();
    view_surfaces[0] = out_view();
    rotate();
    benchmark::ClobberMemory();
}

// The turn against the plain mapping, once before any timing.
bool rotate_is_right() {
    SDL_Surface *in = portrait(), *out = out_view();
    for (int j = 0; j < VIEW_W; j++)
        for (int i = 0; i < VIEW_H; i++) ((Uint16 *)((Uint8 *)in->pixels + j * in->pitch))[i] = (Uint16)(i * 331 + j * 7);
    rotate_view(1);
    for (int j = 0; j < VIEW_W; j++)
        for (int i = 0; i < VIEW_H; i++)
            if (((Uint16 *)((Uint8 *)out->pixels + i * out->pitch))[VIEW_W - 1 - j] != (Uint16)(i * 331 + j * 7))
                return false;
    return true;
}

void memcpy_view() {
    memcpy(out_view()->pixels, portrait()->pixels, VIEW_W * VIEW_H * 2);
    benchmark::ClobberMemory();
}

struct Case {
    const char *name;
    void (*run)();
};

const Case CASES[] = {
    {"fit8", [] { fit(1); }},
    {"fit16", [] { fit(2); }},
    {"fit24", [] { fit(3); }},
    {"fit32", [] { fit(4); }},
    {"read8", [] { read_source(1); }},
    {"read16", [] { read_source(2); }},
    {"read24", [] { read_source(3); }},
    {"read32", [] { read_source(4); }},
    {"memcpy24", [] { memcpy_source(3); }},
#ifdef HAVE_SDL_GFX
    {"gfx_zoom24", [] { gfx_zoom(3); }},
    {"gfx_zoom32", [] { gfx_zoom(4); }},
#endif
    {"up150", [] { upscale(0x18000); }},
    {"up400", [] { upscale(0x40000); }},
    {"full_pan_zoom", full_pan_zoom},
    {"pan_frame", pan_frame},
    {"rotate1", [] { rotate_view(1); }},
    {"rotate3", [] { rotate_view(3); }},
    {"rotate2", [] { rotate_view(2); }},
    {"memcpy_view", memcpy_view},
};

// Keeps each case's time per call (seconds) for the summary.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations)
                seconds[r.benchmark_name()] = r.real_accumulated_time / (double)r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
};

void summary(const std::map<std::string, double> &t) {
    auto get = [&](const char *n) {
        auto it = t.find(n);
        return it == t.end() ? 0.0 : it->second;
    };
    std::printf("\n%-34s %10s %10s %8s\n", "case", "ms", "floor ms", "ratio");
    auto row = [&](const char *label, const char *a, const char *b) {
        double x = get(a), y = get(b);
        if (x == 0 || y == 0) return;
        std::printf("%-34s %10.3f %10.3f %8.2f\n", label, x * 1e3, y * 1e3, x / y);
    };
    row("fit 4000x3000 3-byte / read", "fit24", "read24");
    row("fit 4000x3000 2-byte / read", "fit16", "read16");
    row("fit 4000x3000 4-byte / read", "fit32", "read32");
    row("fit 4000x3000 1-byte / read", "fit8", "read8");
    row("SDL_gfx zoom 3-byte / read", "gfx_zoom24", "read24");
    row("SDL_gfx zoom 4-byte / read", "gfx_zoom32", "read32");
    row("fit 3-byte / SDL_gfx zoom", "fit24", "gfx_zoom24");
    row("pan frame / full render, same zoom", "pan_frame", "full_pan_zoom");
    row("quarter turn / memcpy of view", "rotate1", "memcpy_view");
    row("quarter turn back / memcpy of view", "rotate3", "memcpy_view");
    row("half turn / memcpy of view", "rotate2", "memcpy_view");
    row("upscale 150% / 400%", "up150", "up400");
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--count=", 8) == 0) {
            for (const Case &c : CASES)
                if (strcmp(c.name, argv[i] + 8) == 0) {
                    c.run();  // inputs are built before the scaler is entered
                    return 0;
                }
            std::fprintf(stderr, "no case %s\n", argv[i] + 8);
            return 1;
        }
    }
    if (!rotate_is_right()) {
        std::fprintf(stderr, "rotate turns the view wrongly\n");
        return 1;
    }
    for (const Case &c : CASES) {
        c.run();  // build the inputs before timing
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State &st) {
            for (auto _ : st) c.run();
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    summary(rec.seconds);
    benchmark::Shutdown();
    return 0;
}
