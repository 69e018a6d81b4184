/*
 * Keeps the one table that ties each pixel generator's kind to its titles, blend mode and default
 * parameters, and writes pixel recipes out. Lookups by kind or by token walk this table, and the
 * token itself comes from the schema of the default parameters. Reading a recipe goes from token
 * to kind to entry, whose schema then builds the parameters. Writing goes the other way, taking
 * the token from the parameters held.
 */
#include "app/generators/generator_registry.h"

#include <memory>
#include <stdexcept>

#include "app/generators/pixel/blobs_generator.h"
#include "app/generators/pixel/clouds_generator.h"
#include "app/generators/pixel/dot_field_generator.h"
#include "app/generators/pixel/fibers_generator.h"
#include "app/generators/pixel/gradient_generator.h"
#include "app/generators/pixel/lens_flare_generator.h"
#include "app/generators/pixel/light_rays_generator.h"
#include "app/generators/pixel/mesh_gradient_generator.h"
#include "app/generators/pixel/noise_generator.h"
#include "app/generators/pixel/palette_blocks_generator.h"
#include "app/generators/pixel/particles_generator.h"
#include "app/generators/pixel/pattern_generator.h"
#include "app/generators/pixel/pixel_dissolve_generator.h"
#include "app/generators/pixel/ripples_generator.h"

namespace kestrune {

// These strings have to match the schema tokens, which the registry test compares for each entry.
// The switch has no default, so a compiler can warn about a kind added to the enum but not here.
std::string generatorKindName(GeneratorKind kind) {
  switch (kind) {
    case GeneratorKind::clouds: return "clouds";
    case GeneratorKind::fibers: return "fibers";
    case GeneratorKind::noise: return "noise";
    case GeneratorKind::gradient: return "gradient";
    case GeneratorKind::meshGradient: return "meshGradient";
    case GeneratorKind::blobs: return "blobs";
    case GeneratorKind::paletteBlocks: return "paletteBlocks";
    case GeneratorKind::particles: return "particles";
    case GeneratorKind::pattern: return "pattern";
    case GeneratorKind::pixelDissolve: return "pixelDissolve";
    case GeneratorKind::dotField: return "dotField";
    case GeneratorKind::ripples: return "ripples";
    case GeneratorKind::lightRays: return "lightRays";
    case GeneratorKind::lensFlare: return "lensFlare";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return "unknown";
}

std::string generatorKindText(GeneratorKind kind) { return "GeneratorKind." + generatorKindName(kind); }

// The table is built on the first call, which C++ makes thread-safe for a local static, and is
// never changed afterwards. References to it or its entries, such as those meta returns, therefore
// stay valid until the program shuts down.
const std::vector<GeneratorMeta>& GeneratorRegistry::entries() {
  static const std::vector<GeneratorMeta> table = [] {
    using toolkit::BlendMode;
    // One title serves both labels: "Noise" becomes the title "Noise" and the menu label "Noise"
    // with an ellipsis.
    auto entry = [](GeneratorKind kind, std::string title, BlendMode blend, bool flag, GeneratorParamsPtr defaults) {
      return GeneratorMeta{kind, title + "\u2026", title, blend, flag, std::move(defaults)};
    };
    // Light that is added over a picture (rays, flares) screens by default; the rest paint over.
    return std::vector<GeneratorMeta>{
        entry(GeneratorKind::clouds, "Clouds", BlendMode::srcOver, true, std::make_shared<const CloudsParams>()),
        entry(GeneratorKind::fibers, "Fibers", BlendMode::srcOver, true, std::make_shared<const FibersParams>()),
        entry(GeneratorKind::noise, "Noise", BlendMode::srcOver, true, std::make_shared<const NoiseParams>()),
        entry(GeneratorKind::gradient, "Gradient", BlendMode::srcOver, false, std::make_shared<const GradientParams>()),
        entry(GeneratorKind::meshGradient, "Mesh Gradient", BlendMode::srcOver, true, std::make_shared<const MeshGradientParams>()),
        entry(GeneratorKind::blobs, "Blobs", BlendMode::srcOver, true, std::make_shared<const BlobsParams>()),
        entry(GeneratorKind::paletteBlocks, "Color Blocks", BlendMode::srcOver, true, std::make_shared<const PaletteBlocksParams>()),
        entry(GeneratorKind::particles, "Particles", BlendMode::srcOver, true, std::make_shared<const ParticlesParams>()),
        entry(GeneratorKind::pattern, "Pattern", BlendMode::srcOver, false, std::make_shared<const PatternParams>()),
        entry(GeneratorKind::pixelDissolve, "Pixel Dissolve", BlendMode::srcOver, true, std::make_shared<const PixelDissolveParams>()),
        entry(GeneratorKind::dotField, "Dot Field", BlendMode::srcOver, true, std::make_shared<const DotFieldParams>()),
        entry(GeneratorKind::ripples, "Ripples", BlendMode::srcOver, true, std::make_shared<const RipplesParams>()),
        entry(GeneratorKind::lightRays, "Light Rays", BlendMode::screen, true, std::make_shared<const LightRaysParams>()),
        entry(GeneratorKind::lensFlare, "Lens Flare", BlendMode::screen, true, std::make_shared<const LensFlareParams>()),
    };
  }();
  return table;
}

// Each enumerator has a row today, so the throw is for a kind that was added without one; such a
// kind would still compile.
const GeneratorMeta& GeneratorRegistry::meta(GeneratorKind kind) {
  for (const GeneratorMeta& m : entries()) {
    if (m.kind == kind) return m;
  }
  throw std::out_of_range("no registry entry for " + generatorKindText(kind));
}

// The comparison is exact and case-sensitive: "noise" is found, while "Noise" and an empty token
// are not.
std::optional<GeneratorKind> GeneratorRegistry::kindForToken(const std::string& token) {
  for (const GeneratorMeta& m : entries()) {
    if (m.schema().token() == token) return m.kind;
  }
  return std::nullopt;
}

// The ordered map keeps insertion order, so the order of these statements is the order in the
// stored text. The token is taken from the parameters, not from the kind, so the two must agree or
// the recipe reads back as another generator. Noise with seed 7 and amount 0.8 gives family,
// token, "seed":7 and "params":{"amount":0.8}.
nlohmann::ordered_json PixelGeneratorRecipe::toJson() const {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["family"] = "pixel";
  map["token"] = params->schema().token();
  if (seed != 0) map["seed"] = seed;
  ParamsJson values = params->toJson();
  if (!values.empty()) map["params"] = std::move(values);
  return map;
}

// Unlike the JSON, the signature spells out defaults and a zero seed: plain noise gives
// "px|noise|amount=0.5|monochrome=true|gaussian=false|seed=0". A default that was stored
// explicitly and one that was left out therefore sign alike.
std::string PixelGeneratorRecipe::computeSignature() const {
  return "px|" + params->signature() + "|seed=" + std::to_string(seed);
}

}  // namespace kestrune
