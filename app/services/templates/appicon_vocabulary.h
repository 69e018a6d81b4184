/*
 * Declares the enumerations together with what is needed to store them: arrays for walking over
 * the members, functions that give a member's name, lookups that turn a name back into a member,
 * and toString for the prefixed form. A value goes out through its name function and returns
 * through the matching lookup, which searches the array. A new member therefore has to be added to
 * the enum, its array and its name function together. The preview platform, the icon source and
 * the candidate tone have no array and no lookup, so their names are only written.
 */
#pragma once
// The app-icon studio's enumerations, written and read by name. Each value prints as the
// enum's name, a point and the member name ("AppIconTileFinish.sheen").
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

enum class AppIconPlatform { ios, macos, android, web };
enum class AppIconVariant { light, dark };
enum class AppIconCorner { topLeft, topRight, bottomLeft, bottomRight };
enum class AppIconBadgeStyle { ribbon, cornerFold };
enum class AppIconBackdropKind { theme, checker, fill, image };
// The member other is an ordinary choice with its own name; unknown text is not mapped to it.
enum class AppIconCategory {
  finance, health, fitness, productivity, education, social, music, photo, games, developer, travel, food,
  shopping, kids, news, utilities, other
};
enum class AppIconVibe {
  calm, bold, playful, premium, friendly, technical, warm, minimal, energetic, trustworthy, elegant, quirky
};
// The first member cannot be called auto, a reserved word in C++, so its enumerator and its stored
// name differ.
enum class AppIconConceptStyle { autoStyle, flat, glass, threeD, gradient, minimal };
// The member none is a value of its own, with the stored name "none", and is not the same as a
// missing finish.
enum class AppIconTileFinish { none, glass, liquidGlass, sheen, edgeLight };
// The preview outline the studio sets.
enum class AppIconPreviewPlatform { apple };
// The part of an icon document an icon render keeps; this edition's screens use the composite.
enum class AppIconSource { composite, foreground, background, monochrome };
// The style families of the looks, in roster order (a family's position enters the draft
// seeds), and the ground a family or look produces.
enum class IconStyleFamilyId {
  // The numeric value also picks the family's name from a table, so a member inserted in the
  // middle must go to the same place in that table. The roster test expects the families in this
  // order too.
  flat, pastel, brandGradient, mesh, glass, liquid, depth, emboss, outline, duotone, metallic, neubrutal, glow,
  framed, mono
};
// A family marked either can produce both grounds and follows a forced tone; one marked light or
// dark keeps its tone whatever is forced. A finished draft is light or dark, not either.
enum class IconCandidateTone { light, dark, either };

// Element type and length are deduced from the list, so no count has to be kept up to date. The
// price is that a forgotten member causes no compile error: it would still have a name, but the
// lookup by name would not find it.
inline constexpr std::array kAppIconPlatforms{AppIconPlatform::ios, AppIconPlatform::macos, AppIconPlatform::android,
                                              AppIconPlatform::web};
inline constexpr std::array kAppIconVariants{AppIconVariant::light, AppIconVariant::dark};
inline constexpr std::array kAppIconCorners{AppIconCorner::topLeft, AppIconCorner::topRight, AppIconCorner::bottomLeft,
                                            AppIconCorner::bottomRight};
inline constexpr std::array kAppIconBadgeStyles{AppIconBadgeStyle::ribbon, AppIconBadgeStyle::cornerFold};
inline constexpr std::array kAppIconBackdropKinds{AppIconBackdropKind::theme, AppIconBackdropKind::checker,
                                                  AppIconBackdropKind::fill, AppIconBackdropKind::image};
// All seventeen members in the enum's order. The order decides only which name a lookup tries
// first; since the names differ, the result does not depend on it.
inline constexpr std::array kAppIconCategories{
    AppIconCategory::finance,  AppIconCategory::health,    AppIconCategory::fitness, AppIconCategory::productivity,
    AppIconCategory::education, AppIconCategory::social,   AppIconCategory::music,   AppIconCategory::photo,
    AppIconCategory::games,    AppIconCategory::developer, AppIconCategory::travel,  AppIconCategory::food,
    AppIconCategory::shopping, AppIconCategory::kids,      AppIconCategory::news,    AppIconCategory::utilities,
    AppIconCategory::other};
inline constexpr std::array kAppIconVibes{AppIconVibe::calm,      AppIconVibe::bold,        AppIconVibe::playful,
                                          AppIconVibe::premium,   AppIconVibe::friendly,    AppIconVibe::technical,
                                          AppIconVibe::warm,      AppIconVibe::minimal,     AppIconVibe::energetic,
                                          AppIconVibe::trustworthy, AppIconVibe::elegant,   AppIconVibe::quirky};
