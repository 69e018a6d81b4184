/*
 * Lays out and paints styled text, and draws a few surface decorations. The text widget stores no
 * finished paragraph: sizeHint(), heightForWidth() and paintEvent() each build one through
 * layout(), so they agree on text, style and palette. The glass is a free function that can be
 * called with another widget's painter, and KestruneGlassFill is a thin widget round it. Widgets
 * that depend on the palette hold a watcher that repaints them, and they read the palette anew at
 * each paint.
 */
#include "app/ui/widgets/kestrune_brand_text.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

#include "app/ui/widgets/kestrune_fonts.h"
#include "toolkit/widgets/backdrop.h"

namespace kestrune {

std::unique_ptr<toolkit::Paragraph> buildBrandParagraph(const std::string& text, const toolkit::TextStyle& style,
                                                        toolkit::ParagraphStyle paragraphStyle) {
  toolkit::ParagraphBuilder builder(paragraphStyle);
  for (const auto& span : brandSpans(text, style)) {
    // Each span is pushed and popped by itself, so its font does not carry over into the next one.
    builder.pushStyle(span.style);
    builder.addText(span.text);
    builder.pop();
  }
  return builder.build();
}

KestruneBrandText::KestruneBrandText(std::string text, std::optional<toolkit::TextStyle> style,
                                     toolkit::TextAlign align, std::optional<int> maxLines, bool ellipsis,
                                     QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      style_(std::move(style)),
      align_(align),
      maxLines_(maxLines),
      ellipsis_(ellipsis),
      watcher_([this] { update(); }) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void KestruneBrandText::setText(std::string text) {
  text_ = std::move(text);
  // New text can change the wanted size as well as the pixels, so the parent layout has to ask
  // again before the repaint is enough.
  updateGeometry();
  update();
}

toolkit::TextStyle KestruneBrandText::mergedStyle() const {
  toolkit::TextStyle base;
  base.fontFamily = kUiFontFamily;
  base.fontSize = 13;
  base.color = toQColor(watcher_.palette().textPrimary);
  return style_ ? style_->inheritingFrom(base) : base;
}

std::unique_ptr<toolkit::Paragraph> KestruneBrandText::layout(double width) const {
  toolkit::ParagraphStyle ps;
  ps.textAlign = align_;
  ps.maxLines = maxLines_;
  if (ellipsis_) ps.ellipsis = "\u2026";
  auto para = buildBrandParagraph(text_, mergedStyle(), ps);
  para->layout(width);
  return para;
}

// At unlimited width nothing wraps, so the hint is as wide as the longest line. It is rounded up
// because a width short by a fraction would push the last word onto a new line.
QSize KestruneBrandText::sizeHint() const {
  auto para = layout(std::numeric_limits<double>::infinity());
  return QSize(int(std::ceil(para->maxIntrinsicWidth())), int(std::ceil(para->height())));
}

int KestruneBrandText::heightForWidth(int width) const { return int(std::ceil(layout(width)->height())); }

void KestruneBrandText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  layout(width())->paint(p, 0, 0);
}

Color glassFillOf(const KestrunePalette& p) { return p.isDark() ? atAlpha(p.surface, 0.82) : atAlpha(p.base, 0.88); }

void paintGlassFill(QPainter& painter, const QWidget* surface, const QRectF& box, double radius,
                    const KestrunePalette& palette) {
  QPainterPath clip;
  clip.addRoundedRect(box, radius, radius);
  // The layers go down from back to front: the tint is translucent and needs the blur beneath it.
  // The blur works on whole pixels, so the box is widened to the enclosing integer rectangle and
  // the path trims it back to the rounded shape.
  toolkit::paintBackdropBlur(painter, surface, box.toAlignedRect(), clip, 10);
  toolkit::BoxDecoration tint;
  tint.color = toQColor(glassFillOf(palette));
  tint.radius = radius;
  toolkit::paintBoxDecoration(painter, box, tint);
  const auto sheen = KestruneLightFx::topSheenOf(palette, radius);
  if (sheen.gradient) toolkit::paintGradient(painter, box, radius, *sheen.gradient, 0.3);
}

KestruneGlassFill::KestruneGlassFill(double radius, QWidget* parent)
    : QWidget(parent), radius_(radius), watcher_([this] { update(); }) {}

void KestruneGlassFill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintGlassFill(p, this, QRectF(rect()), radius_, watcher_.palette());
}

KestruneEdgeLight::KestruneEdgeLight(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void KestruneEdgeLight::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SurfaceEdgeLightPainter(watcher_.palette(), {SurfaceLightEdge::top, SurfaceLightEdge::bottom})
      .paint(p, QSizeF(size()));
}

// The longer side is the shorter canvas side less 1.4, the pen width, so a stroke centred on the
// outline stays inside the canvas. On 16 x 16 that side is 14.6: a ratio of 16:9 gives 14.6 x 8.2,
// and 9:16 gives the same upright.
QRectF aspectGlyphRect(double ratio, QSizeF canvas) {
  const double s = std::min(canvas.width(), canvas.height()) - 1.4;
  const double w = ratio >= 1 ? s : s * ratio;
  const double h = ratio >= 1 ? s / ratio : s;
  return QRectF(canvas.width() / 2 - w / 2, canvas.height() / 2 - h / 2, w, h);
}

// A third of the shorter side, capped at 2.5: a side of 6 gives 2, a side of 9 would give 3 and
// gets 2.5.
double aspectGlyphCornerRadius(const QRectF& r) { return std::min(std::min(r.width(), r.height()) / 3, 2.5); }

AspectRatioGlyph::AspectRatioGlyph(double ratio, QColor color, QWidget* parent)
    : QWidget(parent), ratio_(ratio), color_(color) {
  setFixedSize(16, 16);
}

void AspectRatioGlyph::setRatio(double ratio) {
  if (ratio == ratio_) return;
  ratio_ = ratio;
  update();
}

void AspectRatioGlyph::setColor(QColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void AspectRatioGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = aspectGlyphRect(ratio_, QSizeF(size()));
  const double radius = aspectGlyphCornerRadius(r);
  p.setPen(QPen(color_, 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, radius, radius);
}

}  // namespace kestrune
