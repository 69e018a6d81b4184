#pragma once
// A layer of any kind name with the deformation specs a test gives it, and pixel helpers for the
// renderers' tests.
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "app/services/deform/deformation_source.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/core/logger.h"

namespace kestrune::testing {

class DeformTestLayer final : public EditorLayer {
 public:
  DeformTestLayer(std::string kind, std::string id, Rect box)
      : EditorLayer(LayerCommon{.id = std::move(id), .name = "deformed", .bounds = box}), kind(std::move(kind)) {}

  std::string kind;
  std::optional<WarpSpec> warpSpec;
  std::optional<PuppetSpec> puppetSpec;
  std::optional<DistortQuad> quad;
  std::optional<PerspectiveWarpSpec> perspective;
  std::optional<Rect> meshEnvelope;

  std::string_view kindName() const override { return kind; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  const WarpSpec* warp() const override { return warpSpec ? &*warpSpec : nullptr; }
  const PuppetSpec* puppet() const override { return puppetSpec ? &*puppetSpec : nullptr; }
  const DistortQuad* distortQuad() const override { return quad ? &*quad : nullptr; }
  const PerspectiveWarpSpec* perspectiveWarp() const override { return perspective ? &*perspective : nullptr; }
  std::optional<Rect> surfaceMeshEnvelope() const override { return meshEnvelope; }
};

// An image layer showing a `sourceWidth` x `sourceHeight` picture in `box` (no bytes: nothing
// decodes it), so its deformation raster has that many pixels across.
inline std::shared_ptr<const ImageLayer> imageLayer(std::string id, Rect box, std::int64_t sourceWidth,
                                                    std::int64_t sourceHeight, ImageLayerFields fields = {}) {
  return std::make_shared<ImageLayer>(LayerCommon{.id = std::move(id), .name = "image", .bounds = box}, nullptr,
                                      sourceWidth, sourceHeight, "image.png", std::move(fields));
}

// The premultiplied RGBA bytes of pixel (x, y).
inline std::uint32_t pixelAt(const QImage& image, int x, int y) {
  const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
  return row[x];
}

inline int alphaAt(const QImage& image, int x, int y) { return static_cast<int>(pixelAt(image, x, y) >> 24); }

inline QImage transparentImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// An opaque image of random colours: any shift, flip or resampling of it shows.
inline toolkit::Image noiseImage(int width, int height, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(random());
  return toolkit::Image::fromPremultiplied(width, height, std::move(rgba));
}

// A body painter that draws `image` over `rect`.
inline BodyPainter imageBody(toolkit::Image image, Rect rect) {
  return [image = std::move(image), rect](toolkit::Canvas& canvas) {
    canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()),
                         toolkit::Rect::fromLTRB(rect.left, rect.top, rect.right, rect.bottom), toolkit::Paint());
  };
}

// A transparent width x height picture with `draw` run on a canvas over it.
inline QImage drawn(int width, int height, const std::function<void(toolkit::Canvas&)>& draw) {
  QImage image = transparentImage(width, height);
  {
    toolkit::Canvas canvas(image);
    draw(canvas);
  }
  return image;
}

// The premultiplied bytes of an image, as a QImage of the same format.
inline QImage asQImage(const toolkit::Image& image) {
  return QImage(image.premultipliedData(), image.width(), image.height(), image.width() * 4,
                QImage::Format_RGBA8888_Premultiplied)
      .copy();
}

// The log lines written while it lives, at every level.
struct LogLines {
  std::vector<std::string> lines;
  toolkit::LogLevel before = toolkit::Logger::threshold();
  LogLines() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(before);
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  bool has(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
};

}  // namespace kestrune::testing
