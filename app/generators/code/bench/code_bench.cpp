// What a code layer costs: a QR encoding answered from the memo against one the encoder makes,
// the geometry of the default QR code and barcode, and each rasterised at 1024 px the way the
// code rasterizer does it on the UI thread (painted into a picture, then turned into pixels).
// The barcode's text is set in whatever family the platform gives for "DMMono" here, since the
// bundled fonts are loaded by the program, not by this bench.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>

#include <memory>
#include <string>

#include "app/generators/code/barcode_symbol.h"
#include "app/generators/code/qr_code_symbol.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace {

using namespace kestrune;

const std::string kData = "https://example.com/bench?layer=qr-code";

void QrEncodeFromTheMemo(benchmark::State& state) {
  encodeQr(kData, QrEcc::m);
  for (auto _ : state) benchmark::DoNotOptimize(encodeQr(kData, QrEcc::m));
}

// Every round a key the memo has not seen, so the encoder runs each time.
void QrEncodeFresh(benchmark::State& state) {
  long long round = 0;
  for (auto _ : state) benchmark::DoNotOptimize(encodeQr(kData + "&n=" + std::to_string(round++), QrEcc::m));
}

void QrGeometry(benchmark::State& state) {
  QrCodeSymbol symbol;
  symbol.data = kData;
  symbol.moduleShape = static_cast<QrModuleShape>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(symbol.geometryFor({1024, 1024}));
}

void BarcodeGeometry(benchmark::State& state) {
  const BarcodeSymbol symbol;
  for (auto _ : state) benchmark::DoNotOptimize(symbol.geometryFor({1024, 340}));
}

void rasterize(benchmark::State& state, const CodeSymbol& symbol, int width, int height) {
  const CodeStyle style = CodeStyleSpec{}.toCodeStyle();
  for (auto _ : state) {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, width, height));
    symbol.paint(canvas, toolkit::Size(width, height), style);
    const toolkit::Picture picture = recorder.endRecording();
    toolkit::Image image = picture.toImageSync(width, height);
    benchmark::DoNotOptimize(image.premultipliedData());
  }
}

void QrRaster1024(benchmark::State& state) {
  QrCodeSymbol symbol;
  symbol.data = kData;
  symbol.moduleShape = static_cast<QrModuleShape>(state.range(0));
  rasterize(state, symbol, 1024, 1024);
}

void BarcodeRaster1024(benchmark::State& state) { rasterize(state, BarcodeSymbol{}, 1024, 340); }

}  // namespace

BENCHMARK(QrEncodeFromTheMemo);
BENCHMARK(QrEncodeFresh);
// 0: square modules, 6: fluid.
BENCHMARK(QrGeometry)->Arg(0)->Arg(6);
BENCHMARK(BarcodeGeometry);
BENCHMARK(QrRaster1024)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BarcodeRaster1024)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
