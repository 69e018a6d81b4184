#pragma once
// How an app icon paints its vector glyphs: flat in the ink, a gradient from a lighter ink, an
// outline, or flat with a soft drop shadow.
#include <optional>
#include <string>
#include <string_view>

#include "app/core/color/color.h"
#include "app/layers/vector_icon/vector_icon_layer.h"

namespace kestrune {

enum class AppIconGlyphTreatment { flat, gradient, outline, shadow };

const char* appIconGlyphTreatmentName(AppIconGlyphTreatment v);
std::optional<AppIconGlyphTreatment> appIconGlyphTreatmentFromName(std::string_view name);
std::string toString(AppIconGlyphTreatment v);  // "AppIconGlyphTreatment.shadow"

// The id of the drop shadow the shadow treatment adds; a treatment removes any effect of this id
// before it adds its own, so treating a glyph again never stacks shadows.
inline constexpr std::string_view kAppIconGlyphShadowId = "appicon_glyphshadow";

// The ink with its HSL lightness raised by 0.28 (at most 1); hue, saturation and alpha kept.
Color lightenGlyphAccent(const Color& ink);

// A copy of the glyph with the treatment's fill, stroke and effects; everything else kept.
std::shared_ptr<const VectorIconLayer> applyGlyphTreatment(const VectorIconLayer& layer,
                                                           AppIconGlyphTreatment treatment, const Color& ink);

}  // namespace kestrune
