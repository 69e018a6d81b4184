/*
 * Builds the fixed catalogue of studio backgrounds and serves it whole, by category or grouped.
 * Two small helpers turn compact colour data into presets, each made of a name, a fill and a
 * category. The list is created on first use and kept for the rest of the program. Grouping
 * follows the separate list of category names, so the category texts in both lists have to agree.
 */
#include "app/services/platform/studio_background_presets.h"

#include <cstdint>
#include <memory>

namespace kestrune {

namespace {

// Gradient angles are in radians: this is 90 degrees and the next 45.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;

// Compact form of a gradient stop for the table below. The colour is written as 0xAARRGGBB, so
// 0xFF6D5BFF is opaque with red 6D, green 5B and blue FF. The position runs from 0 at the start of
// the gradient to 1 at its end.
struct Stop {
  uint32_t argb;
  double position;
};

// Type, angle and stops vary from preset to preset, while the point and the last number passed to
// the fill are the same for all gradients. A change to either here therefore affects every
// gradient in the catalogue.
StudioBackgroundPreset gradient(const char* name, GradientType type, double angle, std::vector<Stop> stops,
                                const char* category) {
  std::vector<GradientStop> s;
  // Keeps the stops in the order given and neither sorts nor checks them, so table entries have to
  // list their positions in ascending order.
  for (const Stop& stop : stops) s.push_back({Color::fromArgb(stop.argb), stop.position});
  // The converted stops are moved into the fill, so s must not be used after this.
  return {name, std::make_shared<GradientFill>(type, std::move(s), angle, FillPoint{0.5, 0.5}, 0.5), category};
}

// Counterpart of gradient() for a single colour, giving the same kind of preset so that both can
// stand in one list.
StudioBackgroundPreset solid(const char* name, uint32_t argb, const char* category) {
  return {name, std::make_shared<SolidFill>(Color::fromArgb(argb)), category};
}

}  // namespace

const std::vector<StudioBackgroundPreset>& StudioBackgroundPresets::presets() {
  // Built once, on the first call, and safely so even when several threads arrive together; later
  // calls return the same list, so references to it stay valid until the program ends. The order
  // of entries is the order in which byCategory() returns them. Each gradient runs from position 0
  // to 1. The sweep entries repeat their first colour at the end, as Prism does with 0xFFFF3B30 at
  // 0 and 1, so that no hard edge shows where the circle closes. A new entry needs a category
  // spelled exactly as in categories().
  static const std::vector<StudioBackgroundPreset> list = {
      gradient("Indigo", GradientType::linear, kHalfPi, {{0xFF6D5BFFu, 0}, {0xFF9C8CFFu, 1}}, "Vibrant"),
      gradient("Sky", GradientType::linear, kHalfPi, {{0xFF2193B0u, 0}, {0xFF6DD5EDu, 1}}, "Vibrant"),
      gradient("Sunset", GradientType::linear, kHalfPi, {{0xFFFF6B6Bu, 0}, {0xFFFFA07Au, 0.5}, {0xFFFFD700u, 1}}, "Vibrant"),
      gradient("Mint", GradientType::linear, kHalfPi, {{0xFF11998Eu, 0}, {0xFF38EF7Du, 1}}, "Vibrant"),
      gradient("Grape", GradientType::linear, kHalfPi, {{0xFF8E2DE2u, 0}, {0xFF4A00E0u, 1}}, "Vibrant"),
      gradient("Coral", GradientType::linear, kHalfPi, {{0xFFFF512Fu, 0}, {0xFFDD2476u, 1}}, "Vibrant"),
      gradient("Ocean", GradientType::linear, kHalfPi, {{0xFF1A2980u, 0}, {0xFF26D0CEu, 1}}, "Vibrant"),
      gradient("Aurora", GradientType::linear, kHalfPi, {{0xFF00C9A7u, 0}, {0xFF4D8AF0u, 0.5}, {0xFF845EC2u, 1}}, "Vibrant"),
      gradient("Flamingo", GradientType::linear, kHalfPi, {{0xFFF857A6u, 0}, {0xFFFF8C42u, 1}}, "Vibrant"),
      gradient("Emerald", GradientType::linear, kHalfPi, {{0xFF064E3Bu, 0}, {0xFF10B981u, 1}}, "Vibrant"),
      gradient("Crimson", GradientType::linear, kHalfPi, {{0xFFB31217u, 0}, {0xFFE52D27u, 1}}, "Vibrant"),
      gradient("Tangerine", GradientType::linear, kHalfPi, {{0xFFFF8008u, 0}, {0xFFFFC837u, 1}}, "Vibrant"),
      gradient("Aqua", GradientType::linear, kHalfPi, {{0xFF13547Au, 0}, {0xFF80D0C7u, 1}}, "Vibrant"),
      gradient("Citrus", GradientType::linear, kQuarterPi, {{0xFFF7971Eu, 0}, {0xFFFFD200u, 1}}, "Vibrant"),
      gradient("Blueberry", GradientType::linear, kQuarterPi, {{0xFF4776E6u, 0}, {0xFF8E54E9u, 1}}, "Vibrant"),
      gradient("Watermelon", GradientType::linear, kQuarterPi, {{0xFFFF5F6Du, 0}, {0xFFFFC371u, 1}}, "Vibrant"),
      gradient("Neon", GradientType::linear, kQuarterPi, {{0xFF12C2E9u, 0}, {0xFFC471EDu, 0.5}, {0xFFF64F59u, 1}}, "Vibrant"),
      gradient("Mango", GradientType::linear, kQuarterPi, {{0xFFFF512Fu, 0}, {0xFFF09819u, 1}}, "Vibrant"),
      gradient("Lime", GradientType::linear, kQuarterPi, {{0xFFA8E063u, 0}, {0xFF56AB2Fu, 1}}, "Vibrant"),
      gradient("Peach", GradientType::linear, kHalfPi, {{0xFFFFB4A2u, 0}, {0xFFE5989Bu, 0.5}, {0xFFB5838Du, 1}}, "Pastel"),
      gradient("Lavender", GradientType::linear, kHalfPi, {{0xFFA18CD1u, 0}, {0xFFC2A8F5u, 0.5}, {0xFFFBC2EBu, 1}}, "Pastel"),
      gradient("Rose Gold", GradientType::linear, kHalfPi, {{0xFFF7C6C7u, 0}, {0xFFE8A0A8u, 0.5}, {0xFFB76E79u, 1}}, "Pastel"),
      gradient("Cotton Candy", GradientType::linear, kQuarterPi, {{0xFFFFDEE9u, 0}, {0xFFB5FFFCu, 1}}, "Pastel"),
      gradient("Morning", GradientType::linear, kQuarterPi, {{0xFFFDFCFBu, 0}, {0xFFE2D1C3u, 1}}, "Pastel"),
      gradient("Sea Foam", GradientType::linear, kHalfPi, {{0xFFC1DFC4u, 0}, {0xFFDEECDDu, 1}}, "Pastel"),
      gradient("Lilac", GradientType::linear, kQuarterPi, {{0xFFE0C3FCu, 0}, {0xFF8EC5FCu, 1}}, "Pastel"),
      gradient("Sorbet", GradientType::linear, kQuarterPi, {{0xFFFFEEA6u, 0}, {0xFFFFC3A0u, 1}}, "Pastel"),
      gradient("Powder", GradientType::linear, kHalfPi, {{0xFFD9E4F5u, 0}, {0xFFF5E3E6u, 1}}, "Pastel"),
      gradient("Midnight", GradientType::linear, kHalfPi, {{0xFF0D1B2Au, 0}, {0xFF1B263Bu, 0.5}, {0xFF415A77u, 1}}, "Dark"),
      gradient("Royal", GradientType::linear, kHalfPi, {{0xFF141E30u, 0}, {0xFF243B55u, 1}}, "Dark"),
      gradient("Berry", GradientType::linear, kHalfPi, {{0xFFC31432u, 0}, {0xFF240B36u, 1}}, "Dark"),
      gradient("Obsidian", GradientType::linear, kQuarterPi, {{0xFF0F0C29u, 0}, {0xFF302B63u, 0.5}, {0xFF24243Eu, 1}}, "Dark"),
      gradient("Charcoal", GradientType::linear, kQuarterPi, {{0xFF232526u, 0}, {0xFF414345u, 1}}, "Dark"),
      gradient("Deep Space", GradientType::linear, kHalfPi, {{0xFF000428u, 0}, {0xFF004E92u, 1}}, "Dark"),
      gradient("Nightfall", GradientType::linear, kQuarterPi, {{0xFF1F1C2Cu, 0}, {0xFF928DABu, 1}}, "Dark"),
      gradient("Carbon", GradientType::linear, kQuarterPi, {{0xFF16222Au, 0}, {0xFF3A6073u, 1}}, "Dark"),
      gradient("Eclipse", GradientType::linear, kQuarterPi, {{0xFF200122u, 0}, {0xFF6F0000u, 1}}, "Dark"),
      gradient("Steel", GradientType::linear, kHalfPi, {{0xFF485563u, 0}, {0xFF8FA4B8u, 1}}, "Duotone"),
      gradient("Cyber", GradientType::linear, kQuarterPi, {{0xFFFF00CCu, 0}, {0xFF333399u, 1}}, "Duotone"),
      gradient("Vapor", GradientType::linear, kQuarterPi, {{0xFF00DBDEu, 0}, {0xFFFC00FFu, 1}}, "Duotone"),
      gradient("Dusk", GradientType::linear, kQuarterPi, {{0xFFFC5C7Du, 0}, {0xFF6A82FBu, 1}}, "Duotone"),
      gradient("Toxic", GradientType::linear, kQuarterPi, {{0xFFB3FFABu, 0}, {0xFF12FFF7u, 1}}, "Duotone"),
      gradient("Ember", GradientType::linear, kQuarterPi, {{0xFFFF416Cu, 0}, {0xFFFF4B2Bu, 1}}, "Duotone"),
      gradient("Cosmic", GradientType::radial, kHalfPi, {{0xFF6A3093u, 0}, {0xFF1F1133u, 1}}, "Radial"),
      gradient("Sunburst", GradientType::radial, kHalfPi, {{0xFFFFE259u, 0}, {0xFFFFA751u, 1}}, "Radial"),
      gradient("Spotlight", GradientType::radial, kHalfPi, {{0xFF3A4B6Bu, 0}, {0xFF12161Fu, 1}}, "Radial"),
      gradient("Halo", GradientType::radial, kHalfPi, {{0xFFFFFFFFu, 0}, {0xFFC9D6FFu, 1}}, "Radial"),
      gradient("Ember Glow", GradientType::radial, kHalfPi, {{0xFFFF9966u, 0}, {0xFF440000u, 1}}, "Radial"),
      gradient("Deep Well", GradientType::radial, kHalfPi, {{0xFF2C5364u, 0}, {0xFF0F2027u, 1}}, "Radial"),
      gradient("Aurora Ring", GradientType::radial, kHalfPi, {{0xFF43CEA2u, 0}, {0xFF185A9Du, 1}}, "Radial"),
      gradient("Prism", GradientType::sweep, kHalfPi, {{0xFFFF3B30u, 0}, {0xFFFFCC00u, 0.17}, {0xFF34C759u, 0.34}, {0xFF00C7BEu, 0.5}, {0xFF007AFFu, 0.67}, {0xFFAF52DEu, 0.84}, {0xFFFF3B30u, 1}}, "Sweep"),
      gradient("Chroma", GradientType::sweep, kHalfPi, {{0xFFFF0080u, 0}, {0xFF7928CAu, 0.33}, {0xFF0070F3u, 0.66}, {0xFFFF0080u, 1}}, "Sweep"),
      gradient("Solar", GradientType::sweep, kHalfPi, {{0xFFF79533u, 0}, {0xFFF37055u, 0.33}, {0xFFEF4E7Bu, 0.66}, {0xFFF79533u, 1}}, "Sweep"),
      gradient("Chrome", GradientType::sweep, kHalfPi, {{0xFFE8EDF2u, 0}, {0xFF8E9AABu, 0.25}, {0xFFF3F6FAu, 0.5}, {0xFF7C879Bu, 0.75}, {0xFFE8EDF2u, 1}}, "Sweep"),
      solid("Snow", 0xFFF5F6F8u, "Flat"),
      solid("Cream", 0xFFFFF8F0u, "Flat"),
      solid("Sand", 0xFFF0E6D6u, "Flat"),
      solid("Blush", 0xFFFFE3ECu, "Flat"),
      solid("Sage", 0xFFD8E2DCu, "Flat"),
      solid("Slate", 0xFF1E2330u, "Flat"),
      solid("Graphite", 0xFF2B2D33u, "Flat"),
      solid("Ink", 0xFF0B0B10u, "Flat"),
  };
  return list;
}

const std::vector<std::string>& StudioBackgroundPresets::categories() {
  // This order is the order of the groups in grouped(). A preset whose category is not named here
  // is still in presets() and can be found with byCategory(), but is left out of grouped().
  static const std::vector<std::string> names = {"Vibrant", "Pastel", "Dark", "Duotone", "Radial", "Sweep", "Flat"};
  return names;
}

// Scans the whole list and compares the text exactly: "Flat" gives the eight solid colours from
// Snow to Ink, while "flat" or an unknown name gives an empty result.
std::vector<StudioBackgroundPreset> StudioBackgroundPresets::byCategory(const std::string& category) {
  std::vector<StudioBackgroundPreset> out;
  for (const auto& p : presets()) {
    // The preset is copied into the result, but its fill is held by a shared pointer, so the copy
    // refers to the same fill object as the catalogue.
    if (p.category == category) out.push_back(p);
  }
  return out;
}

// Pairs each category name with its presets, starting with Vibrant and ending with Flat. It runs
// one full scan of the catalogue for each category and builds new vectors on every call, so a
// caller that needs the groups often should keep the result.
std::vector<std::pair<std::string, std::vector<StudioBackgroundPreset>>> StudioBackgroundPresets::grouped() {
  std::vector<std::pair<std::string, std::vector<StudioBackgroundPreset>>> out;
  for (const auto& c : categories()) {
    auto list = byCategory(c);
    // A category without presets is skipped, so callers never receive an empty group. The check
    // has to come before the move, which gives the contents of list away.
    if (!list.empty()) out.emplace_back(c, std::move(list));
  }
  return out;
}

}  // namespace kestrune
