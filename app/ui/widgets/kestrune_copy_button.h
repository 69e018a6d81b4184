#pragma once
// A square button that copies a text to the clipboard and shows a check for 900 ms after
// the last tap. Its tooltip (below) keeps its text while copied.
#include <QWidget>

#include <string>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/async/timers.h"

namespace kestrune {

class KestruneTooltip;

class KestruneCopyButton : public QWidget {
 public:
  KestruneCopyButton(std::string text, std::string tooltip, double size, QWidget* parent = nullptr);
  bool copied() const { return copied_; }
  bool hovered() const { return hovered_; }
  KestruneTooltip* tooltip() const { return tooltip_; }
  QSize sizeHint() const override { return QSize(int(size_), int(size_)); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  void copy();
  std::string text_;
  double size_;
  bool hovered_ = false;
  bool copied_ = false;
  toolkit::OneShotTimer reset_;
  KestruneTooltip* tooltip_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
