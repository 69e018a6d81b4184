#pragma once
// Backdrop blur: what the window shows beneath a surface, blurred. For an overlay surface:
// the window's own background and every child below the surface's overlay entry; for a
// surface inside the window's content: each ancestor's own paint and the siblings stacked
// below the branch that holds the surface.
#include <QImage>
#include <QRect>

class QWidget;
class QPainter;
class QPainterPath;

namespace toolkit {

// The window content under `rect` (in `surface` coordinates), rendered without the overlay
// entry that holds `surface` (or, inside the content, without the surface) or anything above
// it. Premultiplied ARGB, rect-sized.
QImage renderBackdrop(const QWidget* surface, const QRect& rect, int margin = 0);
// The same, blurred with a Gaussian of `sigma`.
QImage blurredBackdrop(const QWidget* surface, const QRect& rect, double sigma);
// Paints the blurred backdrop of `rect` clipped to `clip` (both in `surface` coordinates).
void paintBackdropBlur(QPainter& painter, const QWidget* surface, const QRect& rect, const QPainterPath& clip,
                       double sigma);

}  // namespace toolkit
