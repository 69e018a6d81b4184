// Gaussian noise at 4096 x 4096: the noise generator (one worker draws every pixel in order)
// beside libvips' gaussnoise of the same size, both on one thread.
#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <cstdlib>
#include <memory>

#include "app/generators/pixel/noise_generator.h"
#include "app/generators/run_generator.h"

namespace {

constexpr int kSide = 4096;

void NoiseGeneratorGaussian(benchmark::State& state) {
  using namespace kestrune;
  const GenContext ctx{kSide, kSide, 7, std::make_shared<const NoiseParams>(NoiseParams{}.copyWith({.gaussian = true}))};
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes = runGenerator(ctx);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void VipsGaussnoise(benchmark::State& state) {
  for (auto _ : state) {
    vips::VImage noise = vips::VImage::gaussnoise(kSide, kSide);
    std::size_t size = 0;
    void* pixels = noise.write_to_memory(&size);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

BENCHMARK(NoiseGeneratorGaussian)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(VipsGaussnoise)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("VIPS_CONCURRENCY", "1", 1);
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
