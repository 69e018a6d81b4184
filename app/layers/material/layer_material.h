#pragma once
// The body material a layer may carry: a flat colour, a brushed metal, a frosted or refracting
// glass, or an image texture. Immutable values shared as std::shared_ptr<const LayerMaterial>;
// a change replaces the whole material. They have no equality of their own: the cache key
// stands for a material's appearance wherever appearance is compared.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"
#include "app/layers/effects/layer_effect.h"
#include "app/layers/material/poly_haven_attribution.h"

namespace kestrune {

struct MaterialCommon {
  // The preset the material was made from, or empty. "glass_liquid" gives a glass the liquid
  // optics; no other id changes anything.
  std::string presetId{};
  double opacity = 1;  // strength over the body, clamped into 0..1 when painted
};

class LayerMaterial : public MaterialCommon {
 public:
  virtual ~LayerMaterial() = default;
  virtual const char* type() const = 0;  // "solid", "metal", "glass", "texture"
  // "type", "presetId", "opacity", then the kind's keys in their order.
  virtual nlohmann::ordered_json toJson() const = 0;
  // The kind's fields joined by "|" in a fixed text form ("s||1.000|ffffffff|0.000").
  virtual std::string cacheKey() const = 0;

 protected:
  explicit LayerMaterial(MaterialCommon common) : MaterialCommon(std::move(common)) {}
  nlohmann::ordered_json commonJson() const;
  std::string commonKey(const char* tag) const;  // tag, presetId, opacity
};

using LayerMaterialPtr = std::shared_ptr<const LayerMaterial>;

struct SolidMaterialFields {
  Color color{};
  double roughness = 0;  // kept and keyed; the solid painter does not use it
};

class SolidMaterial final : public LayerMaterial, public SolidMaterialFields {
 public:
  SolidMaterial(MaterialCommon common, SolidMaterialFields fields)
      : LayerMaterial(std::move(common)), SolidMaterialFields(std::move(fields)) {}
  const char* type() const override { return "solid"; }
  nlohmann::ordered_json toJson() const override;
  std::string cacheKey() const override;
  // "color" is required.
  static LayerMaterialPtr fromJson(const nlohmann::ordered_json& map);
};

struct MetalMaterialFields {
  Color baseColor{};
  double roughness = 0.2;  // 0 polished, 1 rough
  double anisotropy = 0;   // strength of the brushed wash, 0..1
  double lightAngleDeg = 315;
};

class MetalMaterial final : public LayerMaterial, public MetalMaterialFields {
 public:
  MetalMaterial(MaterialCommon common, MetalMaterialFields fields)
      : LayerMaterial(std::move(common)), MetalMaterialFields(std::move(fields)) {}
  const char* type() const override { return "metal"; }
  nlohmann::ordered_json toJson() const override;
  std::string cacheKey() const override;
  // "baseColor" is required.
  static LayerMaterialPtr fromJson(const nlohmann::ordered_json& map);
};

struct GlassMaterialFields {
  double blurSigma = 8;  // pixels: blur of what is seen through the glass
  Color tintColor = Color::fromArgb(0xFFFFFFFF);
  double tintStrength = 0.1;
  double edgeHighlight = 0.4;  // strength of the bright rim, 0..1
  double thicknessPx = 2;      // thickness of the edge
  double refraction = 0;       // 0..3
  double dispersion = 0;       // 0..1
  double frost = 0;            // 0..1
  double frostScale = 0.35;    // 0..1, the grain size
  double grain = 0;            // 0..1
};

class GlassMaterial final : public LayerMaterial, public GlassMaterialFields {
 public:
  GlassMaterial(MaterialCommon common, GlassMaterialFields fields)
      : LayerMaterial(std::move(common)), GlassMaterialFields(std::move(fields)) {}
  const char* type() const override { return "glass"; }
  nlohmann::ordered_json toJson() const override;
  std::string cacheKey() const override;
  static LayerMaterialPtr fromJson(const nlohmann::ordered_json& map);

  // The preset id is "glass_liquid".
  bool usesLiquidOptics() const { return presetId == "glass_liquid"; }
  // The frost grain in pixels: clamp(frostScale, 0, 1) * 11 + 1.
  static double frostGrainPxFor(double frostScale);
};

struct TextureMaterialFields {
  // The colour image: "user:" + 64 hex digits (a user pattern), "cloud:" + an element id,
  // "library:" + a file path, else an application asset key (materialTexturePathOf).
  std::string textureAssetPath{};
  double scale = 1;  // clamped into 0.01..100 when painted
  double rotationDeg = 0;
  Color tintColor = Color::fromArgb(0xFFFFFFFF);
  double tintStrength = 0;
  double roughness = 0.5;
  std::optional<std::string> normalPath{};  // a normal map: the texture is lit
  std::optional<std::string> armPath{};     // occlusion, roughness, metalness; with a normal map only
  double lightAngleDeg = 315;
  double lightElevationDeg = 45;  // clamped into 0..90 when used
  double normalStrength = 1;
  TextureSource source = TextureSource::bundled;  // kept only: the path's form decides the loading
  TextureFit fit = TextureFit::tile;
  std::optional<std::string> label{};
  std::optional<PolyHavenAttribution> attribution{};
};

class TextureMaterial final : public LayerMaterial, public TextureMaterialFields {
 public:
  TextureMaterial(MaterialCommon common, TextureMaterialFields fields)
      : LayerMaterial(std::move(common)), TextureMaterialFields(std::move(fields)) {}
  const char* type() const override { return "texture"; }
  // The lighting keys only with a normal map; "source", "fit" only when not the default.
  nlohmann::ordered_json toJson() const override;
  // Source, label and attribution are not part of it.
  std::string cacheKey() const override;
  // "textureAssetPath" is required.
  static LayerMaterialPtr fromJson(const nlohmann::ordered_json& map);
};

// Where a texture path is loaded from.
struct MaterialTexturePath {
  enum class Kind { userPattern, cloud, library, asset };
  Kind kind = Kind::asset;
  // The 64 hex digits, the element id, the file path, or the whole asset key.
  std::string rest{};
  bool operator==(const MaterialTexturePath&) const = default;
};
MaterialTexturePath materialTexturePathOf(std::string_view path);
// "user:" followed by exactly 64 lower-case hex digits.
bool isUserPatternRef(std::string_view text);

class MaterialRegistry {
 public:
  // Dispatches on the exact "type": "solid", "metal", "texture", "glass". Another or a missing
  // type throws ValueArgumentError "Unknown material type: " + the type ("null" when missing);
  // a missing required key or a value of the wrong JSON type throws ValueTypeError.
  static LayerMaterialPtr fromJson(const nlohmann::ordered_json& map);
  // Empty without a material; else a hash of its cache key in lower-case hex (no leading
  // zeros), the same for every material with that key.
  static std::string hashOf(const LayerMaterial* material);
};

}  // namespace kestrune
