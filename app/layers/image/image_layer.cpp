/*
 * Draws an image layer and makes changed copies of it. Rendering first settles which pixels to
 * use, then sends them down one of two paths: a fragment shader for adjustments that need it, or a
 * plain image draw with a colour matrix. The shader path falls back to the matrix path when no
 * shader can be built, so both take the same uncropped image and handle the crop themselves.
 * Decoded images, warped images and curve textures are looked up by layer id outside the layer,
 * and any of them may not be there yet. A layer isn't changed by drawing or copying.
 */
#include "app/layers/image/image_layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/core/log.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/image/adjustment_color_matrix.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/shape/shape_geometry.h"
#include "app/layers/tone_curve.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

// Glow strengths up to this value are treated as off, which spares a blurred layer and another
// shader run for each.
constexpr double kGlowThreshold = 1e-4;
// Used as a multiplier per channel: red passes whole, green at 106/255, about 0.42, and blue at
// 51/255 = 0.2, which turns the halo orange.
constexpr toolkit::Color kHalationTint{0xFFFF6A33};

const Log& log() {
  static const Log l("image layer");
  return l;
}

// Puts the canvas back to the save count it had when the guard was made, also when a draw
// throws.
class SaveCountGuard {
 public:
  // The count is read here, so the guard has to be made before the save it is meant to undo.
  explicit SaveCountGuard(toolkit::Canvas& canvas) : canvas_(canvas), count_(canvas.getSaveCount()) {}
  ~SaveCountGuard() { canvas_.restoreToCount(count_); }
  // A copy would restore the canvas at the end of its own scope, while the first guard's saves are
  // still in use.
  SaveCountGuard(const SaveCountGuard&) = delete;
  SaveCountGuard& operator=(const SaveCountGuard&) = delete;

 private:
  toolkit::Canvas& canvas_;
  int count_;
};

// A rounded crop side: halves away from zero, held to 1 .. the source's side.
int cropSide(double length, std::int64_t sourceSide) {
  const double rounded = std::round(length);
  // Keeps the upper bound at 1 or more even if the stored source side is 0 or negative.
  const double upper = double(std::max<std::int64_t>(1, sourceSide));
  // Written as a negation so that NaN lands here as well. A length of 0.4 rounds to 0 and also
  // gives 1, because an image needs at least one pixel.
  if (!(rounded >= 1)) return 1;
  return int(std::min(rounded, upper));
}

}  // namespace

ImageLayer::ImageLayer(LayerCommon common, ImageBytes sourceBytes, std::int64_t sourceWidth, std::int64_t sourceHeight,
                       std::string fileName, ImageLayerFields fields)
    : EditorLayer(std::move(common)),
      sourceBytes_(std::move(sourceBytes)),
      sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      fileName_(std::move(fileName)),
      fields_(std::move(fields)) {
  // The field is never left null, since rendering reads the set without a check. copyWith keeps to
  // this by ignoring a null set.
  if (!fields_.adjustments) fields_.adjustments = ImageAdjustments::identity();
}

// In source pixels, not canvas units. A crop is returned as stored, without being held to the
// image's edges.
Rect ImageLayer::visibleSrcRect() const {
  if (fields_.cropRect) return *fields_.cropRect;
  return Rect{0, 0, double(sourceWidth_), double(sourceHeight_)};
}

// One corner with another style is enough to move all four from the rounded-rectangle clip to the
// path clip.
bool ImageLayer::hasNonRoundCornerStyle() const {
  return fields_.cornerStyleTopLeft != CornerStyle::round || fields_.cornerStyleTopRight != CornerStyle::round ||
         fields_.cornerStyleBottomLeft != CornerStyle::round || fields_.cornerStyleBottomRight != CornerStyle::round;
}

// A mesh that is switched off or moves nothing is treated like no mesh, which avoids the lookup of
// a warped image.
bool ImageLayer::needsLiquifyMeshPath() const {
  const LiquifyMesh* mesh = fields_.liquifyMesh.get();
  return mesh && mesh->isEnabled() && !mesh->isZero();
}

// The mask covers the same source area as the visible pixels, so it follows the crop; the mask
// itself makes no difference.
Rect ImageLayer::maskSourceRect(const LayerMask&) const { return visibleSrcRect(); }

// Negative radii and NaN fail the comparison and count as square corners.
bool ImageLayer::anyCornerRadius() const {
  return fields_.cornerTopLeft > 0 || fields_.cornerTopRight > 0 || fields_.cornerBottomLeft > 0 ||
         fields_.cornerBottomRight > 0;
}

