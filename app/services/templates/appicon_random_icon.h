#pragma once
// The icon a new project starts with: a random glyph template, a random but legible look drawn
// from the style families, the glyphs inked in the look's ink, and the icon document's layers.
// Given a seed the icon is reproducible (layer ids aside).
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/core/random/seeded_random.h"
#include "app/layers/editor_layer.h"
#include "app/services/templates/appicon_builder.h"
#include "app/services/templates/appicon_palette_math.h"

namespace kestrune {

// The seed, or without one the seed VELLICOR_ICON_SEED fixes for the process (read once, the
// first time a seed is drawn), else the clock's microseconds since the epoch kept to 31 bits.
// Every seed, 0 included, is used as it is.
std::int64_t randomAppIconSeed(std::optional<std::int64_t> seed);

// The seed a VELLICOR_ICON_SEED value names: a whole decimal number from 0 to 2147483647 and
// nothing else (no sign, no spaces); none for anything other, unset or empty included.
std::optional<std::int64_t> appIconSeedFromText(const char* text);

// The glyph template, the look and the top-level layers of the random icon of that seed.
struct RandomAppIconDesign {
  const AppIconTemplate* appIconTemplate = nullptr;
  IconCandidate candidate;
  std::vector<EditorLayerPtr> layers;
};
RandomAppIconDesign buildRandomAppIconDesign(std::int64_t seed);

// A look for the palette, never none: the first of up to six single-family batches whose
// contrast reaches 3.0, else the best of them (the earliest on ties), else a look of a batch of
// twelve, else the plain flat fallback look.
IconCandidate drawLook(const BrandPalette& palette, SeededRandom& random);

// The batches the look draw asks for (palette, count, seed, preferred families), made by
// buildIconLooks with the decor as drawn and the artwork not preserved.
using IconLookBatch = std::function<std::vector<IconCandidate>(const BrandPalette&, std::int64_t, std::int64_t,
                                                               const std::vector<IconStyleFamilyId>&)>;
IconCandidate drawLook(const BrandPalette& palette, SeededRandom& random, const IconLookBatch& batch);

// The glyphs with every text, shape and vector icon layer filled solid in the ink; other layers
// kept.
std::vector<EditorLayerPtr> inkedGlyphs(const std::vector<EditorLayerPtr>& glyphs, const Color& ink);

}  // namespace kestrune
