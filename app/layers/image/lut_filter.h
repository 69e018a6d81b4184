#pragma once
// The built-in colour lookup tables: 25 tables in 8 categories, each a 64-level cube shipped as
// "assets/luts/<id>.png" (the layout the adjustment kernel reads, made at build time by
// assets/generators from the colour recipes there). An adjustment set's lutId names one of them
// or a table of the user LUT library ("user_..."), which this catalogue never answers for.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune {

enum class FilterCategory { basic, film, portrait, food, mood, vintage, artistic, bw };

struct LutFilter {
  std::string_view id;    // stored in documents as lutId
  std::string_view name;  // display name
  FilterCategory category;

  // "assets/luts/" + id + ".png", a key of the application's asset bundle.
  std::string assetPath() const;
};

// The catalogue in its order; lookups scan it in this order.
std::span<const LutFilter> lutFilterCatalog();

// The entry whose id is exactly `id` (case-sensitive), after mapping a retired id to the entry
// that now answers for it; null for any other id. Stored ids are never rewritten.
const LutFilter* lutFilterById(std::string_view id);

// Whether the whole id names a table of the user LUT library: "user_" followed by 1 to 120
// letters, digits, underscores or hyphens (case-sensitive). No built-in id is one.
bool isUserLutId(std::string_view id);

}  // namespace kestrune
