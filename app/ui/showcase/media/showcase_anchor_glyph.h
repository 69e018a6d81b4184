#pragma once
// The small device drawing of the camera's anchor tiles: a phone with its home grid and dock,
// the point the orbit camera looks at marked with a ring (and, for the device's middle, a
// crosshair and a dot).
#include <QWidget>

#include <cstdint>

#include "app/services/showcase/showcase_timeline.h"

class QPainter;

namespace kestrune {

class _AnchorPainter {
 public:
  _AnchorPainter(ShowcaseAnchor anchor, std::uint32_t ink, std::uint32_t faint)
      : anchor_(anchor), ink_(ink), faint_(faint) {}
  // Paints the 28 x 46 glyph at the painter's origin.
  void paint(QPainter& painter) const;
  bool shouldRepaint(const _AnchorPainter& old) const {
    return old.anchor_ != anchor_ || old.ink_ != ink_ || old.faint_ != faint_;
  }

  // The glyph's geometry (logical pixels).
  static QRectF body();
  static QRectF screen();
  // Column j (0..2) of the home grid row i (0..2); row 3 is the dock.
  static QRectF tile(int row, int column);

 private:
  ShowcaseAnchor anchor_;
  std::uint32_t ink_;
  std::uint32_t faint_;
};

class ShowcaseAnchorGlyph : public QWidget {
 public:
  ShowcaseAnchorGlyph(ShowcaseAnchor anchor, std::uint32_t ink, std::uint32_t faint, QWidget* parent = nullptr);
  void setValues(ShowcaseAnchor anchor, std::uint32_t ink, std::uint32_t faint);
  QSize sizeHint() const override { return QSize(28, 46); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  _AnchorPainter painter_;
};

}  // namespace kestrune
