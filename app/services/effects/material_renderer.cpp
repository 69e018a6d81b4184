/*
 * Draws a layer body with its material over it, holding the material to the pixels the body
 * covers. paint opens the layers, picks a painter by the material's concrete type and trims what
 * it drew; the painters rely on the body already being in the open layer, because they blend
 * srcATop against it. Two program singletons turn parameters into uniforms for glass and for lit
 * textures, with a plain drawing path when no shader can be built. Those singletons, the frost
 * noise and the texture cache are shared, so the same material can look different in a later
 * paint, once a load has finished.
 */
#include "app/services/effects/material_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/constants/app_icon_masks.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "app/services/effects/material_texture_cache.h"
#include "app/services/image/liquid_glass_shader.h"
#include "toolkit/async/detach.h"
#include "toolkit/shaders/material_kernels.h"

namespace kestrune {

namespace {

// Radians per degree: 90 times this is pi / 2.
constexpr double kMaterialDegrees = std::numbers::pi / 180.0;

toolkit::Color materialColorOf(const Color& c) { return toolkit::Color(c.toArgb()); }

// The default colour is opaque white, so a paint that carries a shader or an image does not fade
// it. The grain in _paintGlass passes a low alpha instead, to weaken its shader.
toolkit::Paint materialPaint(toolkit::BlendMode mode, toolkit::Color color = toolkit::Color(0xFFFFFFFF)) {
  toolkit::Paint paint(color);
  paint.blendMode = mode;
  return paint;
}

toolkit::Offset materialCentreOf(const toolkit::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The backdrop region behind the body, in backdrop pixels.
toolkit::Rect glassSourceRect(toolkit::Size backdrop, const Rect& backdropWorld, const Rect& bodyWorld) {
  // Scales world distances from the backdrop's corner into backdrop pixels. With a backdrop 200
  // world units wide and 100 pixels wide, a body at 50 with width 40 gives left 25 and width 20.
  // The backdrop's world width and height must not be zero, which _paintGlass checks first. The
  // result is not clipped, so a body that reaches past the backdrop gives a rectangle that reaches
  // past the image.
  return toolkit::Rect::fromLTWH((bodyWorld.left - backdropWorld.left) / backdropWorld.width() * backdrop.width,
                                 (bodyWorld.top - backdropWorld.top) / backdropWorld.height() * backdrop.height,
                                 bodyWorld.width() / backdropWorld.width() * backdrop.width,
                                 bodyWorld.height() / backdropWorld.height() * backdrop.height);
}

}  // namespace

// ---- programs

GlassRefractionShader& GlassRefractionShader::instance() {
  // Built on the first call and kept until the program ends. The constructor is private, so
  // callers share this object and its load state.
  static GlassRefractionShader shader;
  return shader;
}

GlassRefractionShader::GlassRefractionShader()
    : ShaderWrapper("GlassRefractionShader", "shaders/glass_refraction.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerGlassRefractionKernel) {}

// Callers must handle a null result; _paintGlass then draws the backdrop unbent. The values are
// passed through as given, apart from the frost, so clamping is the caller's job.
std::shared_ptr<toolkit::FragmentShader> GlassRefractionShader::buildShader(
    const toolkit::Image& backdrop, const toolkit::Image& body, const std::optional<toolkit::Image>& noise,
    toolkit::Offset bodyOffset, toolkit::Size size, double bezelPx, double dispersion, double grainPx, double frostPx,
    double refraction, double edgeHighlight, toolkit::Offset uvOrigin, toolkit::Offset uvScale) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  // The position in this array is the uniform's index, and it differs from the parameter order:
  // refraction sits at 8, before the bezel at 9, and frost at 12 before grain at 13. Reordering it
  // means changing the kernel and the uniform test too.
  const double floats[14] = {bodyOffset.dx, bodyOffset.dy, size.width, size.height, uvOrigin.dx,
                             uvOrigin.dy,   uvScale.dx,    uvScale.dy, refraction, bezelPx,
                             edgeHighlight, dispersion,    noise ? frostPx : 0.0,  grainPx};
  for (int i = 0; i < 14; ++i) shader->setFloat(i, floats[i]);
  shader->setImageSampler(0, backdrop, toolkit::SamplerFilter::nearest);
  shader->setImageSampler(1, body, toolkit::SamplerFilter::nearest);
  // Sampler 2 gets an image even without noise. The body fills it then, and the frost uniform
  // above is 0 in that case.
  shader->setImageSampler(2, noise ? *noise : body, toolkit::SamplerFilter::nearest);
  return shader;
}

TextureLightingShader& TextureLightingShader::instance() {
  static TextureLightingShader shader;
  return shader;
}

TextureLightingShader::TextureLightingShader()
    : ShaderWrapper("TextureLightingShader", "shaders/texture_lighting.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerTextureLightingKernel) {}

// A failed load ends here without an exception, so the detached call in _paintLitTexture has
// nothing to report. Callers learn the outcome from isLoaded() or loadFailed(), not from the task.
QCoro::Task<void> TextureLightingShader::ensureReady() {
  auto loading = preload();
  try {
    co_await std::move(loading);
  } catch (...) {
    // Remembered by the wrapper; lit textures draw flat.
  }
}

// The result has length 1, since cos e scales the horizontal pair and sin e is the rest. Elevation
// 0 gives a light in the plane of the layer, and 90 gives (0, 0, 1) whatever the angle is.
std::array<double, 3> TextureLightingShader::lightVector(double angleDeg, double elevationDeg) {
  const double a = angleDeg * kMaterialDegrees;
  const double e = std::clamp(elevationDeg, 0.0, 90.0) * kMaterialDegrees;
  return {std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)};
}

// Expects the origin and scale from texturePlacement and the rotation in radians, while the light
// angles stay in degrees. Strengths and roughness are held to 0..1 here, so materials may pass
// them unchecked.
std::shared_ptr<toolkit::FragmentShader> TextureLightingShader::buildShader(
    const std::optional<toolkit::Image>& arm, toolkit::Offset origin, const toolkit::Image& albedo,
    const toolkit::Image& normalMap, toolkit::Color tint, double lightAngleDeg, double lightElevationDeg,
    double normalStrength, double rotationRad, double roughness, double scale, double tintStrength) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  // The scale is a divisor below, so it is kept away from zero.
  const double s = std::clamp(scale, 0.01, 100.0);
  const double c = std::cos(rotationRad), n = std::sin(rotationRad);
  const std::array<double, 3> light = lightVector(lightAngleDeg, lightElevationDeg);
  // Entries 2 to 5 are the inverse of the placement's turn and scale, row by row, and take a
  // canvas offset from the origin back to image pixels. At scale 0.5 and a quarter turn they are
  // 0, 2, -2, 0: one canvas pixel is two image pixels along the other axis.
  const double floats[18] = {origin.dx,
                             origin.dy,
                             c / s,
                             n / s,
                             -n / s,
                             c / s,
                             double(albedo.width()),
                             double(albedo.height()),
                             light[0],
                             light[1],
                             light[2],
                             std::clamp(normalStrength, 0.0, 1.0),
                             std::clamp(roughness, 0.0, 1.0),
                             arm ? 1.0 : 0.0,
                             tint.red() / 255.0,
                             tint.green() / 255.0,
                             tint.blue() / 255.0,
                             std::clamp(tintStrength, 0.0, 1.0)};
  for (int i = 0; i < 18; ++i) shader->setFloat(i, floats[i]);
  shader->setImageSampler(0, albedo, toolkit::SamplerFilter::linear);
  shader->setImageSampler(1, normalMap, toolkit::SamplerFilter::linear);
  // The albedo fills the slot when there is no ARM image, and the flag at index 13 is 0 to tell
  // the two cases apart.
  shader->setImageSampler(2, arm ? *arm : albedo, toolkit::SamplerFilter::linear);
  return shader;
}

// ---- the renderer

toolkit::Color MaterialRenderer::shade(toolkit::Color color, double amount) {
  // Amounts beyond the range act as the nearest end, and 0 returns the colour unchanged. Grey 128
  // at 0.45 becomes 128 + 127 * 0.45, rounded to 185; at -0.45 it becomes 70.
  const double t = std::clamp(amount, -1.0, 1.0);
  // Opaque white or opaque black: alpha always goes towards 255.
  const int target = t >= 0 ? 255 : 0;
  const double k = std::abs(t);
  auto mixed = [&](int channel, int to) { return int(std::lround(channel + (to - channel) * k)); };
  return toolkit::Color::fromARGB(mixed(color.alpha(), 255), mixed(color.red(), target), mixed(color.green(), target),
                                  mixed(color.blue(), target));
}

// The order of steps matters: the plain body first, then an inner layer that holds the body, the
// material and the trim, and last the two restores. The inner layer carries the opacity, so a half
// transparent material mixes with the plain body beneath it and not with the canvas.
void MaterialRenderer::paint(toolkit::Canvas& canvas, const LayerMaterial& material, const toolkit::Image& body,
                             toolkit::Offset bodyOffset, const std::optional<toolkit::Image>& backdrop,
                             const std::optional<Rect>& backdropWorldRect, double rasterScale,
                             const std::optional<Rect>& bodyWorldRect, bool glyphSurface) {
  const toolkit::Rect rect = toolkit::Rect::fromLTWH(bodyOffset.dx, bodyOffset.dy, body.width(), body.height());
  // NaN is turned into 0 by hand because std::clamp would return it unchanged. At 0 the inner
  // layer is skipped and the plain body is the result.
  const double a = std::clamp(std::isnan(material.opacity) ? 0.0 : material.opacity, 0.0, 1.0);
  canvas.saveLayer(rect, toolkit::Paint());
  canvas.drawImage(body, bodyOffset, toolkit::Paint());
  if (a > 0) {
    canvas.saveLayer(rect, toolkit::Paint(toolkit::Color(0xFFFFFFFF).withOpacity(a)));
    // The body is drawn again inside the inner layer to give the srcATop draws something to land
    // on; on an empty layer they would leave nothing.
    canvas.drawImage(body, bodyOffset, toolkit::Paint());
    if (const auto* solid = dynamic_cast<const SolidMaterial*>(&material)) {
      _paintSolid(canvas, *solid, rect);
    } else if (const auto* metal = dynamic_cast<const MetalMaterial*>(&material)) {
      _paintMetal(canvas, *metal, body, bodyOffset, rect, rasterScale);
    } else if (const auto* glass = dynamic_cast<const GlassMaterial*>(&material)) {
      _paintGlass(canvas, *glass, body, bodyOffset, rect, backdrop, backdropWorldRect, bodyWorldRect, glyphSurface);
    } else if (const auto* texture = dynamic_cast<const TextureMaterial*>(&material)) {
      _paintTexture(canvas, *texture, rect, rasterScale);
    }
    // Multiplies the layer by the body's alpha. Screen and hard-light draws can put pixels where
    // the body is transparent, and this removes them before the layer is merged.
    canvas.drawImage(body, bodyOffset, materialPaint(toolkit::BlendMode::dstIn));
    canvas.restore();
  }
  canvas.restore();
}

void MaterialRenderer::_paintSolid(toolkit::Canvas& canvas, const SolidMaterial& material, const toolkit::Rect& rect) {
  // srcATop keeps the alpha already in the layer, and a colour that is itself translucent lets the
  // body show through.
  canvas.drawRect(rect, materialPaint(toolkit::BlendMode::srcATop, materialColorOf(material.color)));
}

void MaterialRenderer::_paintMetal(toolkit::Canvas& canvas, const MetalMaterial& material, const toolkit::Image& body,
                                   toolkit::Offset bodyOffset, const toolkit::Rect& rect, double rasterScale) {
  const double theta = material.lightAngleDeg * kMaterialDegrees;
  // Points towards the light. Canvas y grows downwards, so the sine is negated: 90 degrees gives
  // (0, -1), light from the top edge.
  const toolkit::Offset d(std::cos(theta), -std::sin(theta));
  const toolkit::Offset c = materialCentreOf(rect);
  const double w = rect.width(), h = rect.height();
  // Half the longer side, so the gradient line spans that side when it runs along it.
  const double radius = std::max(w, h) / 2;
  const double r = std::clamp(material.roughness, 0.0, 1.0);
  const toolkit::Color base = materialColorOf(material.baseColor);

  // 1. The lit gradient across the light direction.
  const double m = 0.15 * (1 - r);
  // The two middle stops hold a flat band of the base colour that narrows with roughness: at 0 it
  // runs from 0.35 to 0.65, at 1 both stops meet at 0.5 and the ramp has no flat part.
  toolkit::Paint gradient = materialPaint(toolkit::BlendMode::srcATop);
  gradient.shader = toolkit::Shader::linear({c.dx - d.dx * radius, c.dy - d.dy * radius},
                                            {c.dx + d.dx * radius, c.dy + d.dy * radius},
                                            {shade(base, -0.45), base, base, shade(base, 0.45)},
                                            {0, 0.5 - m, 0.5 + m, 1});
  canvas.drawRect(rect, gradient);

  // 2. A soft highlight: the body shifted towards the light, blurred, screened in white.
  const double k = 0.18 * std::min(w, h);
  // The highlight is built in its own layer so that the srcIn below sees the blurred body alone,
  // and the finished white is screened over the gradient on restore.
  canvas.saveLayer(rect, materialPaint(toolkit::BlendMode::screen));
  toolkit::Paint blurred;
  // The blur is given at raster scale 1 and multiplied up so it looks alike at other resolutions:
  // roughness 0 gives 4, or 8 at raster scale 2, and roughness 1 gives 26.
  const double sigma = (22 * r + 4) * rasterScale;
  blurred.imageFilter = toolkit::ImageFilter::blur(sigma, sigma);
  canvas.drawImage(body, {bodyOffset.dx - d.dx * k, bodyOffset.dy - d.dy * k}, blurred);
  // Takes just the alpha of the blurred body and replaces its colour with white. The strength
  // falls from 0.73 at roughness 0 to 0.18 at roughness 1, so a rough metal keeps a faint, wide
  // glow.
  canvas.drawRect(rect, materialPaint(toolkit::BlendMode::srcIn,
                                toolkit::Color(0xFFFFFFFF).withOpacity(std::clamp((1 - r) * 0.55 + 0.18, 0.0, 1.0))));
  canvas.restore();

  // 3. The brushed wash.
  if (material.anisotropy > 0.05) {
    const double t = std::clamp(material.anisotropy, 0.0, 1.0);
    // At right angles to the light direction d: their dot product is cos * sin - sin * cos, which
    // is 0.
    const toolkit::Offset p(std::sin(theta), std::cos(theta));
    std::vector<toolkit::Color> colours;
    std::vector<double> stops;
    for (int i = 0; i <= 12; ++i) {
      const double s = i / 12.0;
      // The strength follows anisotropy and stays low: at anisotropy 1 the stop at 0 has alpha 0.5
      // * 0.18 = 0.09.
      const double alpha = std::clamp((0.5 + 0.5 * std::sin(12 * std::numbers::pi * s)) * 0.18 * t, 0.0, 1.0);
      colours.push_back(toolkit::Color(0xFFFFFFFF).withOpacity(alpha));
      stops.push_back(s);
    }
    toolkit::Paint wash = materialPaint(toolkit::BlendMode::srcATop);
    wash.shader = toolkit::Shader::linear({c.dx - p.dx * radius, c.dy - p.dy * radius},
                                          {c.dx + p.dx * radius, c.dy + p.dy * radius}, colours, stops);
    canvas.drawRect(rect, wash);
  }
}

// Works in layers from back to front: backdrop, tint, grain, rim. The parts depend on two flags:
// seeThrough raises the least tint when there is no backdrop, and shaded drops the rim when a
// program has drawn one.
void MaterialRenderer::_paintGlass(toolkit::Canvas& canvas, const GlassMaterial& material, const toolkit::Image& body,
                                   toolkit::Offset bodyOffset, const toolkit::Rect& rect,
                                   const std::optional<toolkit::Image>& backdrop,
                                   const std::optional<Rect>& backdropWorldRect,
                                   const std::optional<Rect>& bodyWorldRect, bool glyphSurface) {
  // May be empty. Frost is then set to 0 and the grain is skipped, and the rest of the glass draws
  // as usual.
  const std::optional<toolkit::Image>& noise = FrostNoiseTexture::instance().image();
  bool shaded = false;
  // The positive width and height protect the divisions in glassSourceRect.
  const bool seeThrough = backdrop && !backdrop->isNull() && backdropWorldRect && bodyWorldRect &&
                          backdropWorldRect->width() > 0 && backdropWorldRect->height() > 0;

  // 1. What lies behind, blurred, refracted when a program is ready.
  if (seeThrough) {
    const toolkit::Size size(backdrop->width(), backdrop->height());
    const toolkit::Rect source = glassSourceRect(size, *backdropWorldRect, *bodyWorldRect);
    toolkit::Paint see = materialPaint(toolkit::BlendMode::srcATop);
    const double sigma = std::clamp(material.blurSigma, 0.0, 80.0);
    // The filter sits on the paint that both the program and the plain image draw use, so the blur
    // is there with or without refraction.
    if (sigma > 0.01) see.imageFilter = toolkit::ImageFilter::blur(sigma, sigma);
    const bool liquid = material.usesLiquidOptics();
    // Just asks for the state. No load is started here, so until someone preloads the chosen
    // program the glass draws unbent.
    const bool ready = liquid ? LiquidGlassShader::instance().isLoaded() : GlassRefractionShader::instance().isLoaded();
    const double frostPx = noise ? std::clamp(material.frost, 0.0, 1.0) * 24 : 0.0;
    const double grainPx = GlassMaterial::frostGrainPxFor(material.frostScale);
    // A program is worth running when it bends or frosts; an edge highlight alone goes to the rim
    // further down. The size checks keep the divisions for uvScale from hitting zero.
    if ((material.refraction > 0.001 || frostPx > 0.001) && ready && rect.width() > 0 && rect.height() > 0) {
      // Both are fractions of the backdrop, where 1 is its full side. uvScale is the step for one
      // body pixel: a source 20 wide in a 100 pixel backdrop, shown on a body 40 wide, gives 20 /
      // 100 / 40 = 0.005.
      const toolkit::Offset uvOrigin(source.left / size.width, source.top / size.height);
      const toolkit::Offset uvScale(source.width() / size.width / rect.width(),
                                    source.height() / size.height / rect.height());
      const double refraction = std::clamp(material.refraction, 0.0, 3.0);
      const double edge = std::clamp(material.edgeHighlight, 0.0, 1.0);
      const double dispersion = std::clamp(material.dispersion, 0.0, 1.0);
      std::shared_ptr<toolkit::FragmentShader> shader;
      if (liquid) {
        shader = LiquidGlassShader::instance().buildShader(LiquidGlassShaderInputs{
            .backdrop = *backdrop,
            .body = body,
            .origin = bodyOffset,
            .size = toolkit::Size(rect.width(), rect.height()),
            .uvOrigin = uvOrigin,
            .dispersion = dispersion,
            .refraction = refraction,
            .edgeHighlight = edge,
            .surfaceReach = std::clamp(material.thicknessPx / 16, 0.0, 1.0),
            .uvScale = uvScale,
            .frostGrainPx = grainPx,
            .frostPx = frostPx,
            .noise = noise,
            .useGlyphSurface = glyphSurface});
      } else {
        // Four times the thickness, within 8 to 64: thickness 4 gives 16, thickness 1 is raised to
        // 8, and 16 or more gives 64. The liquid program gets the thickness as a share of 16
        // instead.
        const double bezel = std::clamp(std::clamp(material.thicknessPx, 0.5, 32.0) * 4, 8.0, 64.0);
        shader = GlassRefractionShader::instance().buildShader(*backdrop, body, noise, bodyOffset,
                                                               toolkit::Size(rect.width(), rect.height()), bezel,
                                                               dispersion, grainPx, frostPx, refraction, edge,
                                                               uvOrigin, uvScale);
      }
      if (shader) {
        // The paint gets its shader here and nowhere earlier, so when none was built it is still
        // fit for the plain draw below.
        see.shader = toolkit::Shader::custom(std::move(shader));
        canvas.drawRect(rect, see);
        shaded = true;
      }
    }
    // Also reached when the program was ready but gave no shader, so a visible backdrop is drawn
    // one way or the other.
    if (!shaded) {
      see.filterQuality = toolkit::FilterQuality::low;
      canvas.drawImageRect(*backdrop, source, rect, see);
    }
  }

  // 2. Tint; without a see-through at least 0.18, so bare glass still reads as glass.
  const toolkit::Color tint = materialColorOf(material.tintColor);
  // The tint's own alpha counts as well: half opaque at strength 0.5 gives about 0.25. Strength 0
  // draws no tint over a backdrop.
  double alpha = std::clamp(tint.opacity() * material.tintStrength, 0.0, 1.0);
  if (!seeThrough) alpha = std::max(alpha, 0.18);
  if (alpha > 0.001) canvas.drawRect(rect, materialPaint(toolkit::BlendMode::srcATop, tint.withOpacity(alpha)));

  // 3. Grain from the frost noise's red channel, hard-light.
  if (material.grain > 0.001 && noise) {
    const double grainPx = GlassMaterial::frostGrainPxFor(material.frostScale);
    // With an image shader the paint's alpha sets the strength, so full grain is held at 0.35. The
    // black itself is not seen.
    toolkit::Paint grain = materialPaint(toolkit::BlendMode::hardLight,
                                   toolkit::Color(0xFF000000).withOpacity(std::clamp(material.grain, 0.0, 1.0) * 0.35));
    // Repeats the noise across the rectangle, enlarged by half the grain size, so a grain size of
    // 6 makes each noise pixel 3 canvas pixels wide.
    grain.shader = toolkit::Shader::image(*noise, toolkit::TileMode::repeated, toolkit::TileMode::repeated,
                                          toolkit::Matrix4::diagonal3Values(grainPx / 2, grainPx / 2));
    grain.colorFilter = toolkit::ColorFilter::matrix({1, 0, 0, 0, 0,  // red into red,
                                                              1, 0, 0, 0, 0,  // green
                                                              1, 0, 0, 0, 0,  // and blue
                                                              0, 0, 0, 1, 0});
    canvas.drawRect(rect, grain);
    forgetImageShader(canvas);
  }

  // 4. The bright rim: a band of the body's edge screened in white (the programs draw their own).
  if (!shaded && material.edgeHighlight > 0.001 && material.thicknessPx > 0.01) {
    // Thickness is held to 0.5..32, so a very thin glass still gets a rim of half a pixel.
    const double w = std::clamp(material.thicknessPx, 0.5, 32.0);
    canvas.saveLayer(rect, materialPaint(toolkit::BlendMode::screen));
    canvas.drawImage(body, bodyOffset, toolkit::Paint());
    // Erosion shrinks the body by w on each side, and dstOut removes that smaller body, which
    // leaves a band w wide inside the edge. The srcIn below then turns the band white at the
    // highlight's strength.
    toolkit::Paint inner = materialPaint(toolkit::BlendMode::dstOut);
    inner.imageFilter = toolkit::ImageFilter::erode(w, w);
    canvas.drawImage(body, bodyOffset, inner);
    canvas.drawRect(rect, materialPaint(toolkit::BlendMode::srcIn,
                                  toolkit::Color(0xFFFFFFFF).withOpacity(std::clamp(material.edgeHighlight, 0.0, 1.0))));
    canvas.restore();
  }
}

TexturePlacement MaterialRenderer::texturePlacement(const TextureMaterial& material, const toolkit::Rect& rect,
                                                    toolkit::Size imageSize, double rasterScale) {
  // Shared by the flat and the lit path, so a texture does not move when its lighting becomes
  // available.
  const double s = std::clamp(material.scale, 0.01, 100.0);
  const toolkit::Offset centre = materialCentreOf(rect);
  // An image without a size would divide by zero below, so it takes the tile branch.
  if (material.fit == TextureFit::cover && imageSize.width > 0 && imageSize.height > 0) {
    const double theta = material.rotationDeg * kMaterialDegrees;
    const double c = std::cos(theta), n = std::sin(theta);
    // Measures the rectangle along the turned image's own axes and takes the larger ratio, so
    // neither axis falls short. A 200 x 100 image turned by 90 degrees over a 100 x 100 rectangle
    // needs 100 / 200 and 100 / 100, so k is 1. The material's scale is applied on top and, below
    // 1, leaves the rectangle partly uncovered.
    const double k = std::max((std::abs(c) * rect.width() + std::abs(n) * rect.height()) / imageSize.width,
                              (std::abs(n) * rect.width() + std::abs(c) * rect.height()) / imageSize.height) *
                     s;
    // The origin is the image's first corner after the turn: the centre minus the turned half
    // diagonal. In the case above the halves are 100 and 50, and the corner lands at (100, -50).
    const double hw = imageSize.width / 2 * k, hh = imageSize.height / 2 * k;
    return {{centre.dx - (hw * c - hh * n), centre.dy - (hw * n + hh * c)}, k};
  }
  // Raster scale counts here but not for cover, whose scale already comes from a rectangle in
  // raster pixels.
  return {centre, s * rasterScale};
}

void MaterialRenderer::_paintTexture(toolkit::Canvas& canvas, const TextureMaterial& material,
                                     const toolkit::Rect& rect, double rasterScale) {
  // A false answer means nothing was drawn, so the flat path below can start on an untouched
  // layer. It covers a program or an image that has not arrived.
  if (material.normalPath && _paintLitTexture(canvas, material, rect, rasterScale)) return;
  MaterialTextureCache& cache = MaterialTextureCache::instance();
  const toolkit::Color tint = materialColorOf(material.tintColor);
  const std::optional<toolkit::Image> image = cache.get(material.textureAssetPath);
  // Fills with the tint at its own alpha, ignoring tintStrength, and asks for the image. A later
  // paint picks it up.
  if (!image || image->isNull()) {
    canvas.drawRect(rect, materialPaint(toolkit::BlendMode::srcATop, tint));
    cache.requestLoad(material.textureAssetPath);
    return;
  }
  const TexturePlacement placed =
      texturePlacement(material, rect, toolkit::Size(image->width(), image->height()), rasterScale);
  // Read from right to left: scale, turn, then move to the origin. texturePlacement works out its
  // corner for this order, so changing one means changing both.
  const toolkit::Matrix4 matrix = toolkit::Matrix4::translationValues(placed.origin.dx, placed.origin.dy) *
                                  toolkit::Matrix4::rotationZ(material.rotationDeg * kMaterialDegrees) *
                                  toolkit::Matrix4::diagonal3Values(placed.scale, placed.scale);
  // Mirroring makes neighbouring copies meet at equal edges where a cover scale below 1 lets the
  // image end inside the rectangle.
  const toolkit::TileMode mode = material.fit == TextureFit::cover ? toolkit::TileMode::mirror : toolkit::TileMode::repeated;
  toolkit::Paint fill = materialPaint(toolkit::BlendMode::srcATop);
  fill.shader = toolkit::Shader::image(*image, mode, mode, matrix, toolkit::FilterQuality::medium);
  canvas.drawRect(rect, fill);
  forgetImageShader(canvas);
  if (material.tintStrength > 0) {
    canvas.drawRect(rect,
                    materialPaint(toolkit::BlendMode::srcATop, tint.withOpacity(std::clamp(material.tintStrength, 0.0, 1.0))));
  }
  if (material.roughness > 0) {
    // The sheen gets weaker with roughness: 0.2 gives 0.8 * 0.15 = 0.12, and above about 0.93 it
    // is too faint to draw.
    const double sheen = std::clamp(1 - material.roughness, 0.0, 1.0) * 0.15;
    if (sheen > 0.01) {
      toolkit::Paint gloss = materialPaint(toolkit::BlendMode::srcATop);
      // Starts from transparent white, not transparent black, so that just the alpha changes along
      // the diagonal.
      gloss.shader = toolkit::Shader::linear({rect.left, rect.top}, {rect.right, rect.bottom},
                                             {toolkit::Color(0x00FFFFFF), toolkit::Color(0xFFFFFFFF).withOpacity(sheen)});
      canvas.drawRect(rect, gloss);
    }
  }
}

// Requires normalPath to be set, since it is dereferenced without a check; _paintTexture tests it
// first. The canvas is not touched before the last step, which lets the caller fall back after any
// false.
bool MaterialRenderer::_paintLitTexture(toolkit::Canvas& canvas, const TextureMaterial& material,
                                        const toolkit::Rect& rect, double rasterScale) {
  TextureLightingShader& program = TextureLightingShader::instance();
  if (!program.isLoaded()) {
    // A load that failed is not tried again, or each paint would start another. The paint does not
    // wait for the task, so this one is drawn flat.
    if (!program.loadFailed()) toolkit::detach(program.ensureReady(), "texture lighting load");
    return false;
  }
  MaterialTextureCache& cache = MaterialTextureCache::instance();
  const std::optional<toolkit::Image> albedo = cache.get(material.textureAssetPath);
  const std::optional<toolkit::Image> normal = cache.get(*material.normalPath);
  std::optional<toolkit::Image> arm = material.armPath ? cache.get(*material.armPath) : std::nullopt;
  // Requests whatever is missing before giving up, so the images load side by side and not one per
  // paint. The normal and ARM images are first asked for once the program is loaded.
  if (!albedo) cache.requestLoad(material.textureAssetPath);
  if (!normal) cache.requestLoad(*material.normalPath);
  if (material.armPath && !arm) cache.requestLoad(*material.armPath);
  if (!albedo || !normal || albedo->isNull() || normal->isNull()) return false;
  // The ARM image is optional. Until it arrives, or when it is null, the texture is lit without
  // it.
  if (arm && arm->isNull()) arm.reset();
  const TexturePlacement placed =
      texturePlacement(material, rect, toolkit::Size(albedo->width(), albedo->height()), rasterScale);
  // Passes the placed scale, not the material's own, so the inverse in the uniforms matches the
  // placement the flat path would use.
  auto shader = program.buildShader(arm, placed.origin, *albedo, *normal, materialColorOf(material.tintColor),
                                    material.lightAngleDeg, material.lightElevationDeg, material.normalStrength,
                                    material.rotationDeg * kMaterialDegrees, material.roughness, placed.scale,
                                    material.tintStrength);
  if (!shader) return false;
  toolkit::Paint lit = materialPaint(toolkit::BlendMode::srcATop);
  lit.shader = toolkit::Shader::custom(std::move(shader));
  canvas.drawRect(rect, lit);
  return true;
}

void installMaterialRenderer(EffectPassParts& parts) {
  // Stores the address of a static method, so paint's parameter list has to keep matching the type
  // of this member.
  parts.paintMaterial = &MaterialRenderer::paint;
  installMaterialTextures(parts);
}

}  // namespace kestrune
