#pragma once
// Small pages for the painter tests: solid rectangles, groups, a layer whose body throws, and
// pixel probes of premultiplied RGBA.
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/fill_style.h"
#include "app/layers/editor_layer.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune::page_test {

using Rgba = std::array<int, 4>;  // premultiplied R, G, B, A

inline constexpr Rgba kClear{0, 0, 0, 0};
inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};

inline QImage blankPage(int w, int h, Rgba fill = kClear) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(QColor::fromRgba(qRgba(0, 0, 0, 0)));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      for (int i = 0; i < 4; ++i) row[x * 4 + i] = std::uint8_t(fill[i]);
    }
  }
  return img;
}

// A page of w x h (prefilled) with `draw` run on a canvas over it.
inline QImage paintPage(int w, int h, const std::function<void(toolkit::Canvas&)>& draw, Rgba fill = kClear) {
  QImage img = blankPage(w, h, fill);
  {
    toolkit::Canvas canvas(img);
    draw(canvas);
  }
  return img;
}

inline Rgba px(const QImage& image, int x, int y) {
  const std::uint8_t* p = image.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline bool near(const Rgba& a, const Rgba& b, int tolerance = 2) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

inline std::string text(const Rgba& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

// Whether the pixel at (x, y) is within `tolerance` of `expected` in every channel.
inline ::testing::AssertionResult pixelIs(const QImage& image, int x, int y, const Rgba& expected, int tolerance) {
  const Rgba got = px(image, x, y);
  if (near(got, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << text(got) << " instead of "
                                       << text(expected);
}

#define EXPECT_PIXEL(image, x, y, expected, tolerance) \
  EXPECT_TRUE(::kestrune::page_test::pixelIs(image, x, y, expected, tolerance))

// The common fields of a layer with that id and box, changed by `tweak`.
inline LayerCommon commonOf(const std::string& id, Rect box, const std::function<void(LayerCommon&)>& tweak = {}) {
  LayerCommon common;
  common.id = id;
  common.name = id;
  common.bounds = box;
  if (tweak) tweak(common);
  return common;
}

// A filled rectangle (straight ARGB colour).
inline EditorLayerPtr rectLayer(const std::string& id, Rect box, std::uint32_t argb,
                                const std::function<void(LayerCommon&)>& tweak = {}) {
  return std::make_shared<ShapeLayer>(commonOf(id, box, tweak), ShapeType::rectangle, solidFill(argb));
}

inline std::shared_ptr<const GroupLayer> groupOf(const std::string& id, std::vector<EditorLayerPtr> children,
                                                 const std::function<void(LayerCommon&)>& tweak = {},
                                                 const std::function<void(GroupFields&)> fieldsTweak = {}) {
  GroupFields fields;
  fields.children = LayerList(std::move(children));
  if (fieldsTweak) fieldsTweak(fields);
  return std::make_shared<GroupLayer>(commonOf(id, {}, tweak), std::move(fields));
}

// A layer whose body paints its box red and then throws.
class ThrowingLayer final : public EditorLayer {
 public:
  explicit ThrowingLayer(LayerCommon common) : EditorLayer(std::move(common)) {}
  std::string_view kindName() const override { return "throwing"; }
  void render(toolkit::Canvas& canvas, toolkit::Size) const override {
    const Rect b = bounds();
    canvas.drawRect(toolkit::Rect::fromLTRB(b.left, b.top, b.right, b.bottom), toolkit::Paint(toolkit::Color(0xFFFF0000)));
    throw std::runtime_error("body failed");
  }
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override { return copiedWith(*this, changes); }
};

inline EditorLayerPtr throwingLayer(const std::string& id, Rect box, const std::function<void(LayerCommon&)>& tweak = {}) {
  return std::make_shared<ThrowingLayer>(commonOf(id, box, tweak));
}

}  // namespace kestrune::page_test
