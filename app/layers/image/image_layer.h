#pragma once
// The layer kind that carries a bitmap: the encoded bytes of an imported picture with its pixel
// size, shown stretched into the layer's box, with a radius and a shape per corner, a
// non-destructive adjustment set, an optional crop, a raster mask, the deformations of the layer
// model, and the liquify mesh with the face-liquify sliders behind it.
//
// The decoded picture is not part of the value: render takes it from the image-layer cache by
// the layer id (through a hook) and draws nothing until the decode has landed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/layers/base/element_ref.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/image/face_sliders.h"
#include "app/layers/image/image_adjustments.h"
#include "app/layers/image/liquify_mesh.h"
#include "app/layers/layer_mask.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/shape/corner_style.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace toolkit {
class Canvas;
struct Paint;
struct RRect;
}  // namespace toolkit

namespace kestrune {

// Encoded bytes shared by the layer and its copies, never modified.
using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The image layer's fields beside the source, with their defaults. Stored as given: nothing is
// clamped or validated (drawing holds radii and crop sizes to what they can be).
struct ImageLayerFields {
  double cornerTopLeft = 0;  // corner radii in layer-local units
  double cornerTopRight = 0;
  double cornerBottomLeft = 0;
  double cornerBottomRight = 0;
  bool isCornerRadiusLinked = true;  // editing flag; drawing ignores it
  CornerStyle cornerStyleTopLeft = CornerStyle::round;
  CornerStyle cornerStyleTopRight = CornerStyle::round;
  CornerStyle cornerStyleBottomLeft = CornerStyle::round;
  CornerStyle cornerStyleBottomRight = CornerStyle::round;
  ImageAdjustmentsPtr adjustments{};  // null reads as the default (identity) set
  std::optional<Rect> cropRect{};     // in source pixels; none shows the whole source
  std::shared_ptr<const LayerMask> mask{};
  std::shared_ptr<const ImageLayerFaceLiquify> faceLiquify{};  // never drawn
  std::shared_ptr<const LiquifyMesh> liquifyMesh{};
  std::optional<DistortQuad> distortQuad{};
  std::shared_ptr<const PerspectiveWarpSpec> perspectiveWarp{};
  std::shared_ptr<const WarpSpec> warp{};
  std::shared_ptr<const PuppetSpec> puppet{};
  std::optional<ElementRef> elementRef{};
  std::shared_ptr<const TextWrap> textWrap{};
};

// The arguments of ImageLayer::copyWith beside the common ones: a value left as none (or null)
// keeps its field; a clear flag empties its field and wins over a value given beside it.
// fileName, the pivot, the preview flag, faceLiquify, puppet and elementRef cannot change in a
// copy: they are carried over as they are.
struct ImageLayerChanges {
  LayerCommonChanges common{};
  ImageBytes sourceBytes{};  // null keeps
  std::optional<std::int64_t> sourceWidth{};
  std::optional<std::int64_t> sourceHeight{};
  std::optional<double> cornerTopLeft{};
  std::optional<double> cornerTopRight{};
  std::optional<double> cornerBottomLeft{};
  std::optional<double> cornerBottomRight{};
  std::optional<bool> isCornerRadiusLinked{};
  std::optional<CornerStyle> cornerStyleTopLeft{};
  std::optional<CornerStyle> cornerStyleTopRight{};
  std::optional<CornerStyle> cornerStyleBottomLeft{};
  std::optional<CornerStyle> cornerStyleBottomRight{};
  ImageAdjustmentsPtr adjustments{};  // null keeps
  std::optional<Rect> cropRect{};
  bool clearCropRect = false;
  std::shared_ptr<const LayerMask> mask{};  // null keeps
  bool clearMask = false;
  std::shared_ptr<const LiquifyMesh> liquifyMesh{};  // null keeps
  bool clearLiquifyMesh = false;
  std::optional<DistortQuad> distortQuad{};
  bool clearDistortQuad = false;
  std::shared_ptr<const PerspectiveWarpSpec> perspectiveWarp{};  // null keeps
  bool clearPerspectiveWarp = false;
  std::shared_ptr<const WarpSpec> warp{};  // null keeps
  bool clearWarp = false;
  std::shared_ptr<const TextWrap> textWrap{};  // null keeps
  bool clearTextWrap = false;
};

class ImageLayer final : public EditorLayer {
 public:
  // `common` gives the base fields (id, name, bounds and transform are this kind's required
  // ones); everything is stored unchanged.
  ImageLayer(LayerCommon common, ImageBytes sourceBytes, std::int64_t sourceWidth, std::int64_t sourceHeight,
             std::string fileName, ImageLayerFields fields = {});

