#include "toolkit/widgets/backdrop.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

#include "toolkit/canvas/filters.h"
#include "toolkit/widgets/overlay_host.h"

namespace toolkit {

QImage renderBackdrop(const QWidget* surface, const QRect& rect, int margin) {
  const QRect area = rect.adjusted(-margin, -margin, margin, margin);
  QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!surface || area.isEmpty()) return image;
  QWidget* window = surface->window();
  const QPoint inWindow = surface->mapTo(window, area.topLeft());
  const QRect windowArea(inWindow, area.size());
  OverlayHost& host = OverlayHost::of(window);
  const QWidget* entry = host.entryOf(surface);
  QPainter p(&image);
  // The window's own paint, then its children from the bottom up to the surface's entry.
  window->render(&p, QPoint(), QRegion(windowArea), QWidget::DrawWindowBackground);
  for (QObject* o : window->children()) {
    if (!o->isWidgetType()) continue;
    auto* child = static_cast<QWidget*>(o);
    if (child == entry) break;
    if (!child->isVisible() || child->isWindow()) continue;
    const QRect childArea = windowArea.intersected(child->geometry());
    if (childArea.isEmpty()) continue;
    child->render(&p, child->pos() - windowArea.topLeft() + childArea.topLeft() - child->pos(),
                  QRegion(childArea.translated(-child->pos())), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
  return image;
}

QImage blurredBackdrop(const QWidget* surface, const QRect& rect, double sigma) {
  // Render beyond the rectangle so its edges blur with what lies around them.
  const int margin = static_cast<int>(std::ceil(3 * sigma));
  QImage image = renderBackdrop(surface, rect, margin);
  if (sigma > 0) gaussianBlur(image, sigma, sigma, TileMode::clamp);
  return image.copy(QRect(QPoint(margin, margin), rect.size()));
}

void paintBackdropBlur(QPainter& painter, const QWidget* surface, const QRect& rect, const QPainterPath& clip,
                       double sigma) {
  const QImage blurred = blurredBackdrop(surface, rect, sigma);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(clip, Qt::IntersectClip);
  painter.drawImage(rect.topLeft(), blurred);
  painter.restore();
}

}  // namespace toolkit
