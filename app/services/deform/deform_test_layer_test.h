#pragma once
// A layer of any kind name with the deformation specs a test gives it, and pixel helpers for the
// renderers' tests.
#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"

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

}  // namespace kestrune::testing
