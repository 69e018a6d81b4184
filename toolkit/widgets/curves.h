#pragma once
// Animation curves as cubic Béziers from (0, 0) to (1, 1), in the shape QVariantAnimation takes.
#include <QEasingCurve>

namespace toolkit::curves {

// A curve through the control points (x1, y1) and (x2, y2).
QEasingCurve cubic(double x1, double y1, double x2, double y2);

inline QEasingCurve linear() { return QEasingCurve(QEasingCurve::Linear); }
inline QEasingCurve easeOut() { return cubic(0, 0, 0.58, 1); }
inline QEasingCurve easeInOut() { return cubic(0.42, 0, 0.58, 1); }
inline QEasingCurve easeOutCubic() { return cubic(0.215, 0.61, 0.355, 1); }
inline QEasingCurve easeInCubic() { return cubic(0.55, 0.055, 0.675, 0.19); }

}  // namespace toolkit::curves
