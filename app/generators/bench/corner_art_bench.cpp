// The default tree, picture frame and flame rasterised at 1024 x 1024 the way the corner-art
// rasterizer does it on the UI thread: painted into a picture recording, then the picture
// turned into pixels. Run pinned to one core (taskset -c 0) for the one-core figure.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/generators/corner_art/arts/flame_art.h"
#include "app/generators/corner_art/arts/picture_frame_art.h"
#include "app/generators/corner_art/arts/tree_art.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace {

using namespace kestrune;

constexpr int kSide = 1024;

ArtStyle styleOf(std::initializer_list<std::uint32_t> ramp) {
  ArtStyle style;
  for (const std::uint32_t c : ramp) style.ramp.emplace_back(c);
  return style;
}

void rasterize(benchmark::State& state, const CornerArt& art, const ArtStyle& style) {
  for (auto _ : state) {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, kSide, kSide));
    art.paint(canvas, toolkit::Size(kSide, kSide), style, 0);
    const toolkit::Picture picture = recorder.endRecording();
    toolkit::Image image = picture.toImageSync(kSide, kSide);
    benchmark::DoNotOptimize(image.premultipliedData());
  }
}

void DefaultTree(benchmark::State& state) {
  rasterize(state, TreeArt{}, styleOf({0xFF6B4A2B, 0xFF3FA34D, 0xFFB6E37A}));
}

void DefaultPictureFrame(benchmark::State& state) {
  rasterize(state, PictureFrameArt{}, styleOf({0xFF8A6A3B, 0xFF4E9A52, 0xFFE8A0B4, 0xFFFFE08A}));
}

void DefaultFlame(benchmark::State& state) {
  rasterize(state, FlameArt{}, styleOf({0xFFFFF6C2, 0xFFFFB02E, 0xFFE8420C}));
}

BENCHMARK(DefaultTree)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(DefaultPictureFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(DefaultFlame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
