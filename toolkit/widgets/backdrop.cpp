#include "toolkit/widgets/backdrop.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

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
  if (!entry) {
    // A surface inside the window's content: at each level from the window down to the
    // surface's parent, that widget's own paint and then its children stacked below the
    // branch that leads to the surface (never the surface itself, which would paint again).
    std::vector<const QWidget*> chain;
    for (const QWidget* w = surface; w && w != window; w = w->parentWidget()) chain.push_back(w);
    chain.push_back(window);
    std::reverse(chain.begin(), chain.end());
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const QWidget* level = chain[i];
      const QWidget* branch = chain[i + 1];
      const QPoint offset = level->mapTo(window, QPoint(0, 0)) - windowArea.topLeft();
      const QRect levelArea = windowArea.translated(-level->mapTo(window, QPoint(0, 0)));
      if (i > 0) {
        const_cast<QWidget*>(level)->render(&p, offset + levelArea.intersected(level->rect()).topLeft(),
                                            QRegion(levelArea.intersected(level->rect())),
                                            level->autoFillBackground() ? QWidget::DrawWindowBackground
                                                                        : QWidget::RenderFlags());
      } else {
        const_cast<QWidget*>(level)->render(&p, QPoint(), QRegion(windowArea), QWidget::DrawWindowBackground);
      }
      for (QObject* o : level->children()) {
        if (!o->isWidgetType()) continue;
        auto* child = static_cast<QWidget*>(o);
        if (child == branch) break;
        if (!child->isVisible() || child->isWindow()) continue;
        const QRect childArea = levelArea.intersected(child->geometry());
        if (childArea.isEmpty()) continue;
        const QWidget::RenderFlags flags = child->autoFillBackground()
                                               ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                                               : QWidget::RenderFlags(QWidget::DrawChildren);
        child->render(&p, offset + childArea.topLeft(), QRegion(childArea.translated(-child->pos())), flags);
      }
    }
    return image;
  }
  // The window's own paint, then its children from the bottom up to the surface's entry.
  window->render(&p, QPoint(), QRegion(windowArea), QWidget::DrawWindowBackground);
  for (QObject* o : window->children()) {
    if (!o->isWidgetType()) continue;
    auto* child = static_cast<QWidget*>(o);
    if (child == entry) break;
    if (!child->isVisible() || child->isWindow()) continue;
    const QRect childArea = windowArea.intersected(child->geometry());
    if (childArea.isEmpty()) continue;
    // Only what the child paints: a widget that fills no background of its own adds none.
    const QWidget::RenderFlags flags = child->autoFillBackground()
                                           ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                                           : QWidget::RenderFlags(QWidget::DrawChildren);
    child->render(&p, childArea.topLeft() - windowArea.topLeft(), QRegion(childArea.translated(-child->pos())), flags);
  }
  return image;
}

QImage blurredBackdrop(const QWidget* surface, const QRect& rect, double sigma) {
  // Render beyond the rectangle so its edges blur with what lies around them, but only what
  // the window shows: past the window's edges its edge pixels are repeated.
  const int margin = static_cast<int>(std::ceil(3 * sigma));
  const QWidget* window = surface->window();
  const QRect windowRect(surface->mapFrom(window, QPoint(0, 0)), window->size());
  const QRect area = rect.adjusted(-margin, -margin, margin, margin).intersected(windowRect);
  if (area.isEmpty()) return QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
  QImage image = renderBackdrop(surface, area, 0);
  if (sigma > 0) gaussianBlur(image, sigma, sigma, TileMode::clamp);
  QImage out(rect.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(area.topLeft() - rect.topLeft(), image);
  return out;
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