void ImageLayer::render(toolkit::Canvas& canvas, toolkit::Size) const { render(canvas); }

void ImageLayer::render(toolkit::Canvas& canvas) const {
  const std::optional<toolkit::Image> decoded = decodedLayerImage(id);
  if (!decoded || decoded->isNull()) return;

  toolkit::Image image = *decoded;
  // A running replacement preview takes precedence and is shown without the liquify warp, because
  // the mesh is only tried in the other branch.
  if (std::optional<toolkit::Image> preview = liveImageReplacePreview(id); preview && !preview->isNull()) {
    image = std::move(*preview);
  } else if (needsLiquifyMeshPath()) {
    if (std::optional<toolkit::Image> liquified = liquifiedImage(id, image, *fields_.liquifyMesh);
        liquified && !liquified->isNull()) {
      image = std::move(*liquified);
    } else {
      static std::atomic<bool> noted{false};
      // exchange returns the earlier value, so just the first caller logs, even when several
      // threads draw. Without it the message would come with each frame.
      if (!noted.exchange(true)) {
        log().info("no liquify image cache is installed - liquified layers draw unwarped");
      }
    }
  }

  const ImageAdjustments& set = adjustments();
  ImageAdjustmentsShader& kernel = ImageAdjustmentsShader::instance();
  const bool needsShader = set.needsShaderPath();
  const AdjustmentPathChoice path = imageLayerAdjustmentPath(set, needsShader, kernel.isLoaded());
  if (path.useShader) {
    _renderWithShader(canvas, image);
    return;
  }
  // Getting here with needsShader set means the path choice turned the shader down, so the kernel
  // is told that the matrix stands in for it.
  if (needsShader) kernel.noteMatrixStandIn();
  _renderWithMatrix(canvas, image);
}

void ImageLayer::_renderWithMatrix(toolkit::Canvas& canvas, const toolkit::Image& image) const {
  const Rect src = visibleSrcRect();
  const toolkit::Rect dst = canvasRect(bounds());
  const ImageAdjustments& set = adjustments();
  toolkit::Paint paint;
  paint.filterQuality = toolkit::FilterQuality::high;
  paint.isAntiAlias = true;
  // An identity set gets no colour filter, so the pixels skip the matrix.
  if (!set.isIdentity()) paint.colorFilter = toolkit::ColorFilter::matrix(composedMatrixFor(set));
  if (set.blurRadius > 0) paint.imageFilter = toolkit::ImageFilter::blur(set.blurRadius, set.blurRadius);

  // The crop costs nothing extra here: it is just the source rectangle of the draw, unlike the
  // shader path, which needs a cropped image.
  const toolkit::Rect source = toolkit::Rect::fromLTRB(src.left, src.top, src.right, src.bottom);
  if (!anyCornerRadius()) {
    canvas.drawImageRect(image, source, dst, paint);
    return;
  }
  SaveCountGuard guard(canvas);
  canvas.save();
  _clipCorners(canvas);
  canvas.drawImageRect(image, source, dst, paint);
}

void ImageLayer::_renderWithShader(toolkit::Canvas& canvas, const toolkit::Image& image) const {
  const ImageAdjustments& set = adjustments();
  // The crop drawn for this one draw; released with it, also when the draw throws.
  toolkit::Image input = fields_.cropRect ? rasterizeCrop(image, *fields_.cropRect) : image;

  toolkit::Image lut;
  if (set.lutId) {
    if (std::optional<toolkit::Image> found = adjustmentLutTexture(*set.lutId)) {
      lut = std::move(*found);
    } else {
      // The LUT isn't there yet: ask for it and draw this time without it.
      requestAdjustmentLutLoad(*set.lutId);
    }
  }
  toolkit::Image curves;
  if (set.toneCurves && !set.toneCurves->isIdentity()) {
    // Requested before the lookup, so a texture that is ready at once can be used in this draw. If
    // there is none, the shader gets a null image for the curves.
    requestToneCurveTexture(id, *set.toneCurves);
    if (std::optional<toolkit::Image> held = toneCurveTexture(id)) curves = std::move(*held);
  }

  const Rect box = bounds();
  const toolkit::Size size(box.width(), box.height());
  // Without a LUT image the strength must be 0, or the shader would be told to mix in a table it
  // doesn't have.
  const double lutIntensity = lut.isNull() ? 0 : set.lutIntensity;
  std::shared_ptr<toolkit::FragmentShader> shader =
      ImageAdjustmentsShader::instance().buildShader(set, curves, size, input, lut, lutIntensity, 64);
  if (!shader) {
    // Lets go of the cropped image before falling back. The matrix path gets the full image
    // instead, since it applies the crop itself and would otherwise crop twice.
    input = toolkit::Image();
    _renderWithMatrix(canvas, image);
    return;
  }

  toolkit::Paint shaderPaint;
  shaderPaint.shader = toolkit::Shader::custom(std::move(shader));
  const toolkit::Rect dst = canvasRect(box);
  SaveCountGuard guard(canvas);
  canvas.save();
  // The clip is set before the blur layer opens, so it trims the blurred result and the corners
  // stay sharp.
  if (anyCornerRadius()) _clipCorners(canvas);
  const bool blurred = set.blurRadius > 0;
  if (blurred) {
    toolkit::Paint blur;
    blur.imageFilter = toolkit::ImageFilter::blur(set.blurRadius, set.blurRadius);
    // Blurring a whole layer, rather than the one paint, lets the glow drawn below be blurred
    // together with the image.
    canvas.saveLayer(dst, blur);
  }
  canvas.save();
  // The shader was built for the box size alone, so it is drawn from 0,0 with the canvas moved to
  // the layer's corner.
  canvas.translate(box.left, box.top);
  canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, box.width(), box.height()), shaderPaint);
  // The shift has to be undone first, because _paintGlow applies the same one itself.
  canvas.restore();
  _paintGlow(canvas, shaderPaint);
  if (blurred) canvas.restore();
  canvas.restore();
}

