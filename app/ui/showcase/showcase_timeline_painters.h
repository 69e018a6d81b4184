#pragma once
// The painters of the timeline's lanes area: the ruler marks, a lane's background, a key
// grip and the easing glyph of a span. Each is a value of its inputs; shouldRepaint tells
// whether an image made from the old value may still be shown. ShowcasePainterCache keeps
// those images, so a grip or a glyph is drawn once per look and then only copied.
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <vector>

#include "app/services/showcase/showcase_easing.h"

class QPainter;

namespace kestrune {

inline constexpr double kShowcaseRulerHeight = 34;

// The marks of the ruler (the tick step of the geometry, four marks per step).
struct _RulerPainter {
  std::int64_t durationMs = 0;
  double pxPerSecond = 120;
  QColor majorColor;  // the strong border
  QColor minorColor;  // the border

  // Paints the marks whose x lies within `exposed` (lanes-area coordinates).
  void paint(QPainter& painter, const QRectF& exposed) const;
  bool shouldRepaint(const _RulerPainter& old) const { return !(*this == old); }
  bool operator==(const _RulerPainter&) const = default;
};

// A lane's background: a rounded rectangle (radius 10) filling the lane.
struct _LanePainter {
  QColor color;  // the raised surface
  double width = 0;  // the content width

  void paint(QPainter& painter, const QRectF& lane) const;
  bool shouldRepaint(const _LanePainter& old) const { return !(*this == old); }
  bool operator==(const _LanePainter&) const = default;
};

// A key grip in its 12 x 30 box: a 9 x 18 pill for a lone key, a 3.5 x 14 bar for a key on a
// span; filled, or (a copy ghost) outlined 1.2 px wide.
struct _GripPainter {
  static constexpr double kBoxWidth = 12;
  static constexpr double kBoxHeight = 30;
  QColor color;
  bool lone = false;
  bool outlined = false;

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const _GripPainter& old) const { return !(*this == old); }
  bool operator==(const _GripPainter&) const = default;
};

// The curve of an easing in an 18 x 11 box, from the bottom-left corner to the top-right one.
struct _EasingGlyphPainter {
  static constexpr double kWidth = 18;
  static constexpr double kHeight = 11;
  ShowcaseEasing easing;
  QColor color;

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const _EasingGlyphPainter& old) const { return !(*this == old); }
  bool operator==(const _EasingGlyphPainter&) const = default;
};

// Images of painters of one kind, one per distinct value: an image is made the first time a
// value is asked for and again only when no kept image was made by an equal value.
template <typename P>
class ShowcasePainterCache {
 public:
  const QPixmap& image(const P& painter, QSizeF size, double devicePixelRatio);
  // How many images were painted so far.
  int paints() const { return paints_; }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    P painter;
    QSizeF size;
    double ratio;
    QPixmap pixmap;
  };
  std::vector<Entry> entries_;
  int paints_ = 0;
};

}  // namespace kestrune
