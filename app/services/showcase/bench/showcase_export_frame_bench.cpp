// One showcase export frame on the real view plug-in and engine library, the export view's
// whole set of passes (supersampling, ambient occlusion, bloom, antialiasing and the depth of
// field when the lens blurs): a 1080p frame of the export quality with a lens that does not blur
// (the twice-size render) and with one that does (the jittered samples). Needs a display (the X
// server scripts/bench uses); on a software rasteriser it measures the rasteriser's share.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/services/showcase/bench/engine_backend_bench.h"

using namespace kestrune;
using toolkit::testing::await;

namespace {

ShowcaseRenderState frontView(double dofScale) {
  ShowcaseRenderState state;
  state.camera.position = {0, 0, 0.4};
  state.camera.target = {0, 0, 0};
  state.lens.dofScale = dofScale;
  return state;
}

void BM_ExportFrame1080p(benchmark::State& state) {
  CorvaneShowcaseBackend* backend = bench::sharedEngineBackend();
  const ShowcaseRenderState shot = frontView(double(state.range(0)) / 100);
  const toolkit::Size size(1080, 1920);
  // The first frame makes the export view and its programs.
  await(backend->renderFrame(shot, size, ShowcaseQuality::exportQuality));
  for (auto _ : state) {
    benchmark::DoNotOptimize(await(backend->renderFrame(shot, size, ShowcaseQuality::exportQuality)));
  }
}
// Argument: the lens's depth-of-field scale in hundredths (0: no blur, 100: focus blur).
BENCHMARK(BM_ExportFrame1080p)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEngineBenchmarks(argc, argv); }
