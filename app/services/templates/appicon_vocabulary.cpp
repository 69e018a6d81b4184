/*
 * Turns the studio's enum values into text and text back into values. Each enum has one function
 * that holds its spellings; the reverse lookup and toString both call it, so a spelling is written
 * in one place. The lookups walk the arrays from the header and return the first member whose name
 * matches. Naming mostly falls back to a default member for a value outside the enum, while a
 * lookup reports unknown text as an empty optional.
 */
#include "app/services/templates/appicon_vocabulary.h"

namespace kestrune {

// The switch has no default branch, so compilers that check enum switches can point out a member
// without a case. The returned pointer refers to a string literal, which lives as long as the
// program and must not be freed.
const char* appIconPlatformName(AppIconPlatform v) {
  switch (v) {
    case AppIconPlatform::ios: return "ios";
    case AppIconPlatform::macos: return "macos";
    case AppIconPlatform::android: return "android";
    case AppIconPlatform::web: return "web";
  }
  // Reached only by a value that is no enumerator, such as a number cast to the type. It is then
  // named like the first member, and reading that name back gives ios.
  return "ios";
}

const char* appIconVariantName(AppIconVariant v) {
  switch (v) {
    case AppIconVariant::light: return "light";
    case AppIconVariant::dark: return "dark";
  }
  return "light";
}

// Lookups compare these spellings exactly, so changing one makes text that was stored with the old
// spelling unreadable.
const char* appIconCornerName(AppIconCorner v) {
  switch (v) {
    case AppIconCorner::topLeft: return "topLeft";
    case AppIconCorner::topRight: return "topRight";
    case AppIconCorner::bottomLeft: return "bottomLeft";
    case AppIconCorner::bottomRight: return "bottomRight";
  }
  return "topLeft";
}

const char* appIconBadgeStyleName(AppIconBadgeStyle v) {
  switch (v) {
    case AppIconBadgeStyle::ribbon: return "ribbon";
    case AppIconBadgeStyle::cornerFold: return "cornerFold";
  }
  return "ribbon";
}

const char* appIconBackdropKindName(AppIconBackdropKind v) {
  switch (v) {
    case AppIconBackdropKind::theme: return "theme";
    case AppIconBackdropKind::checker: return "checker";
    case AppIconBackdropKind::fill: return "fill";
    case AppIconBackdropKind::image: return "image";
  }
  return "theme";
}

const char* appIconCategoryName(AppIconCategory v) {
  switch (v) {
    case AppIconCategory::finance: return "finance";
    case AppIconCategory::health: return "health";
    case AppIconCategory::fitness: return "fitness";
    case AppIconCategory::productivity: return "productivity";
    case AppIconCategory::education: return "education";
    case AppIconCategory::social: return "social";
    case AppIconCategory::music: return "music";
    case AppIconCategory::photo: return "photo";
    case AppIconCategory::games: return "games";
    case AppIconCategory::developer: return "developer";
    case AppIconCategory::travel: return "travel";
    case AppIconCategory::food: return "food";
    case AppIconCategory::shopping: return "shopping";
    case AppIconCategory::kids: return "kids";
    case AppIconCategory::news: return "news";
    case AppIconCategory::utilities: return "utilities";
    case AppIconCategory::other: return "other";
  }
  // The fallback is the first member, not other, so a value outside the enum is named as finance.
  return "finance";
}

const char* appIconVibeName(AppIconVibe v) {
  switch (v) {
    case AppIconVibe::calm: return "calm";
    case AppIconVibe::bold: return "bold";
    case AppIconVibe::playful: return "playful";
    case AppIconVibe::premium: return "premium";
    case AppIconVibe::friendly: return "friendly";
    case AppIconVibe::technical: return "technical";
    case AppIconVibe::warm: return "warm";
    case AppIconVibe::minimal: return "minimal";
    case AppIconVibe::energetic: return "energetic";
    case AppIconVibe::trustworthy: return "trustworthy";
    case AppIconVibe::elegant: return "elegant";
    case AppIconVibe::quirky: return "quirky";
  }
  return "calm";
}

const char* appIconConceptStyleName(AppIconConceptStyle v) {
  switch (v) {
    // The one name here that differs from its enumerator: auto is a reserved word in C++ and
    // cannot name a member, but the text can still use it.
    case AppIconConceptStyle::autoStyle: return "auto";
    case AppIconConceptStyle::flat: return "flat";
    case AppIconConceptStyle::glass: return "glass";
    case AppIconConceptStyle::threeD: return "threeD";
    case AppIconConceptStyle::gradient: return "gradient";
    case AppIconConceptStyle::minimal: return "minimal";
  }
  return "auto";
}

const char* appIconTileFinishName(AppIconTileFinish v) {
  switch (v) {
    case AppIconTileFinish::none: return "none";
    case AppIconTileFinish::glass: return "glass";
    case AppIconTileFinish::liquidGlass: return "liquidGlass";
    case AppIconTileFinish::sheen: return "sheen";
    case AppIconTileFinish::edgeLight: return "edgeLight";
  }
  return "none";
}

// Compares the text with each member's name in array order: "macos" fails against "ios" and
// matches at the second step. A new member needs an entry in the array as well as a case in the
// switch, or its name can be written but not read.
std::optional<AppIconPlatform> appIconPlatformFromName(std::string_view name) {
  for (auto v : kAppIconPlatforms)
    if (name == appIconPlatformName(v)) return v;
  // There is no fallback in this direction, so the caller can tell unknown or empty text from a
  // real ios and choose its own default.
  return std::nullopt;
}

std::optional<AppIconVariant> appIconVariantFromName(std::string_view name) {
  for (auto v : kAppIconVariants)
    if (name == appIconVariantName(v)) return v;
  return std::nullopt;
}

std::optional<AppIconCorner> appIconCornerFromName(std::string_view name) {
  for (auto v : kAppIconCorners)
    if (name == appIconCornerName(v)) return v;
  return std::nullopt;
}

std::optional<AppIconBadgeStyle> appIconBadgeStyleFromName(std::string_view name) {
  for (auto v : kAppIconBadgeStyles)
    if (name == appIconBadgeStyleName(v)) return v;
  return std::nullopt;
}

std::optional<AppIconBackdropKind> appIconBackdropKindFromName(std::string_view name) {
  for (auto v : kAppIconBackdropKinds)
    if (name == appIconBackdropKindName(v)) return v;
  return std::nullopt;
}

// The search is linear, at most seventeen comparisons. Text that matches nothing gives an empty
// optional and is not turned into the category other.
std::optional<AppIconCategory> appIconCategoryFromName(std::string_view name) {
  for (auto v : kAppIconCategories)
    if (name == appIconCategoryName(v)) return v;
  return std::nullopt;
}

std::optional<AppIconVibe> appIconVibeFromName(std::string_view name) {
  for (auto v : kAppIconVibes)
    if (name == appIconVibeName(v)) return v;
  return std::nullopt;
}

// Because the comparison uses the stored name, "auto" finds autoStyle, while the text "autoStyle"
// finds nothing.
std::optional<AppIconConceptStyle> appIconConceptStyleFromName(std::string_view name) {
  for (auto v : kAppIconConceptStyles)
    if (name == appIconConceptStyleName(v)) return v;
  return std::nullopt;
}

// The text "none" gives a filled optional that holds the member none. Callers have to keep that
// apart from the empty optional, which means the text was not recognised.
std::optional<AppIconTileFinish> appIconTileFinishFromName(std::string_view name) {
  for (auto v : kAppIconTileFinishes)
    if (name == appIconTileFinishName(v)) return v;
  return std::nullopt;
}

// The prefix makes this form different from the stored one: "AppIconPlatform.ios" is not accepted
// by appIconPlatformFromName, which expects "ios".
std::string toString(AppIconPlatform v) { return std::string("AppIconPlatform.") + appIconPlatformName(v); }
std::string toString(AppIconVariant v) { return std::string("AppIconVariant.") + appIconVariantName(v); }
std::string toString(AppIconCorner v) { return std::string("AppIconCorner.") + appIconCornerName(v); }
std::string toString(AppIconBadgeStyle v) { return std::string("AppIconBadgeStyle.") + appIconBadgeStyleName(v); }
std::string toString(AppIconBackdropKind v) { return std::string("AppIconBackdropKind.") + appIconBackdropKindName(v); }
std::string toString(AppIconCategory v) { return std::string("AppIconCategory.") + appIconCategoryName(v); }
std::string toString(AppIconVibe v) { return std::string("AppIconVibe.") + appIconVibeName(v); }
// Prints the stored name, so the automatic style appears as "AppIconConceptStyle.auto".
std::string toString(AppIconConceptStyle v) { return std::string("AppIconConceptStyle.") + appIconConceptStyleName(v); }
std::string toString(AppIconTileFinish v) { return std::string("AppIconTileFinish.") + appIconTileFinishName(v); }

// The argument is ignored because the enum has a single member; a second one would need a real
// choice here.
const char* appIconPreviewPlatformName(AppIconPreviewPlatform) { return "apple"; }
const char* appIconSourceName(AppIconSource v) {
  // Indexed by the member's numeric value, so the entries must stay in the enum's order:
  // foreground is 1 and reads the second entry.
  static constexpr const char* kNames[] = {"composite", "foreground", "background", "monochrome"};
  return kNames[static_cast<int>(v)];
}

const char* iconStyleFamilyIdName(IconStyleFamilyId v) {
  // The position in this table is the enum value, so both must change together. Duotone, for
  // instance, is 9 and reads the tenth entry.
  static constexpr const char* kNames[] = {"flat",    "pastel",  "brandGradient", "mesh",     "glass",
                                           "liquid",  "depth",   "emboss",        "outline",  "duotone",
                                           "metallic", "neubrutal", "glow",       "framed",   "mono"};
  // As an unsigned number a negative value becomes very large, so the one comparison below covers
  // both ends. With fifteen names, 14 gives "mono", and 15 or -1 gives "flat".
  const auto i = static_cast<std::size_t>(v);
  return i < std::size(kNames) ? kNames[i] : "flat";
}

const char* iconCandidateToneName(IconCandidateTone v) {
  switch (v) {
    case IconCandidateTone::light: return "light";
    case IconCandidateTone::dark: return "dark";
    case IconCandidateTone::either: return "either";
  }
  return "either";
}

// Walks the id array and not the name table, so a family is found only if it is listed in
// kIconStyleFamilyIds.
std::optional<IconStyleFamilyId> iconStyleFamilyIdFromName(std::string_view name) {
  for (auto v : kIconStyleFamilyIds)
    if (name == iconStyleFamilyIdName(v)) return v;
  return std::nullopt;
}

std::string toString(AppIconPreviewPlatform v) {
  return std::string("AppIconPreviewPlatform.") + appIconPreviewPlatformName(v);
}
std::string toString(AppIconSource v) { return std::string("AppIconSource.") + appIconSourceName(v); }
std::string toString(IconStyleFamilyId v) { return std::string("IconStyleFamilyId.") + iconStyleFamilyIdName(v); }
std::string toString(IconCandidateTone v) { return std::string("IconCandidateTone.") + iconCandidateToneName(v); }

}  // namespace kestrune
