// The linear-light resolvers of showcase export frames, once per exported frame: the
// average of 8 jittered full-HD samples (depth of field on) and the 2 x 2 box filter of a
// twice-size full-HD render (depth of field off).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "app/services/showcase/showcase_export_pixels.h"

using namespace kestrune;

namespace {

std::vector<std::uint8_t> noise(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  for (auto& b : px) b = std::uint8_t(rng() & 0xFF);
  return px;
}

void BM_ResolveEightFullHdSamples(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> samples;
  for (unsigned i = 0; i < 8; ++i) samples.push_back(noise(1920, 1080, i));
  for (auto _ : state) {
    benchmark::DoNotOptimize(showcaseResolveSamples(samples));
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_ResolveEightFullHdSamples)->Unit(benchmark::kMillisecond);

void BM_DownsampleTwiceFullHd(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = noise(3840, 2160, 9);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> copy = frame;  // the worker gets its own copy, as in an export
    state.ResumeTiming();
    benchmark::DoNotOptimize(showcaseDownsample(std::move(copy), 3840, 2160, 2));
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_DownsampleTwiceFullHd)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