void ImageLayer::_clipCorners(toolkit::Canvas& canvas) const {
  const toolkit::Rect box = canvasRect(bounds());
  if (!hasNonRoundCornerStyle()) {
    canvas.clipRRect(clampedRRect(box), true);
    return;
  }
  // The radii go in clockwise, bottom right before bottom left, while the layer's fields are
  // mostly listed the other way round.
  canvas.clipPath(buildRectanglePath(box, fields_.cornerTopLeft, fields_.cornerTopRight, fields_.cornerBottomRight,
                                     fields_.cornerBottomLeft,
                                     {.tlStyle = fields_.cornerStyleTopLeft,
                                      .trStyle = fields_.cornerStyleTopRight,
                                      .brStyle = fields_.cornerStyleBottomRight,
                                      .blStyle = fields_.cornerStyleBottomLeft}),
                  true);
}

toolkit::RRect ImageLayer::clampedRRect(const toolkit::Rect& rect) const {
  // Half the shorter side is the largest radius that fits: in a 200 x 100 box a radius of 80
  // becomes 50. The floor of 0 keeps the bounds for clamp in order when a side is negative.
  const double limit = std::max(0.0, std::min(rect.width(), rect.height()) / 2);
  auto held = [limit](double r) { return toolkit::Radius::circular(std::isnan(r) ? 0 : std::clamp(r, 0.0, limit)); };
  return toolkit::RRect::fromRectAndCorners(rect, held(fields_.cornerTopLeft), held(fields_.cornerTopRight),
                                            held(fields_.cornerBottomRight), held(fields_.cornerBottomLeft));
}

toolkit::Image ImageLayer::rasterizeCrop(const toolkit::Image& image, const Rect& crop) const {
  const int width = cropSide(crop.width(), sourceWidth_);
  const int height = cropSide(crop.height(), sourceHeight_);
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::high;
    // The crop is stretched to whole pixels: a width of 100.5 is drawn into 101, provided the
    // source is at least that wide.
    canvas.drawImageRect(image, toolkit::Rect::fromLTRB(crop.left, crop.top, crop.right, crop.bottom),
                         toolkit::Rect::fromLTWH(0, 0, width, height), paint);
  }
  const toolkit::Picture picture = recorder.endRecording();
  return picture.toImageSync(width, height);
}

double ImageLayer::glowSigma() const {
  const Rect box = bounds();
  const double shorter = std::min(box.width(), box.height());
  // The glow grows with the layer at 1.2% of its shorter side: 1000 gives 12, while 100 would give
  // 1.2 and is raised to 2, and 5000 would give 60 and is cut to 48. NaN is caught separately
  // since clamp lets it through.
  const double sigma = shorter * 0.012;
  return std::isnan(sigma) ? 2.0 : std::clamp(sigma, 2.0, 48.0);
}

