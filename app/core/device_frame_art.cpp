/*
 * Draws a device frame as a picture with a see-through screen opening. The size is worked out
 * first, so that the opening keeps the target's proportions, and the screen fractions are then
 * scaled to that size. Macs get a lid and a base, other devices a rounded ring with a thin lighter
 * rim.
 */
#include "app/core/device_frame_art.h"

#include <algorithm>
#include <cmath>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

namespace {

constexpr toolkit::Color kBody{0xFF1C1C20};
constexpr toolkit::Color kBezelEdge{0xFF3A3A42};
constexpr toolkit::Color kButton{0xFF2A2A30};

}  // namespace

// Dividing the screen pixels by the screen's share of the frame gives the full frame, which is
// scaled to the long side. For iphone_6_9, 1320 / 0.93 is about 1419 and 2868 / 0.96 is 2987.5,
// giving 228 by 480. The rectangle must have a width and height above zero.
QSize deviceFrameSize(const DeviceTarget& t, int longSide) {
  const FractionRect& r = t.screenRect;
  const double frameW = t.width / (r.right - r.left);
  const double frameH = t.height / (r.bottom - r.top);
  const double scale = longSide / std::max(frameW, frameH);
  return QSize(std::max(1, static_cast<int>(std::lround(frameW * scale))),
               std::max(1, static_cast<int>(std::lround(frameH * scale))));
}

QImage drawDeviceFrame(const DeviceTarget& t, int longSide) {
  const QSize size = deviceFrameSize(t, longSide);
  QImage image(size, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  const double w = size.width(), h = size.height();
  const FractionRect& s = t.screenRect;
  const toolkit::Rect screen = toolkit::Rect::fromLTRB(s.left * w, s.top * h, s.right * w, s.bottom * h);
  const double shortSide = std::min(w, h);
  {
    toolkit::Canvas canvas(image);
    toolkit::Paint body(kBody);
    toolkit::Paint edge(kBezelEdge);
    if (t.platform == DevicePlatform::mac) {
      // A lid around the screen and a wider base below it.
      const double baseTop = std::min(h - 1.0, screen.bottom + (h - screen.bottom) * 0.55);
      // For mac_1280x800 the picture is 480 by 276, the screen ends near 245.9 and the base starts
      // near 262.5. The limit of h - 1 leaves the base at least one pixel.
      const toolkit::Rect lid = toolkit::Rect::fromLTRB(screen.left - w * 0.03, 0, screen.right + w * 0.03, baseTop);
      // Fills only the area between the two shapes, so the opening stays transparent.
      canvas.drawDRRect(toolkit::RRect::fromRectXY(lid, shortSide * 0.03, shortSide * 0.03),
                        toolkit::RRect::fromRectXY(screen, 0, 0), body);
      canvas.drawRRect(toolkit::RRect::fromLTRBR(0, baseTop, w, h, {shortSide * 0.02, shortSide * 0.02}), edge);
    } else {
      const double radius = t.platform == DevicePlatform::appleWatch ? shortSide * 0.22 : shortSide * 0.09;
      const double inner = radius * 0.75;
      const toolkit::Rect outer = toolkit::Rect::fromLTRB(0, 0, w, h);
      // The edge colour fills the whole ring first; the body then covers all but the outer rim.
      canvas.drawDRRect(toolkit::RRect::fromRectXY(outer, radius, radius),
                        toolkit::RRect::fromRectXY(screen, inner, inner), edge);
      const double rim = std::max(1.0, shortSide * 0.006);
      const toolkit::Rect inset = toolkit::Rect::fromLTRB(rim, rim, w - rim, h - rim);
      canvas.drawDRRect(toolkit::RRect::fromRectXY(inset, radius - rim, radius - rim),
                        toolkit::RRect::fromRectXY(screen, inner, inner), body);
      if (t.platform != DevicePlatform::appleWatch) {
        // A small camera dot in the bezel, centred on the short edge above the screen.
        toolkit::Paint dot(kButton);
        const bool portrait = h >= w;
        const double gap = portrait ? screen.top : screen.left;
        // Used as the radius: a gap of 9.6 gives 2.4, a dot half as wide as the bezel.
        const double d = std::max(1.0, gap * 0.25);
        const toolkit::Offset c = portrait ? toolkit::Offset(w / 2, gap / 2) : toolkit::Offset(gap / 2, h / 2);
        canvas.drawCircle(c, d, dot);
      }
    }
  }
  return image.convertToFormat(QImage::Format_RGBA8888);
}

// Targets that share an asset share the name, as the four Macs do with "macbook_pro.png".
std::string deviceFrameFileName(const DeviceTarget& t) {
  const std::string& a = t.mockupAsset;
  const size_t slash = a.find_last_of('/');
  return slash == std::string::npos ? a : a.substr(slash + 1);
}

}  // namespace kestrune
