#pragma once
// One style family of the app-icon looks: its identity and label, the grounds it produces, the
// batch flags (vivid, dimensional, bordered), the least glyph-ink contrast its looks accept, and
// the recipe that turns a brand palette and a seeded generator into a draft.
#include <functional>
#include <optional>
#include <string>

#include "app/core/random/seeded_random.h"
#include "app/services/templates/appicon_candidate.h"
#include "app/services/templates/appicon_palette_math.h"
#include "app/services/templates/appicon_vocabulary.h"

namespace kestrune {

struct IconStyleFamily {
  // The recipe: every random value drawn from `random`, in the family's fixed order. `force`
  // (light or dark) decides the ground of a family of either tone without a draw; the fixed-tone
  // families ignore it.
  using Build = std::function<IconCandidateDraft(const BrandPalette& palette, SeededRandom& random,
                                                 std::optional<IconCandidateTone> force)>;

  IconStyleFamilyId id = IconStyleFamilyId::flat;
  std::string label;  // localized when the roster is made
  IconCandidateTone tone = IconCandidateTone::either;
  bool vivid = false;        // a luminous gradient family; its dark grounds are not darkened
  bool dimensional = false;  // a family with depth effects
  bool bordered = false;     // its looks always have a tile ring
  double minInkContrast = 3.0;
  Build build;
};

}  // namespace kestrune
