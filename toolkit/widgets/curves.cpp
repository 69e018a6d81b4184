/*
 * Builds an easing curve from a single cubic Bézier segment that ends at (1, 1).
 */
#include "toolkit/widgets/curves.h"

#include <QPointF>

namespace toolkit::curves {

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return c;
}

}  // namespace toolkit::curves