inline constexpr std::array kAppIconConceptStyles{AppIconConceptStyle::autoStyle, AppIconConceptStyle::flat,
                                                  AppIconConceptStyle::glass,     AppIconConceptStyle::threeD,
                                                  AppIconConceptStyle::gradient,  AppIconConceptStyle::minimal};
// None is listed like the others, so the text "none" can be read back.
inline constexpr std::array kAppIconTileFinishes{AppIconTileFinish::none, AppIconTileFinish::glass,
                                                 AppIconTileFinish::liquidGlass, AppIconTileFinish::sheen,
                                                 AppIconTileFinish::edgeLight};

// Member names as stored ("ios", "cornerFold"; the concept style's automatic member is "auto").
const char* appIconPlatformName(AppIconPlatform v);
// The name functions return pointers to string literals: nothing to free, and valid for the whole
// run. A value outside the enum gets the name of a default member, not a null pointer.
const char* appIconVariantName(AppIconVariant v);
const char* appIconCornerName(AppIconCorner v);
const char* appIconBadgeStyleName(AppIconBadgeStyle v);
const char* appIconBackdropKindName(AppIconBackdropKind v);
const char* appIconCategoryName(AppIconCategory v);
const char* appIconVibeName(AppIconVibe v);
const char* appIconConceptStyleName(AppIconConceptStyle v);
const char* appIconTileFinishName(AppIconTileFinish v);

// The member whose name equals the text exactly (case included); none otherwise.
std::optional<AppIconPlatform> appIconPlatformFromName(std::string_view name);
// An empty optional is the only sign of unknown text; no default is put in its place. The view is
// read during the call and not kept.
std::optional<AppIconVariant> appIconVariantFromName(std::string_view name);
std::optional<AppIconCorner> appIconCornerFromName(std::string_view name);
std::optional<AppIconBadgeStyle> appIconBadgeStyleFromName(std::string_view name);
std::optional<AppIconBackdropKind> appIconBackdropKindFromName(std::string_view name);
std::optional<AppIconCategory> appIconCategoryFromName(std::string_view name);
std::optional<AppIconVibe> appIconVibeFromName(std::string_view name);
std::optional<AppIconConceptStyle> appIconConceptStyleFromName(std::string_view name);
std::optional<AppIconTileFinish> appIconTileFinishFromName(std::string_view name);

// These texts carry the enum's name in front, so the lookups above do not accept them. Use the
// plain name functions for anything that has to be read back.
std::string toString(AppIconPlatform v);
std::string toString(AppIconVariant v);
std::string toString(AppIconCorner v);
std::string toString(AppIconBadgeStyle v);
std::string toString(AppIconBackdropKind v);
std::string toString(AppIconCategory v);
std::string toString(AppIconVibe v);
std::string toString(AppIconConceptStyle v);
std::string toString(AppIconTileFinish v);

// The fifteen ids in roster order, walked by iconStyleFamilyIdFromName.
inline constexpr std::array kIconStyleFamilyIds{
    IconStyleFamilyId::flat,     IconStyleFamilyId::pastel,  IconStyleFamilyId::brandGradient,
    IconStyleFamilyId::mesh,     IconStyleFamilyId::glass,   IconStyleFamilyId::liquid,
    IconStyleFamilyId::depth,    IconStyleFamilyId::emboss,  IconStyleFamilyId::outline,
    IconStyleFamilyId::duotone,  IconStyleFamilyId::metallic, IconStyleFamilyId::neubrutal,
    IconStyleFamilyId::glow,     IconStyleFamilyId::framed,  IconStyleFamilyId::mono};
const char* appIconPreviewPlatformName(AppIconPreviewPlatform v);
// The name is taken from a table by the member's position, so reordering AppIconSource means
// reordering that table.
const char* appIconSourceName(AppIconSource v);
// Fifteen names are known, for the values 0 to 14; any other value is named "flat".
const char* iconStyleFamilyIdName(IconStyleFamilyId v);
const char* iconCandidateToneName(IconCandidateTone v);
// Matches exactly, case included: "brandGradient" is found, while the label "Gradient" is not an
// id and gives an empty optional.
std::optional<IconStyleFamilyId> iconStyleFamilyIdFromName(std::string_view name);
std::string toString(AppIconPreviewPlatform v);  // "AppIconPreviewPlatform.apple"
std::string toString(AppIconSource v);
std::string toString(IconStyleFamilyId v);  // "IconStyleFamilyId.brandGradient"
std::string toString(IconCandidateTone v);

}  // namespace kestrune
