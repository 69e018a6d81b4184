#pragma once
// Box decorations of the kit's surfaces: a fill (colour or linear gradient), a border, a
// corner radius and drop shadows. A shadow's blur is a radius; its Gaussian sigma is
// 0.57735 x blur + 0.5. Shadows are blurred once per shape and colour, cached, and drawn
// as nine slices, so many shadowed controls cost little after the first.
#include <QColor>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;
class QImage;

namespace toolkit {

double shadowSigma(double blurRadius);

struct BoxShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
  double spreadRadius = 0;
  bool operator==(const BoxShadow&) const = default;
};

struct BorderSide {
  QColor color;
  double width = 1;
  bool operator==(const BorderSide&) const = default;
};

// A linear gradient across the box: left edge to right edge, or top edge to bottom edge.
struct LinearGradient {
  enum class Direction { leftToRight, topToBottom };
  Direction direction = Direction::leftToRight;
  std::vector<QColor> colors;
  // One stop per colour in 0..1; empty spreads the colours evenly.
  std::vector<double> stops;
  bool operator==(const LinearGradient&) const = default;
};

struct BoxDecoration {
  std::optional<QColor> color;
  std::optional<LinearGradient> gradient;  // painted instead of the colour when given
  std::optional<BorderSide> border;        // drawn inside the box
  double radius = 0;
  std::vector<BoxShadow> shadows;
  bool operator==(const BoxDecoration&) const = default;
};

// Straight-alpha interpolation of colours, and of decorations field by field (a shadow or
// border present on one side only fades from or to transparent; gradients of different
// lengths switch at the middle).
QColor lerpColor(const QColor& a, const QColor& b, double t);
BoxDecoration lerpDecoration(const BoxDecoration& a, const BoxDecoration& b, double t);

// Paints shadows (in order), the fill and the border of `box`.
void paintBoxDecoration(QPainter& painter, const QRectF& box, const BoxDecoration& decoration);
// Paints the fill of a gradient in a rounded box (shared by decorations and sheens).
void paintGradient(QPainter& painter, const QRectF& box, double radius, const LinearGradient& gradient,
                   double opacity = 1.0);
// Paints one shadow of a rounded box from the cache.
void paintBoxShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow);

// The cache behind paintBoxShadow (process-wide, UI thread).
class ShadowCache {
 public:
  static ShadowCache& instance();
  // The blurred nine-patch of a box of this size (reduced to what the slices need), radius,
  // blur, spread and colour.
  const QImage& ninePatch(QSize box, double radius, double blur, double spread, QRgb color, int* margin,
                          QSize* patchBox);
  std::size_t size() const;
  void clear();

 private:
  ShadowCache() = default;
  struct Impl;
  Impl& impl();
};

}  // namespace toolkit
