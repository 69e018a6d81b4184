// Clouds with one octave at 4096 x 4096 beside libvips' perlin of the same size, both at the
// same thread count (VELLICOR_BENCH_THREADS, 1 when unset); also clouds at eight octaves and
// the mesh gradient at 4096 x 4096. Then one-octave clouds and perlin side by side, taking turns
// after a warm-up; their outputs are different pictures, so the row is timed, not compared.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/generators/pixel/clouds_generator.h"
#include "app/generators/pixel/mesh_gradient_generator.h"
#include "app/generators/pixel/pixel_bands.h"
#include "app/generators/run_generator.h"

namespace {

constexpr int kSide = 4096;

int benchThreads() {
  const char* text = std::getenv("VELLICOR_BENCH_THREADS");
  const int n = text ? std::atoi(text) : 1;
  return n > 0 ? n : 1;
}

template <class P>
kestrune::GenContext contextOf(P params) {
  return kestrune::GenContext{kSide, kSide, 7, std::make_shared<const P>(std::move(params))};
}

void generate(const kestrune::GenContext& ctx) {
  std::vector<std::uint8_t> bytes = kestrune::runGenerator(ctx);
  benchmark::DoNotOptimize(bytes.data());
}

// libvips' perlin of the bench size, computed into memory.
void vipsPerlin() {
  const toolkit::testing::VipsPixels pixels = toolkit::testing::vipsBytes(vips::VImage::perlin(kSide, kSide));
  benchmark::DoNotOptimize(pixels.get());
}

template <class P>
void runKind(benchmark::State& state, P params) {
  const kestrune::GenContext ctx = contextOf(std::move(params));
  for (auto _ : state) generate(ctx);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["threads"] = benchThreads();
}

void CloudsOneOctave(benchmark::State& state) { runKind(state, kestrune::CloudsParams{}.copyWith({.octaves = 1})); }
void CloudsEightOctaves(benchmark::State& state) { runKind(state, kestrune::CloudsParams{}.copyWith({.octaves = 8})); }
void MeshGradient(benchmark::State& state) { runKind(state, kestrune::MeshGradientParams{}); }

void VipsPerlin(benchmark::State& state) {
  for (auto _ : state) vipsPerlin();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["threads"] = benchThreads();
}

BENCHMARK(CloudsOneOctave)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(VipsPerlin)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(CloudsEightOctaves)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(MeshGradient)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, 9 rounds, %d thread(s) each)\n", benchThreads());
  const kestrune::GenContext ctx = contextOf(kestrune::CloudsParams{}.copyWith({.octaves = 1}));
  toolkit::testing::timedRow("clouds one octave " + std::to_string(kSide) + " x " + std::to_string(kSide),
                             "vips perlin", [&] { generate(ctx); }, [] { vipsPerlin(); }, 9, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = benchThreads();
  setenv("VIPS_CONCURRENCY", std::to_string(threads).c_str(), 1);
  if (!toolkit::testing::startVips(argv[0], threads)) return 1;
  kestrune::setPixelBandThreads(threads);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return 0;
}
