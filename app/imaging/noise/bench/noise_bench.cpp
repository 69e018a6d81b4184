// Reduce Noise and Add Noise on 4096 x 4096 RGBA8: times only, as vips has neither. Reduce Noise
// runs with its default settings (JPEG deblocking on as well) at full resolution and at half
// scale, and each stage of the default run on its own; Add Noise uniform monochromatic and
// Gaussian per channel. The band runs use the runner's worker count, Add Noise one worker.
#include "app/imaging/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include "app/imaging/noise/add_noise.h"
#include "app/imaging/noise/reduce_noise.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

ReduceNoiseSettings defaults() { return ReduceNoiseSettings{6, 0.6, 0.45, 0.25, true, std::nullopt}; }

toolkit::Image reduce(const ReduceNoiseSettings& settings, double scale) {
  return bench::run(reduceNoise(picture(), settings, 0, 0, FilterRunContext{}, scale));
}
toolkit::Image noise(NoiseDistribution distribution, bool mono) {
  return bench::run(addNoise(picture(), distribution, mono, FilterRunContext{}, 0.15));
}

void BM_ReduceNoiseDefaults(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reduce(defaults(), 1));
}
BENCHMARK(BM_ReduceNoiseDefaults)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_AddNoiseGaussianColour(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(noise(NoiseDistribution::gaussian, false));
}
BENCHMARK(BM_AddNoiseGaussianColour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void figure(const char* what, const std::function<void()>& fn, int rounds) {
  std::printf("%-52s %7.0f ms (a figure, no vips counterpart)\n", what, toolkit::testing::bestOfMs(fn, rounds));
}

void report(int workers, int rounds) {
  std::printf("\n== %d x %d RGBA8, best of %d, %d band workers\n", kSide, kSide, rounds, workers);
  figure("reduce noise, defaults + JPEG, scale 1", [] { benchmark::DoNotOptimize(reduce(defaults(), 1)); }, rounds);
  figure("reduce noise, defaults, scale 0.5", [] { benchmark::DoNotOptimize(reduce(defaults(), 0.5)); }, rounds);
  ReduceNoiseSettings jpeg;
  jpeg.removeJpegArtifacts = true;
  figure("  JPEG deblocking alone", [&jpeg] { benchmark::DoNotOptimize(reduce(jpeg, 1)); }, rounds);
  ReduceNoiseSettings luma;
  luma.strength = 6;
  luma.preserveDetails = 0.6;
  figure("  luma smoothing alone (radius 3, threshold 46)", [&luma] { benchmark::DoNotOptimize(reduce(luma, 1)); },
         rounds);
  ReduceNoiseSettings finish;
  finish.colorNoise = 0.45;
  finish.sharpen = 0.25;
  figure("  colour blur + sharpen alone (radius 3 and 1)", [&finish] { benchmark::DoNotOptimize(reduce(finish, 1)); },
         rounds);
  figure("add noise 15 %, uniform, monochromatic",
         [] { benchmark::DoNotOptimize(noise(NoiseDistribution::uniform, true)); }, rounds);
  figure("add noise 15 %, gaussian, per channel",
         [] { benchmark::DoNotOptimize(noise(NoiseDistribution::gaussian, false)); }, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int workers = bench::startVipsPeer(argv[0]);
  if (!workers) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(workers, 3);
  vips_shutdown();
  return 0;
}
