/*
 * Builds an app icon that one seed determines, apart from the layer ids. A single generator runs
 * through the whole build: it picks the glyph template first and then drives the look draw, so
 * adding, dropping or reordering a draw changes the icon of existing seeds. The look draw asks a
 * batch function for candidates and steps down through weaker choices until it has one, and the
 * glyphs are then filled with that look's ink. A caller without a seed gets one from the
 * environment or else from the clock.
 */
#include "app/services/templates/appicon_random_icon.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"
#include "app/services/templates/appicon_batch_selector.h"
#include "app/services/templates/design/color_slot.h"

namespace kestrune {
namespace {

constexpr double kEnoughContrast = 3.0;
constexpr int kLookTries = 6;

// Needs nothing but the palette, so it can end the look draw when every batch comes back empty.
// The contrast is measured from the chosen ink, as it is not guaranteed to reach kEnoughContrast.
IconCandidate fallbackLook(const BrandPalette& palette) {
  IconCandidate look;
  look.id = "fallback-flat";
  look.family = IconStyleFamilyId::flat;
  look.label = localized("Flat");
  look.background = std::make_shared<const SolidFill>(palette.primary);
  look.glyphInk = onColorFor(palette.primary);
  look.contrast = contrastRatio(look.glyphInk, palette.primary);
  look.tone = IconCandidateTone::either;
  look.tile = AppIconBorder::defaults();
  look.maskKind = AppIconMaskKind::squircle;
  look.foregroundScale = 1.0;
  return look;
}

// The seed the environment fixes for every random icon of this process, read once; a value
// that names no seed is ignored (with a warning) and the icons stay random.
std::optional<std::int64_t> fixedSeedFromEnvironment() {
  // A function-local static is initialised once, even with several threads, so later changes to
  // the variable have no effect and the warning appears at most once.
  static const std::optional<std::int64_t> fixed = [] {
    const char* text = std::getenv("VELLICOR_ICON_SEED");
    std::optional<std::int64_t> parsed = appIconSeedFromText(text);
    // Unset and empty values also parse to nothing but stay silent; the pointer is tested before
    // it is read.
    if (!parsed && text && *text) {
      Log("templates").warning("VELLICOR_ICON_SEED is not a whole number from 0 to 2147483647; the icon stays random");
    }
    return parsed;
  }();
  return fixed;
}

}  // namespace

std::optional<std::int64_t> appIconSeedFromText(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::int64_t value = 0;
  int digits = 0;
  for (const char* c = text; *c; ++c) {
    // Leading zeros count as digits, so eleven characters are refused even for the value 1. Ten
    // digits stay below 10^10, so the 64-bit value cannot overflow.
    if (*c < '0' || *c > '9' || ++digits > 10) return std::nullopt;
    value = value * 10 + (*c - '0');
  }
  // Ten digits can still exceed 31 bits: 2147483647 passes and 2147483648 does not.
  if (value > 0x7FFFFFFF) return std::nullopt;
  return value;
}

std::int64_t randomAppIconSeed(std::optional<std::int64_t> seed) {
  if (seed) return *seed;
  if (const std::optional<std::int64_t> fixed = fixedSeedFromEnvironment()) return *fixed;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The mask keeps the remainder modulo 2^31, so 2147483653 microseconds would give 5. The seed
  // repeats only after about 36 minutes.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(micros) & 0x7FFFFFFFu);
}

IconCandidate drawLook(const BrandPalette& palette, SeededRandom& random) {
  return drawLook(palette, random,
                   [](const BrandPalette& p, std::int64_t count, std::int64_t seed,
                      const std::vector<IconStyleFamilyId>& prefer) {
                     return buildIconLooks(p, count, seed, IconDecorPolicy::asDrawn, prefer, false);
                   });
}

IconCandidate drawLook(const BrandPalette& palette, SeededRandom& random, const IconLookBatch& batch) {
  std::optional<IconCandidate> best;
  for (int i = 0; i < kLookTries; ++i) {
    // Each try takes two draws, family then seed, even when its batch turns out empty. The bound
    // 15 must not exceed the length of kIconStyleFamilyIds.
    const IconStyleFamilyId id = kIconStyleFamilyIds[static_cast<std::size_t>(random.nextInt(15))];
    // nextInt gives 0 to 2147483645, so the batch seed runs from 1 to 2147483646 and is never 0.
    const std::int64_t seed = random.nextInt(2147483646) + 1;
    std::vector<IconCandidate> looks = batch(palette, 1, seed, {id});
    if (looks.empty()) continue;
    IconCandidate& first = looks.front();
    if (first.contrast >= kEnoughContrast) return std::move(first);
    // Only a strictly higher contrast replaces the best, so of two looks at 2.5 the earlier stays.
    if (best && !(first.contrast > best->contrast)) continue;
    best = std::move(first);
  }
  if (best) return std::move(*best);
  // The count and seed are fixed here; the generator only chooses among the results, and takes no
  // draw when there are none.
  std::vector<IconCandidate> twelve = batch(palette, 12, 1, {});
  if (!twelve.empty()) return std::move(twelve[static_cast<std::size_t>(random.nextInt(std::int64_t(twelve.size())))]);
  return fallbackLook(palette);
}

std::vector<EditorLayerPtr> inkedGlyphs(const std::vector<EditorLayerPtr>& glyphs, const Color& ink) {
  // One fill object is shared by all the inked layers. Groups are not entered, so layers inside
  // them keep their fills.
  const FillStylePtr fill = std::make_shared<const SolidFill>(ink);
  std::vector<EditorLayerPtr> out;
  for (const EditorLayerPtr& glyph : glyphs) {
    if (const auto* text = dynamic_cast<const TextLayer*>(glyph.get())) {
      out.push_back(text->copyWith({}, TextLayerChanges{.fillStyle = fill}));
    } else if (const auto* shape = dynamic_cast<const ShapeLayer*>(glyph.get())) {
      out.push_back(shape->copyWith({}, ShapeLayerChanges{.fillStyle = fill}));
    } else if (const auto* icon = dynamic_cast<const VectorIconLayer*>(glyph.get())) {
      out.push_back(icon->copyWith({}, VectorIconLayerChanges{.fillStyle = fill}));
    } else {
      out.push_back(glyph);
    }
  }
  return out;
}

RandomAppIconDesign buildRandomAppIconDesign(std::int64_t seed) {
  SeededRandom random(seed);
  const std::vector<AppIconTemplate>& templates = appIconTemplates();
  const AppIconTemplate& chosen = templates[static_cast<std::size_t>(random.nextInt(4))];
  RandomAppIconDesign design;
  // Points into the list behind appIconTemplates(), which therefore has to outlive the design.
  design.appIconTemplate = &chosen;
  design.candidate = drawLook(chosen.palette(), random);
  const Rect canvas{0, 0, kAppIconCanvasSide, kAppIconCanvasSide};
  const std::vector<EditorLayerPtr> glyphs = inkedGlyphs(chosen.build(canvas, appIconSafeZoneRect()), design.candidate.glyphInk);
  design.layers = appIconCandidateLayers(design.candidate, glyphs);
  return design;
}

}  // namespace kestrune
