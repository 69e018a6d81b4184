#pragma once
// The image shader, seen by the canvas library itself: textured triangles read it one row span
// at a time through a map prepared once per triangle, with the same pixels as shade() gives.
// Code outside toolkit/canvas uses Shader::image.
#include <QRect>
#include <QTransform>
#include <cstdint>

#include "toolkit/canvas/custom_shader.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/shader.h"

namespace toolkit {

class ImageShader final : public CustomShader {
 public:
  // A device-to-image map and its QTransform type, worked out once for many spans.
  struct SpanMap {
    QTransform deviceToImage;
    QTransform::TransformationType type = QTransform::TxNone;
  };

  ImageShader(Image img, TileMode tx, TileMode ty, const Matrix4& m, FilterQuality q);

  void shade(const QRect& r, const QTransform& deviceToLocal, std::uint8_t* out, int stride) const override;

  SpanMap spanMap(const QTransform& deviceToLocal) const;
  // Pixels x0 .. x0 + count - 1 of device row y into `out`: the bytes shade() gives for them.
  void shadeSpan(const SpanMap& map, int x0, int y, int count, std::uint32_t* out) const;

 private:
  template <class MapFn>
  void sampleSpan(const MapFn& map, int x0, int count, std::uint32_t* out) const;
  std::uint32_t fetchTiled(int x, int y) const;

  Image img_;
  TileMode tx_, ty_;
  FilterQuality quality_;
  QTransform toImage_;
  bool degenerate_ = false;
};

}  // namespace toolkit
