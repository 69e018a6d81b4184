#pragma once
// What a generator layer generates: a recipe of one of the generator families (procedural
// pixels, corner art, a QR code or barcode, a chart). The families live with the generators;
// each registers itself here at start-up with its reader and its rasterizer, so the layer model
// can read a stored recipe and bake it without knowing the families.
//
// Recipes are immutable and may be shared between layers. A recipe's signature identifies
// everything its raster depends on; it is computed once, on first use.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/canvas/image.h"

namespace kestrune {

class GeneratorRecipe;
using GeneratorRecipePtr = std::shared_ptr<const GeneratorRecipe>;

// The side of a code's raster that carries its modules: the shorter side for a QR code, the
// width for a barcode.
enum class CodeSpanAxis { square, horizontal };

// How a recipe's raster is sized from the layer's box (see the size rules of generator_layer.h).
struct GeneratorSizeRule {
  enum class Kind { generator, chart, code };
  Kind kind = Kind::generator;
  // A code's modules across its span, quiet zones included; none when its data cannot be
  // encoded.
  std::optional<long long> moduleCount{};
  CodeSpanAxis axis = CodeSpanAxis::square;
};

class GeneratorRecipe {
 public:
  virtual ~GeneratorRecipe() = default;
  GeneratorRecipe(const GeneratorRecipe&) = delete;
  GeneratorRecipe& operator=(const GeneratorRecipe&) = delete;

  // "pixel", "art", "code" or "chart": the family that reads and bakes the recipe.
  virtual std::string family() const = 0;
  // The stored map, with "family" and "token".
  virtual nlohmann::ordered_json toJson() const = 0;
  // Everything the raster depends on ("px|...", "art|...", "code|...", "chart|..."); computed
  // once per recipe object.
  const std::string& signature() const;
  // How the raster is sized; a plain generator by default.
  virtual GeneratorSizeRule sizeRule() const { return {}; }
  // The font family the raster's text is set in (a chart's labels), whose availability is part
  // of the raster's key; none for recipes without text.
  virtual std::optional<std::string> labelFontFamily() const { return std::nullopt; }

  // The recipe of a stored map: none for a value that is not an object, a missing token, a
  // family no generator registered, or a token that family does not know. A "seed" that is
  // not a number or a "token" that is not a string throws JsonFormatError. The seed is a
  // number with its fraction dropped, saturated to 64 bits (0 when absent or not finite). A map
  // nested deeper than 256 levels throws JsonFormatError.
  static GeneratorRecipePtr fromJson(const nlohmann::ordered_json& map);

 protected:
  GeneratorRecipe() = default;
  virtual std::string computeSignature() const = 0;

 private:
  mutable std::once_flag signatureOnce_;
  mutable std::string signature_;
};

// The recipe stored under a generator layer's "recipe" key: a layer whose recipe cannot be read
// (missing, not a map, or of no known family or token) throws JsonFormatError "Unknown
// generator recipe in layer " + the layer id; a wrongly typed "seed" or "token" throws as
// GeneratorRecipe::fromJson does.
GeneratorRecipePtr generatorLayerRecipe(const nlohmann::ordered_json& layer, const std::string& layerId);

// A generator family: how its recipes are read and baked.
struct GeneratorFamily {
  // The family's recipe for a stored map whose token and seed were read already; null for a
  // token the family does not know. May throw for a value of the wrong type.
  std::function<GeneratorRecipePtr(const nlohmann::ordered_json& map, const std::string& token, std::int64_t seed)> read;
  // Bakes on the UI event loop (charts, codes, corner art: recorded and turned into an image).
  std::function<QCoro::Task<toolkit::Image>(GeneratorRecipePtr recipe, int width, int height)> bakeImage;
  // Or: width x height x 4 bytes of RGBA, row by row, made on a background worker from the
  // worker's own reference to the recipe (the pixel generators).
  std::function<std::vector<std::uint8_t>(const GeneratorRecipe& recipe, int width, int height)> bakePixels;
  // Whether those bytes are premultiplied already (else they are straight).
  bool premultipliedPixels = false;
};
// Installs a family (at start-up, before documents are read); an empty family removes it.
void registerGeneratorFamily(const std::string& family, GeneratorFamily definition);

// The raster of a recipe at width x height (each clamped to 1 .. 16384), an image of the
// caller's own; none for a recipe of no registered family. A rasterizer's or worker's failure
// reaches the caller as an exception.
QCoro::Task<std::optional<toolkit::Image>> bakeGeneratorRecipe(GeneratorRecipePtr recipe, int width, int height);

}  // namespace kestrune
