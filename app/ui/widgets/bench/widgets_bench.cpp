// Speed of the kit's surfaces: many shadowed buttons once their shadows are cached, and the
// notice card's backdrop blur (sigma 20) of a 512 x 96 area.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

#include "app/ui/widgets/kestrune_cta_button.h"
#include "toolkit/widgets/backdrop.h"
#include "toolkit/widgets/overlay_host.h"

namespace {

// Hard black and white bands, 4 px each, give the blur high-contrast content to work on.
class Stripes : public QWidget {
 public:
  using QWidget::QWidget;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int x = 0; x < width(); x += 8) {
      p.fillRect(x, 0, 4, height(), Qt::black);
      p.fillRect(x + 4, 0, 4, height(), Qt::white);
    }
  }
};

void BM_FiftyShadowedButtonsWarmCache(benchmark::State& state) {
  QWidget window;
  window.resize(1200, 400);
  std::vector<kestrune::KestruneCtaButton*> buttons;
  for (int i = 0; i < 50; ++i) {
    auto* b = new kestrune::KestruneCtaButton({.label = "Export", .height = 32, .compact = true}, &window);
    b->setOnPressed([] {});
    // Ten columns and five rows: button 37 sits in column 7, row 3, at (780, 190). The last one
    // ends at (1100, 294), so all fifty lie inside the window and are painted.
    b->setGeometry(10 + (i % 10) * 110, 10 + (i / 10) * 60, 100, 44);
    buttons.push_back(b);
  }
  window.show();
  QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
  window.render(&target);  // warms the shadow cache
  for (auto _ : state) {
    window.render(&target);
    // Marks the pixels as used, so the compiler cannot drop the work being timed.
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_FiftyShadowedButtonsWarmCache)->Unit(benchmark::kMillisecond);

void BM_NoticeBackdropBlurSigma20(benchmark::State& state) {
  QWidget window;
  window.resize(800, 300);
  auto* stripes = new Stripes(&window);
  stripes->setGeometry(0, 0, 800, 300);
  auto* card = new QWidget();
  toolkit::OverlayHost::of(&window).insert(card);
  // Centred across the 800 px window: (800 - 512) / 2 = 144. The stripes reach past the card on
  // every side.
  card->setGeometry(144, 40, 512, 96);
  window.show();
  for (auto _ : state) {
    QImage blurred = toolkit::blurredBackdrop(card, QRect(0, 0, 512, 96), 20);
    benchmark::DoNotOptimize(blurred.constBits());
  }
}
BENCHMARK(BM_NoticeBackdropBlurSigma20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is created, so the variable must be
  // set before that. A value given from outside wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Takes Qt's own options out of argc and argv before the benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
