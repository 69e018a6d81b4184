// Video frames on a device screen: 1280 x 720 frames uploaded into the texture of the
// previous frame (mip levels regenerated) against a new texture for every frame. Runs on
// the real engine and view plug-in; needs a display (the X server scripts/bench uses).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/services/showcase/bench/engine_backend_bench.h"

using namespace kestrune;
using toolkit::testing::await;

namespace {

std::shared_ptr<const std::vector<std::uint8_t>> frame(std::uint8_t value) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::size_t(1280) * 720 * 4, value);
}

void BM_ScreenPixelsReused(benchmark::State& state) {
  CorvaneShowcaseBackend* backend = bench::sharedEngineBackend();
  const auto pixels = frame(90);
  await(backend->setScreenPixels(pixels, 1280, 720, ShowcaseScreenSlot::main));
  for (auto _ : state) await(backend->setScreenPixels(pixels, 1280, 720, ShowcaseScreenSlot::main));
}
BENCHMARK(BM_ScreenPixelsReused)->Unit(benchmark::kMillisecond);

void BM_ScreenPixelsNewTexture(benchmark::State& state) {
  CorvaneShowcaseBackend* backend = bench::sharedEngineBackend();
  const auto pixels = frame(90);
  const auto other = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(1280) * 722 * 4, 90);
  bool flip = false;
  // Alternating sizes forces a new texture (and the old one's destruction) every frame.
  for (auto _ : state) {
    flip = !flip;
    await(backend->setScreenPixels(flip ? pixels : other, 1280, flip ? 720 : 722, ShowcaseScreenSlot::main));
  }
}
BENCHMARK(BM_ScreenPixelsNewTexture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runEngineBenchmarks(argc, argv); }