  std::string_view kindName() const override { return "image"; }

  const ImageBytes& sourceBytes() const { return sourceBytes_; }
  std::int64_t sourceWidth() const { return sourceWidth_; }
  std::int64_t sourceHeight() const { return sourceHeight_; }
  const std::string& fileName() const { return fileName_; }
  const ImageLayerFields& fields() const { return fields_; }
  const ImageAdjustments& adjustments() const { return *fields_.adjustments; }
  const ImageAdjustmentsPtr& sharedAdjustments() const { return fields_.adjustments; }
  const std::optional<Rect>& cropRect() const { return fields_.cropRect; }
  const LiquifyMesh* liquifyMesh() const { return fields_.liquifyMesh.get(); }
  const ImageLayerFaceLiquify* faceLiquify() const { return fields_.faceLiquify.get(); }
  const std::optional<ElementRef>& elementRef() const { return fields_.elementRef; }

  // The crop when set, else (0, 0, sourceWidth, sourceHeight): the source pixels drawn.
  Rect visibleSrcRect() const;
  // True when any corner style is not round, whatever the radii.
  bool hasNonRoundCornerStyle() const;
  // True when the liquify mesh is set, enabled and not at rest.
  bool needsLiquifyMeshPath() const;

  const LayerMask* mask() const override { return fields_.mask.get(); }
  // The mask lies on the visible source rectangle.
  Rect maskSourceRect(const LayerMask& mask) const override;
  const DistortQuad* distortQuad() const override { return fields_.distortQuad ? &*fields_.distortQuad : nullptr; }
  const PerspectiveWarpSpec* perspectiveWarp() const override { return fields_.perspectiveWarp.get(); }
  const WarpSpec* warp() const override { return fields_.warp.get(); }
  const PuppetSpec* puppet() const override { return fields_.puppet.get(); }
  const TextWrap* textWrap() const override { return fields_.textWrap.get(); }

  // Paints the body into bounds: the decoded source (or the live replacement preview, or the
  // liquified source), cropped, clipped to the corners and graded through the colour matrix or
  // the adjustment kernel, with blur and the bloom and halation glow. Nothing while the source
  // is not decoded. Leaves the canvas's save stack as it found it. The page size is not read.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;
  void render(toolkit::Canvas& canvas) const;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const ImageLayer> copyWith(const ImageLayerChanges& changes) const;

  // Drawing steps, public for tests.
  void _renderWithMatrix(toolkit::Canvas& canvas, const toolkit::Image& image) const;
  void _renderWithShader(toolkit::Canvas& canvas, const toolkit::Image& image) const;
  void _clipCorners(toolkit::Canvas& canvas) const;
  // The box with circular corner radii each held to 0 .. half its shorter side.
  toolkit::RRect clampedRRect(const toolkit::Rect& rect) const;
  // The crop of `image` drawn into an image of the crop's rounded size, held to 1 .. the
  // source size on each axis.
  toolkit::Image rasterizeCrop(const toolkit::Image& image, const Rect& crop) const;
  // The bloom and halation copies of the kernel's output, screened over the body.
  void _paintGlow(toolkit::Canvas& canvas, const toolkit::Paint& shaderPaint) const;
  // The glow's blur sigma: the shorter side of the box x 0.012, held to 2 .. 48.
  double glowSigma() const;

 private:
  bool anyCornerRadius() const;

  ImageBytes sourceBytes_;
  std::int64_t sourceWidth_;
  std::int64_t sourceHeight_;
  std::string fileName_;
  ImageLayerFields fields_;
};

// The rectangle of the pixels a layer paints, in its local coordinates: its rasterBounds. The
// document painter and the effect renderer take a layer's pixel bounds from here.
Rect livePaintBoundsOf(const EditorLayer& layer);

}  // namespace kestrune
