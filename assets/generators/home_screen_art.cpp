/*
 * Paints two kinds of picture with QPainter into new QImages, which it returns by value. The
 * wallpaper is an opaque dark gradient with translucent colour fields blended over it. The atlas
 * is a transparent sheet where each cell gets a gradient tile and then a white mark on top. Both
 * take their varying colours from one HSV helper, and no state survives between calls.
 */
#include "home_screen_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace showcase_models {

namespace {

// Wraps the hue into 0..1, the range fromHsvF accepts, so callers may run past 1: 1.02 becomes
// 0.02. A negative hue would stay negative.
QColor hue(double h, double s, double v, int alpha = 255) {
  QColor c = QColor::fromHsvF(std::fmod(h, 1.0), s, v);
  c.setAlpha(alpha);
  return c;
}

// One of eight plain marks, centred in `box`.
void drawMark(QPainter& p, int kind, const QRectF& box) {
  const QPointF c = box.center();
  const double r = box.width() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 235));
  // The marks repeat after eight cells, so cell 8 gets the disc of cell 0 again.
  switch (kind % 8) {
    case 0:
      p.drawEllipse(c, r * 0.55, r * 0.55);
      break;
    case 1: {
      // The path's default odd-even fill turns the inner ellipse into a hole.
      QPainterPath ring;
      ring.addEllipse(c, r * 0.62, r * 0.62);
      ring.addEllipse(c, r * 0.36, r * 0.36);
      p.drawPath(ring);
      break;
    }
    case 2: {
      QPainterPath tri;
      tri.moveTo(c.x(), c.y() - r * 0.6);
      tri.lineTo(c.x() + r * 0.58, c.y() + r * 0.42);
      tri.lineTo(c.x() - r * 0.58, c.y() + r * 0.42);
      tri.closeSubpath();
      p.drawPath(tri);
      break;
    }
    case 3:
      // The bars start at -0.5, -0.12 and 0.26 of r, so the last ends at 0.48 and the stack stays
      // nearly centred.
      for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(c.x() - r * 0.6, c.y() - r * 0.5 + i * r * 0.38, r * 1.2, r * 0.22), r * 0.1,
                          r * 0.1);
      break;
    case 4:
      p.drawRoundedRect(QRectF(c.x() - r * 0.5, c.y() - r * 0.5, r, r), r * 0.18, r * 0.18);
      break;
    case 5:
      for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(c.x() + (i % 2 ? 1 : -1) * r * 0.3, c.y() + (i / 2 ? 1 : -1) * r * 0.3), r * 0.2,
                      r * 0.2);
      break;
    case 6: {
      QPainterPath diamond;
      diamond.moveTo(c.x(), c.y() - r * 0.6);
      diamond.lineTo(c.x() + r * 0.6, c.y());
      diamond.lineTo(c.x(), c.y() + r * 0.6);
      diamond.lineTo(c.x() - r * 0.6, c.y());
      diamond.closeSubpath();
      p.drawPath(diamond);
      break;
    }
    default: {
      QPainterPath wave;
      wave.moveTo(c.x() - r * 0.6, c.y() + r * 0.1);
      wave.cubicTo(c.x() - r * 0.2, c.y() - r * 0.6, c.x() + r * 0.2, c.y() + r * 0.6, c.x() + r * 0.6, c.y() - r * 0.1);
      // This mark is a stroke. The brush goes off because a filled path would close the open curve
      // into a blob.
      QPen pen(QColor(255, 255, 255, 235), r * 0.2, Qt::SolidLine, Qt::RoundCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawPath(wave);
      break;
    }
  }
}

}  // namespace

QImage drawShowcaseWallpaper(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient base(0, 0, 0, height);
  base.setColorAt(0, QColor(0x2A, 0x30, 0x40));
  base.setColorAt(1, QColor(0x15, 0x18, 0x21));
  // A new QImage holds uninitialised pixels, so this opaque fill has to cover them before anything
  // blends on top.
  p.fillRect(image.rect(), base);
  // Soft colour fields, overlapping like light on frosted glass.
  struct Field {
    double x, y, r, h;
  };
  const Field fields[] = {{0.18, 0.22, 0.55, 0.62}, {0.78, 0.30, 0.50, 0.74}, {0.45, 0.80, 0.60, 0.55},
                          {0.92, 0.88, 0.40, 0.85}, {0.05, 0.95, 0.35, 0.50}};
  // Radii follow the longer side: at 1000 x 2000 the first field has radius 1100 around (180,
  // 440).
  const double side = std::max(width, height);
  for (const Field& f : fields) {
    QRadialGradient g(QPointF(f.x * width, f.y * height), f.r * side);
    g.setColorAt(0, hue(f.h, 0.55, 0.85, 150));
    g.setColorAt(0.6, hue(f.h, 0.5, 0.55, 50));
    // Alpha reaches 0 at the radius and the last stop continues outwards, so filling the whole
    // image shows no edge.
    g.setColorAt(1, hue(f.h, 0.5, 0.3, 0));
    p.fillRect(image.rect(), g);
  }
  return image;
}

QImage drawAppAtlas(int columns, int cells, int cell) {
  // Rounds up to whole rows: 21 cells in 6 columns give 26 / 6 = 4 rows, the last one partly
  // empty.
  const int rows = (cells + columns - 1) / columns;
  QImage image(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int k = 0; k < cells; ++k) {
    const QRectF box((k % columns) * cell, (k / columns) * cell, cell, cell);
    const QRectF tile = box.adjusted(cell * 0.04, cell * 0.04, -cell * 0.04, -cell * 0.04);
    // Steps the hue so that neighbours differ; cell 7 gives 1.009, which wraps to 0.009.
    const double h = std::fmod(k * 0.137 + 0.05, 1.0);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0, hue(h, 0.45, 0.92));
    g.setColorAt(1, hue(h + 0.04, 0.65, 0.68));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, tile.width() * 0.225, tile.width() * 0.225);
    drawMark(p, k, tile.adjusted(tile.width() * 0.22, tile.height() * 0.22, -tile.width() * 0.22,
                                 -tile.height() * 0.22));
  }
  return image;
}

}  // namespace showcase_models
