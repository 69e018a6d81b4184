// Clouds with one octave at 4096 x 4096 beside libvips' perlin of the same size, both at the
// same thread count (VELLICOR_BENCH_THREADS, 1 when unset); also clouds at eight octaves and
// the mesh gradient at 4096 x 4096.
#include <benchmark/benchmark.h>
#include <vips/vips8>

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
void runKind(benchmark::State& state, P params) {
  using namespace kestrune;
  const GenContext ctx{kSide, kSide, 7, std::make_shared<const P>(std::move(params))};
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes = runGenerator(ctx);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["threads"] = benchThreads();
}

void CloudsOneOctave(benchmark::State& state) { runKind(state, kestrune::CloudsParams{}.copyWith({.octaves = 1})); }
void CloudsEightOctaves(benchmark::State& state) { runKind(state, kestrune::CloudsParams{}.copyWith({.octaves = 8})); }
void MeshGradient(benchmark::State& state) { runKind(state, kestrune::MeshGradientParams{}); }

void VipsPerlin(benchmark::State& state) {
  for (auto _ : state) {
    vips::VImage noise = vips::VImage::perlin(kSide, kSide);
    std::size_t size = 0;
    void* pixels = noise.write_to_memory(&size);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["threads"] = benchThreads();
}

BENCHMARK(CloudsOneOctave)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(VipsPerlin)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(CloudsEightOctaves)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(MeshGradient)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int threads = benchThreads();
  setenv("VIPS_CONCURRENCY", std::to_string(threads).c_str(), 1);
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(threads);
  vips_cache_set_max(0);
  kestrune::setPixelBandThreads(threads);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
