#pragma once
// Paints a layer body with its material inside the effect renderer's body pass: solid fills the
// body with a colour; metal with a lit gradient, a soft highlight and a brushed wash; glass
// with the blurred (and, through a program, refracted) backdrop plus tint, grain and a bright
// rim; texture with a placed image, lit through a normal map when it has one. The material only
// ever restyles the pixels the body covers. Also the two programs only materials use.
// Records canvas operations only; UI thread.
#include <QCoroTask>

#include <memory>
#include <optional>

#include "app/core/geometry.h"
#include "app/imaging/shader_wrappers.h"
#include "app/layers/material/layer_material.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

struct EffectPassParts;

// "shaders/glass_refraction.frag" (load once).
class GlassRefractionShader : public ShaderWrapper {
 public:
  static GlassRefractionShader& instance();
  // None while the program is not loaded. Samplers unfiltered.
  std::shared_ptr<toolkit::FragmentShader> buildShader(const toolkit::Image& backdrop, const toolkit::Image& body,
                                                       const std::optional<toolkit::Image>& noise,
                                                       toolkit::Offset bodyOffset, toolkit::Size size, double bezelPx,
                                                       double dispersion, double grainPx, double frostPx,
                                                       double refraction, double edgeHighlight,
                                                       toolkit::Offset uvOrigin, toolkit::Offset uvScale) const;

 private:
  GlassRefractionShader();
};

// "shaders/texture_lighting.frag" (load once, loaded on first use).
class TextureLightingShader : public ShaderWrapper {
 public:
  static TextureLightingShader& instance();
  // preload without its error.
  QCoro::Task<void> ensureReady();
  // None while the program is not loaded. Samplers at medium quality, repeated.
  std::shared_ptr<toolkit::FragmentShader> buildShader(const std::optional<toolkit::Image>& arm,
                                                       toolkit::Offset origin, const toolkit::Image& albedo,
                                                       const toolkit::Image& normalMap, toolkit::Color tint,
                                                       double lightAngleDeg, double lightElevationDeg,
                                                       double normalStrength, double rotationRad, double roughness,
                                                       double scale, double tintStrength) const;
  // (cos a cos e, sin a cos e, sin e) for the angle a and the elevation e held to 0..90.
  static std::array<double, 3> lightVector(double angleDeg, double elevationDeg);

 private:
  TextureLightingShader();
};

struct TexturePlacement {
  toolkit::Offset origin;
  double scale = 1;
};

class MaterialRenderer {
 public:
  // The body (drawn at `bodyOffset`) with its material. Glass sees through only with the
  // backdrop and both world rectangles.
  static void paint(toolkit::Canvas& canvas, const LayerMaterial& material, const toolkit::Image& body,
                    toolkit::Offset bodyOffset, const std::optional<toolkit::Image>& backdrop,
                    const std::optional<Rect>& backdropWorldRect, double rasterScale,
                    const std::optional<Rect>& bodyWorldRect, bool glyphSurface);

  // Where a texture's origin falls and how much it is scaled: cover centres the turned image so
  // it covers the rectangle; tile starts at the centre at scale x raster scale.
  static TexturePlacement texturePlacement(const TextureMaterial& material, const toolkit::Rect& rect,
                                           toolkit::Size imageSize, double rasterScale);

  // Towards opaque white by t >= 0, towards opaque black by -t; t held to -1..1.
  static toolkit::Color shade(toolkit::Color color, double amount);

  static void _paintSolid(toolkit::Canvas& canvas, const SolidMaterial& material, const toolkit::Rect& rect);
  static void _paintMetal(toolkit::Canvas& canvas, const MetalMaterial& material, const toolkit::Image& body,
                          toolkit::Offset bodyOffset, const toolkit::Rect& rect, double rasterScale);
  static void _paintGlass(toolkit::Canvas& canvas, const GlassMaterial& material, const toolkit::Image& body,
                          toolkit::Offset bodyOffset, const toolkit::Rect& rect,
                          const std::optional<toolkit::Image>& backdrop, const std::optional<Rect>& backdropWorldRect,
                          const std::optional<Rect>& bodyWorldRect, bool glyphSurface);
  static void _paintTexture(toolkit::Canvas& canvas, const TextureMaterial& material, const toolkit::Rect& rect,
                            double rasterScale);
  // Answers whether it drew.
  static bool _paintLitTexture(toolkit::Canvas& canvas, const TextureMaterial& material, const toolkit::Rect& rect,
                               double rasterScale);
};

// The effect renderer's body pass paints materials through this renderer.
void installMaterialRenderer(EffectPassParts& parts);

}  // namespace kestrune
