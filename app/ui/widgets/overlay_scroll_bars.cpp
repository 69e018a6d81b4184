#include "app/ui/widgets/overlay_scroll_bars.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>

namespace kestrune {

namespace {

// The application's style, with scroll bars that overlap the viewport.
class OverlayScrollBarStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void useOverlayScrollBars(QAbstractScrollArea* area) {
  if (!area) return;
  // Widgets do not own the style they are given, and must not outlive it: one style for
  // the whole process, ended with the application object after its widgets.
  static QPointer<OverlayScrollBarStyle> style;
  if (!style) {
    style = new OverlayScrollBarStyle;
    style->setParent(QCoreApplication::instance());
  }
  area->verticalScrollBar()->setStyle(style);
  area->horizontalScrollBar()->setStyle(style);
}

}  // namespace kestrune
