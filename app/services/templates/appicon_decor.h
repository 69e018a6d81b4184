#pragma once
// The decorative accent an app-icon look may carry behind its glyph, and the document layers
// that draw it: soft orbs, concentric rings, a ray burst or sweeping arcs as vector layers, or
// one of six corner-art decorations as a generator layer. Geometry is authored in a 1000-unit
// square and placed on the 1024-unit icon canvas; every random choice comes from a generator
// seeded by the decor, so the same decor always gives the same layers (ids aside).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/color/color.h"
#include "app/core/fill_style.h"
#include "app/core/random/seeded_random.h"
#include "app/generators/corner_art/corner_art.h"
#include "app/layers/editor_layer.h"
#include "app/layers/generator/generator_layer.h"

namespace kestrune {

enum class IconDecorKind { arcs, rays, rings, orbs, waves, swoosh, ripples, glowSpot, dots, speckles };

// The ten kinds in declaration order.
const std::vector<IconDecorKind>& iconDecorKinds();
const char* iconDecorKindName(IconDecorKind kind);  // "glowSpot"
std::string toString(IconDecorKind kind);           // "IconDecorKind.glowSpot"
// False for the four vector kinds (arcs, rays, rings, orbs), true for the corner-art ones.
bool isCornerArt(IconDecorKind kind);

// What a look batch does with decor: keep what each family drew, remove it, or give every look
// without decor one.
enum class IconDecorPolicy { asDrawn, strip, force };
const char* iconDecorPolicyName(IconDecorPolicy policy);
std::string toString(IconDecorPolicy policy);  // "IconDecorPolicy.asDrawn"

struct IconDecor {
  IconDecorKind kind = IconDecorKind::orbs;
  Color color{};
  double opacity = 0;
  std::int64_t seed = 0;

  bool operator==(const IconDecor&) const = default;
  std::size_t hashCode() const;
  // "IconDecor(orbs, ff6d5bff, 0.22, 42)": the ARGB value in lower-case hexadecimal without
  // padding, the opacity with two decimals.
  std::string toString() const;
  IconDecor copyWith(double opacity) const { return IconDecor{kind, color, opacity, seed}; }
};

// The layers of one decor, bottom first, every one named "appicon_decor".
std::vector<EditorLayerPtr> appIconDecorLayers(const IconDecor& decor);

// The parts below are what appIconDecorLayers is made of; they are open for its tests.
namespace appicon_decor_detail {

// One authored vector shape.
struct Piece {
  std::string path;         // SVG path data in the piece's own coordinates
  Rect frame;               // where it sits in the 1000-unit square; its size is the view box
  bool stroked = false;     // stroked, else filled
  double strokeWidth = 0;   // design units
  double glow = 0;          // 0: no glow effect
  double glowSpread = 0;
  std::function<FillStylePtr(const Color&)> fillFor;  // the fill of a filled piece
};

// The pieces of a vector kind; std::logic_error "<kind> has no authored geometry" for a
// corner-art kind.
std::vector<Piece> geometryFor(IconDecorKind kind, SeededRandom& random);
// The art of a corner-art kind; std::logic_error "<kind> is not a corner-art kind" for a
// vector kind.
CornerArtPtr artFor(IconDecorKind kind, SeededRandom& random);
std::shared_ptr<const GeneratorLayer> cornerArtLayer(const IconDecor& decor, SeededRandom& random);
// The colour's ARGB values at alpha 1.0, 0.62 and 0.34.
std::vector<std::int64_t> rampFrom(const Color& color);
// Path numbers: exactly one fractional digit ("NaN" for NaN, the shortest form from 1e21 up and
// for infinities), and the shortest text that reads back as the same double with a fraction.
std::string fixedNumber(double value);
std::string shortestNumber(double value);

}  // namespace appicon_decor_detail

}  // namespace kestrune

template <>
struct std::hash<kestrune::IconDecor> {
  std::size_t operator()(const kestrune::IconDecor& decor) const noexcept { return decor.hashCode(); }
};
