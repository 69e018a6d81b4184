#pragma once
// The UI test harness of the application. A test executable gets it by linking
// app_ui_widgets_testing (TEST_DEPS of its module); then, before the first test:
//  - the bundled fonts (Liberation Sans, Phosphor, Cal Sans, KestruneFont) are registered, the
//    interface font is the application font (13 px);
//  - the application-wide container shows the "Dark" theme (appThemeProvider reads no
//    preferences) and KestruneColors follow it;
//  - the device pixel ratio is 1 on the offscreen platform (tests may set QT_SCALE_FACTOR).
// Helpers for the tests themselves:
//  - time: toolkit::VirtualClock (toolkit/async/clock.h), advance(ms) fires due timers in
//    order and steps animations;
//  - pixels, keys and input: toolkit/widgets/testing/ui_testing.h;
//  - TestWindow below: a shown top-level window (with its overlay) to put widgets in.
#include <QWidget>

#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/async/clock.h"
#include "toolkit/widgets/testing/ui_testing.h"

namespace kestrune::testing {

// The palette the harness set.
const KestrunePalette& harnessPalette();
// Whether the bundled fonts were registered.
bool bundledFontsLoaded();

// A shown top-level window filled with the palette's background.
class TestWindow : public QWidget {
 public:
  explicit TestWindow(QSize size = QSize(800, 600));
  // Puts `widget` into the window at `geometry` and shows it.
  template <typename W>
  W* place(W* widget, const QRect& geometry) {
    widget->setParent(this);
    widget->setGeometry(geometry);
    widget->show();
    return widget;
  }
  // Puts `widget` at `topLeft` with its size hint.
  template <typename W>
  W* placeAt(W* widget, QPoint topLeft) {
    widget->setParent(this);
    widget->adjustSize();
    widget->move(topLeft);
    widget->show();
    return widget;
  }

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kestrune::testing