void ImageLayer::_paintGlow(toolkit::Canvas& canvas, const toolkit::Paint& shaderPaint) const {
  const ImageAdjustments& set = adjustments();
  const double bloom = std::isnan(set.bloom) ? 0 : std::clamp(set.bloom, 0.0, 1.0);
  const double halation = std::isnan(set.halation) ? 0 : std::clamp(set.halation, 0.0, 1.0);
  if (!(bloom > kGlowThreshold) && !(halation > kGlowThreshold)) return;

  const Rect box = bounds();
  const double sigma = glowSigma();
  const toolkit::Rect local = toolkit::Rect::fromLTWH(0, 0, box.width(), box.height());
  canvas.save();
  canvas.translate(box.left, box.top);
  if (bloom > kGlowThreshold) {
    toolkit::Paint layer;
    layer.blendMode = toolkit::BlendMode::screen;
    layer.color = toolkit::Color(0xFFFFFFFF).withOpacity(bloom);
    layer.imageFilter = toolkit::ImageFilter::blur(sigma, sigma);
    // Runs the shader again into a blurred layer and screens it over the image, which can only
    // brighten. The strength acts as the layer's opacity.
    canvas.saveLayer(local, layer);
    canvas.drawRect(local, shaderPaint);
    canvas.restore();
  }
  if (halation > kGlowThreshold) {
    toolkit::Paint layer;
    layer.blendMode = toolkit::BlendMode::screen;
    layer.color = toolkit::Color(0xFFFFFFFF).withOpacity(halation);
    // The halo spreads wider than the bloom: a sigma of 12 becomes 19.2.
    layer.imageFilter = toolkit::ImageFilter::blur(sigma * 1.6, sigma * 1.6);
    canvas.saveLayer(local, layer);
    // The tint goes on a copy, as the caller's paint must stay as it is.
    toolkit::Paint tinted = shaderPaint;
    tinted.colorFilter = toolkit::ColorFilter::mode(kHalationTint, toolkit::BlendMode::modulate);
    canvas.drawRect(local, tinted);
    canvas.restore();
  }
  canvas.restore();
}

EditorLayerPtr ImageLayer::copyWith(const LayerCommonChanges& changes) const {
  return copyWith(ImageLayerChanges{.common = changes});
}

std::shared_ptr<const ImageLayer> ImageLayer::copyWith(const ImageLayerChanges& c) const {
  // The changes are made on a fresh copy before it is handed out as const, so holders of the old
  // layer see no difference.
  auto copy = copiedWith(*this, c.common);
  ImageLayerFields& f = copy->fields_;
  if (c.sourceBytes) copy->sourceBytes_ = c.sourceBytes;
  if (c.sourceWidth) copy->sourceWidth_ = *c.sourceWidth;
  if (c.sourceHeight) copy->sourceHeight_ = *c.sourceHeight;
  if (c.cornerTopLeft) f.cornerTopLeft = *c.cornerTopLeft;
  if (c.cornerTopRight) f.cornerTopRight = *c.cornerTopRight;
  if (c.cornerBottomLeft) f.cornerBottomLeft = *c.cornerBottomLeft;
  if (c.cornerBottomRight) f.cornerBottomRight = *c.cornerBottomRight;
  if (c.isCornerRadiusLinked) f.isCornerRadiusLinked = *c.isCornerRadiusLinked;
  if (c.cornerStyleTopLeft) f.cornerStyleTopLeft = *c.cornerStyleTopLeft;
  if (c.cornerStyleTopRight) f.cornerStyleTopRight = *c.cornerStyleTopRight;
  if (c.cornerStyleBottomLeft) f.cornerStyleBottomLeft = *c.cornerStyleBottomLeft;
  if (c.cornerStyleBottomRight) f.cornerStyleBottomRight = *c.cornerStyleBottomRight;
  if (c.adjustments) f.adjustments = c.adjustments;
  // A clear flag wins over a value given beside it.
  auto apply = [](auto& field, const auto& given, bool clear) {
    // Assigning {} empties the field whether it is an optional or a pointer. With neither flag nor
    // value the copied field stays, so null alone can't remove a mask; that takes clearMask.
    if (clear) {
      field = {};
    } else if (given) {
      field = given;
    }
  };
  apply(f.cropRect, c.cropRect, c.clearCropRect);
  apply(f.mask, c.mask, c.clearMask);
  apply(f.liquifyMesh, c.liquifyMesh, c.clearLiquifyMesh);
  apply(f.distortQuad, c.distortQuad, c.clearDistortQuad);
  apply(f.perspectiveWarp, c.perspectiveWarp, c.clearPerspectiveWarp);
  apply(f.warp, c.warp, c.clearWarp);
  apply(f.textWrap, c.textWrap, c.clearTextWrap);
  return copy;
}

Rect livePaintBoundsOf(const EditorLayer& layer) { return layer.rasterBounds(); }

}  // namespace kestrune
