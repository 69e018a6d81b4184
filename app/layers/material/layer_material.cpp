/*
 * Converts layer materials to JSON and back, and condenses them into text keys and hashes. Loading
 * enters at MaterialRegistry::fromJson, which picks a reader by "type"; the reader takes the
 * common fields first, then its own, and returns a shared const object. Saving and key building
 * run the other way, with commonJson or commonKey laying down the shared start and the material
 * appending its part. A new field therefore needs a place in toJson and fromJson, and in cacheKey
 * too if materials differing in it must hash differently.
 */
#include "app/layers/material/layer_material.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "app/core/number_text.h"
#include "app/layers/effects/effect_json.h"

namespace kestrune {

namespace layer_material_json {

using Json = nlohmann::ordered_json;
using effect_json::FieldReader;

std::string hexText(std::uint64_t value) {
  // 64 bits need at most 16 hex digits, so the conversion always fits. It writes no terminator,
  // which is why the string is cut at the returned end; leading zeros are absent, so 255 gives
  // "ff".
  char buffer[17];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
  return std::string(buffer, end);
}

std::string colorHex(const Color& c) { return hexText(c.toArgb()); }

MaterialCommon readCommon(const FieldReader& r) {
  return MaterialCommon{r.text("presetId").value_or(""), r.number("opacity", 1)};
}

Color requiredColor(const FieldReader& r, const char* key) {
  const std::optional<std::uint32_t> argb = r.argb(key);
  // The dereference below relies on typeError not returning.
  if (!argb) r.typeError(key, "a colour");
  return Color::fromArgb(*argb);
}

Color colorOr(const FieldReader& r, const char* key, Color fallback) {
  const std::optional<std::uint32_t> argb = r.argb(key);
  return argb ? Color::fromArgb(*argb) : fallback;
}

// "|" + the value with `digits` decimals.
std::string f(double value, int digits) { return "|" + fixedText(value, digits); }

// A text key named by a value: the value of that name, else the fallback.
template <typename E, std::size_t N>
E byName(const FieldReader& r, const char* key, const E (&values)[N], const char* (*name)(E), E fallback) {
  return effect_json::valueNamedOr(values, name, r.present(key), fallback);
}

}  // namespace layer_material_json

namespace lmj = layer_material_json;
using Json = nlohmann::ordered_json;
using effect_json::FieldReader;

// An ordered_json keeps insertion order, so these three keys come first in every saved material.
nlohmann::ordered_json LayerMaterial::commonJson() const {
  Json j;
  j["type"] = type();
  j["presetId"] = presetId;
  j["opacity"] = opacity;
  return j;
}

// Opacity enters with three decimals, so 0.5001 and 0.5002 share a key. An empty preset id still
// leaves its separators in place, as in "s||1.000".
std::string LayerMaterial::commonKey(const char* tag) const {
  return std::string(tag) + "|" + presetId + lmj::f(opacity, 3);
}

// --- solid

nlohmann::ordered_json SolidMaterial::toJson() const {
  Json j = commonJson();
  j["color"] = color.toArgb();
  j["roughness"] = roughness;
  return j;
}

// The color needs its own "|" because colorHex adds none, while f puts one before each number.
std::string SolidMaterial::cacheKey() const { return commonKey("s") + "|" + lmj::colorHex(color) + lmj::f(roughness, 3); }

LayerMaterialPtr SolidMaterial::fromJson(const nlohmann::ordered_json& map) {
  const FieldReader r(map, "solid material");
  MaterialCommon common = lmj::readCommon(r);
  SolidMaterialFields fields;
  fields.color = lmj::requiredColor(r, "color");
  fields.roughness = r.number("roughness", 0);
  return std::make_shared<const SolidMaterial>(std::move(common), fields);
}

// --- metal

nlohmann::ordered_json MetalMaterial::toJson() const {
  Json j = commonJson();
  j["baseColor"] = baseColor.toArgb();
  j["roughness"] = roughness;
  j["anisotropy"] = anisotropy;
  j["lightAngleDeg"] = lightAngleDeg;
  return j;
}

std::string MetalMaterial::cacheKey() const {
  return commonKey("m") + "|" + lmj::colorHex(baseColor) + lmj::f(roughness, 3) + lmj::f(anisotropy, 3) + lmj::f(lightAngleDeg, 1);
}

LayerMaterialPtr MetalMaterial::fromJson(const nlohmann::ordered_json& map) {
  const FieldReader r(map, "metal material");
  MaterialCommon common = lmj::readCommon(r);
  MetalMaterialFields fields;
  // The base color is the one field a metal cannot load without; the others fall back to the
  // values given here.
  fields.baseColor = lmj::requiredColor(r, "baseColor");
  fields.roughness = r.number("roughness", 0.2);
  fields.anisotropy = r.number("anisotropy", 0);
  fields.lightAngleDeg = r.number("lightAngleDeg", 315);
  return std::make_shared<const MetalMaterial>(std::move(common), fields);
}

// --- glass

nlohmann::ordered_json GlassMaterial::toJson() const {
  Json j = commonJson();
  j["blurSigma"] = blurSigma;
  j["tintColor"] = tintColor.toArgb();
  j["tintStrength"] = tintStrength;
  j["edgeHighlight"] = edgeHighlight;
  j["thicknessPx"] = thicknessPx;
  j["refraction"] = refraction;
  j["dispersion"] = dispersion;
  // The last three fields are left out at their neutral values: frost 0 with scale 0.35 writes
  // neither key, frost 0.5 with scale 0.35 writes both. The reader fills a missing key from
  // GlassMaterialFields, so these literals must equal the defaults there or a saved material would
  // load with other values.
  if (frost != 0) j["frost"] = frost;
  if (frost != 0 || frostScale != 0.35) j["frostScale"] = frostScale;
  if (grain != 0) j["grain"] = grain;
  return j;
}

// Every field takes part here, including those toJson leaves out, so the key does not depend on
// what was written to the file.
std::string GlassMaterial::cacheKey() const {
  return commonKey("g") + lmj::f(blurSigma, 2) + "|" + lmj::colorHex(tintColor) + lmj::f(tintStrength, 3) + lmj::f(edgeHighlight, 3) +
         lmj::f(thicknessPx, 2) + lmj::f(refraction, 3) + lmj::f(dispersion, 3) + lmj::f(frost, 3) + lmj::f(frostScale, 3) + lmj::f(grain, 3);
}

LayerMaterialPtr GlassMaterial::fromJson(const nlohmann::ordered_json& map) {
  const FieldReader r(map, "glass material");
  MaterialCommon common = lmj::readCommon(r);
  // Starts out holding the defaults, and each read passes the field's current value as its own
  // fallback.
  GlassMaterialFields g;
  g.blurSigma = r.number("blurSigma", g.blurSigma);
  g.tintColor = lmj::colorOr(r, "tintColor", g.tintColor);
  g.tintStrength = r.number("tintStrength", g.tintStrength);
  g.edgeHighlight = r.number("edgeHighlight", g.edgeHighlight);
  g.thicknessPx = r.number("thicknessPx", g.thicknessPx);
  g.refraction = r.number("refraction", g.refraction);
  g.dispersion = r.number("dispersion", g.dispersion);
  g.frost = r.number("frost", g.frost);
  g.frostScale = r.number("frostScale", g.frostScale);
  g.grain = r.number("grain", g.grain);
  return std::make_shared<const GlassMaterial>(std::move(common), g);
}

double GlassMaterial::frostGrainPxFor(double frostScale) {
  // A NaN scale counts as no grain scale at all.
  const double s = frostScale == frostScale ? std::clamp(frostScale, 0.0, 1.0) : 0.0;
  // Maps 0..1 linearly onto 1..12: scale 0 gives 1, 0.35 gives 4.85, 1 gives 12. NaN had to be
  // replaced first, since clamp would hand it through.
  return s * 11 + 1;
}

// --- texture

nlohmann::ordered_json TextureMaterial::toJson() const {
  Json j = commonJson();
  j["textureAssetPath"] = textureAssetPath;
  j["scale"] = scale;
  j["rotationDeg"] = rotationDeg;
  j["tintColor"] = tintColor.toArgb();
  j["tintStrength"] = tintStrength;
  j["roughness"] = roughness;
  // The arm path and the light settings are saved only along with a normal path; without one they
  // load as absent or default.
  if (normalPath) {
    j["normalPath"] = *normalPath;
    if (armPath) j["armPath"] = *armPath;
    j["lightAngleDeg"] = lightAngleDeg;
    j["lightElevationDeg"] = lightElevationDeg;
    j["normalStrength"] = normalStrength;
  }
  if (source != TextureSource::bundled) j["source"] = textureSourceName(source);
  if (fit != TextureFit::tile) j["fit"] = textureFitName(fit);
  if (label) j["label"] = *label;
  if (attribution) j["attribution"] = attribution->toJson();
  return j;
}

// Source, label and attribution stay out of the key, so textures differing only in those share one
// hash.
std::string TextureMaterial::cacheKey() const {
  std::string key = commonKey("t") + "|" + textureAssetPath + lmj::f(scale, 3) + lmj::f(rotationDeg, 2) + "|" +
                    lmj::colorHex(tintColor) + lmj::f(tintStrength, 3) + lmj::f(roughness, 3);
  // Tile adds nothing, so a key without "|f:" means tile. The letter tags keep the optional parts
  // apart.
  if (fit != TextureFit::tile) key += std::string("|f:") + textureFitName(fit);
  if (normalPath) {
    // A missing arm path leaves an empty slot, "|a:|l:", so the light values keep their position.
    key += "|n:" + *normalPath + "|a:" + armPath.value_or("") + "|l:" + fixedText(lightAngleDeg, 2) + "," +
           fixedText(lightElevationDeg, 2) + "," + fixedText(normalStrength, 3);
  }
  return key;
}

LayerMaterialPtr TextureMaterial::fromJson(const nlohmann::ordered_json& map) {
  static constexpr TextureSource kSources[] = {TextureSource::bundled, TextureSource::library, TextureSource::cloud};
  static constexpr TextureFit kFits[] = {TextureFit::tile, TextureFit::cover};
  const FieldReader r(map, "texture material");
  MaterialCommon common = lmj::readCommon(r);
  TextureMaterialFields t;
  const std::optional<std::string> path = r.text("textureAssetPath");
  // The path is the only required texture field, and the dereference below needs typeError to
  // leave the function.
  if (!path) r.typeError("textureAssetPath", "a text");
  t.textureAssetPath = *path;
  t.scale = r.number("scale", t.scale);
  t.rotationDeg = r.number("rotationDeg", t.rotationDeg);
  t.tintColor = lmj::colorOr(r, "tintColor", t.tintColor);
  t.tintStrength = r.number("tintStrength", t.tintStrength);
  t.roughness = r.number("roughness", t.roughness);
  t.normalPath = r.text("normalPath");
  t.armPath = r.text("armPath");
  t.lightAngleDeg = r.number("lightAngleDeg", t.lightAngleDeg);
  t.lightElevationDeg = r.number("lightElevationDeg", t.lightElevationDeg);
  t.normalStrength = r.number("normalStrength", t.normalStrength);
  t.source = lmj::byName(r, "source", kSources, textureSourceName, TextureSource::bundled);
  t.fit = lmj::byName(r, "fit", kFits, textureFitName, TextureFit::tile);
  t.label = r.text("label");
  // Anything other than an object is passed over, and the material loads without attribution.
  if (const Json* attribution = r.present("attribution"); attribution && attribution->is_object()) {
    t.attribution = PolyHavenAttribution::fromJson(*attribution);
  }
  return std::make_shared<const TextureMaterial>(std::move(common), std::move(t));
}

// --- texture paths

bool isUserPatternRef(std::string_view text) {
  constexpr std::string_view prefix = "user:";
  // The length must be exactly 5 + 64 = 69 characters, which also makes the iterator offset below
  // valid. Uppercase hex digits are refused.
  if (text.size() != prefix.size() + 64 || text.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(text.begin() + prefix.size(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

MaterialTexturePath materialTexturePathOf(std::string_view path) {
  using Kind = MaterialTexturePath::Kind;
  // The numbers 5, 6 and 8 are the prefix lengths, so "cloud:a/b" yields cloud with "a/b". A
  // "user:" text that fails the digit test falls through to asset with its prefix kept.
  if (isUserPatternRef(path)) return {Kind::userPattern, std::string(path.substr(5))};
  if (path.substr(0, 6) == "cloud:") return {Kind::cloud, std::string(path.substr(6))};
  if (path.substr(0, 8) == "library:") return {Kind::library, std::string(path.substr(8))};
  return {Kind::asset, std::string(path)};
}

// --- registry

LayerMaterialPtr MaterialRegistry::fromJson(const nlohmann::ordered_json& map) {
  if (!map.is_object()) throw ValueTypeError("material: not an object");
  const auto type = map.find("type");
  if (type == map.end() || type->is_null()) throw ValueArgumentError("Unknown material type: null");
  // A type that is not a string is dumped for the error message: 7 reports "Unknown material type:
  // 7".
  const std::string name = type->is_string() ? type->get<std::string>() : type->dump();
  if (name == "solid" && type->is_string()) return SolidMaterial::fromJson(map);
  if (name == "metal" && type->is_string()) return MetalMaterial::fromJson(map);
  if (name == "texture" && type->is_string()) return TextureMaterial::fromJson(map);
  if (name == "glass" && type->is_string()) return GlassMaterial::fromJson(map);
  throw ValueArgumentError("Unknown material type: " + name);
}

std::string MaterialRegistry::hashOf(const LayerMaterial* material) {
  // No material gives an empty text, which no real hash can equal because hexText writes at least
  // one digit.
  if (!material) return "";
  // FNV-1a over the key's bytes: the same text always gives the same number.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // Bytes are taken unsigned so that those above 127 don't sign-extend and flip the upper bits of
  // h. The multiplication wraps modulo 2^64 by design of the hash, and xor must come before it.
  for (const unsigned char c : material->cacheKey()) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return lmj::hexText(h);
}

}  // namespace kestrune
