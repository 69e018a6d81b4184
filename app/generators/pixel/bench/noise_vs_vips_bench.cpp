// Gaussian noise at 4096 x 4096: the noise generator (one worker draws every pixel in order)
// beside libvips' gaussnoise of the same size, both on one thread; then the two side by side,
// taking turns after a warm-up. The two noises are different draws, so the row is timed, not
// compared.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/generators/pixel/noise_generator.h"
#include "app/generators/run_generator.h"

namespace {

constexpr int kSide = 4096;

const kestrune::GenContext& gaussianContext() {
  static const kestrune::GenContext ctx{
      kSide, kSide, 7,
      std::make_shared<const kestrune::NoiseParams>(kestrune::NoiseParams{}.copyWith({.gaussian = true}))};
  return ctx;
}

void generateNoise() {
  std::vector<std::uint8_t> bytes = kestrune::runGenerator(gaussianContext());
  benchmark::DoNotOptimize(bytes.data());
}

// libvips' gaussnoise of the bench size, computed into memory.
void vipsGaussnoise() {
  const toolkit::testing::VipsPixels pixels = toolkit::testing::vipsBytes(vips::VImage::gaussnoise(kSide, kSide));
  benchmark::DoNotOptimize(pixels.get());
}

void NoiseGeneratorGaussian(benchmark::State& state) {
  for (auto _ : state) generateNoise();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void VipsGaussnoise(benchmark::State& state) {
  for (auto _ : state) vipsGaussnoise();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

BENCHMARK(NoiseGeneratorGaussian)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(VipsGaussnoise)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, 9 rounds, one thread each)\n");
  toolkit::testing::timedRow("gaussian noise " + std::to_string(kSide) + " x " + std::to_string(kSide),
                             "vips gaussnoise", [] { generateNoise(); }, [] { vipsGaussnoise(); }, 9, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("VIPS_CONCURRENCY", "1", 1);
  if (!toolkit::testing::startVips(argv[0], 1)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return 0;
}
