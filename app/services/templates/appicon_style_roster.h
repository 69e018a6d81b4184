#pragma once
// The fifteen style families of the app-icon looks, in their fixed order (a family's position
// enters the seeds its drafts are drawn from), each with its recipe.
#include <optional>
#include <vector>

#include "app/services/templates/appicon_style_family.h"

namespace kestrune {

// flat, pastel, brandGradient, mesh, glass, liquid, depth, emboss, outline, duotone, metallic,
// neubrutal, glow, framed, mono: made on first use, the labels localized then.
const std::vector<IconStyleFamily>& kIconStyleFamilies();

// The first family of the roster with that id.
const IconStyleFamily& iconStyleFamilyById(IconStyleFamilyId id);

// A family's position in the roster, counted from 0.
int iconStyleFamilyIndex(IconStyleFamilyId id);

// The recipes' decor draw, open to the tests: the chance u, the kind, the colour and the seed are
// drawn in this order whatever comes of them; no decor when u >= chance.
std::optional<IconDecor> randomDecor(SeededRandom& random, const std::vector<IconDecorKind>& kinds,
                                     const std::vector<Color>& colours, double chance, double opacity);

}  // namespace kestrune
