/*
 * Holds the fixed catalogue of built-in lookup tables and resolves stored ids against it. A lookup
 * first swaps a retired id for its successor and then scans the catalogue, handing out pointers
 * into static storage that stay valid for the whole run. Ids of user tables are recognised by
 * their form alone, without looking at whether such a table exists.
 */
#include "app/layers/image/lut_filter.h"

#include <array>
#include <utility>

namespace kestrune {

namespace {

using C = FilterCategory;

// The size must match the list: with fewer rows than 25 the rest would be blank entries, and an
// empty id would then find one.
constexpr std::array<LutFilter, 25> kCatalog{{
    {"warm", "Warm", C::basic},
    {"cool", "Cool", C::basic},
    {"rosy", "Rosy", C::basic},
    {"golden", "Golden", C::basic},
    {"forest", "Forest", C::basic},
    {"cinematic_teal", "Cinematic", C::film},
    {"film_noir", "Film Noir", C::film},
    {"warm_print", "Warm Print", C::film},
    {"vivid_slide", "Vivid Slide", C::film},
    {"porcelain", "Porcelain", C::portrait},
    {"peach_glow", "Peach", C::portrait},
    {"honey_light", "Honey", C::portrait},
    {"appetize", "Appetize", C::food},
    {"fresh_green", "Fresh", C::food},
    {"melancholy", "Melancholy", C::mood},
    {"sunset_blaze", "Sunset", C::mood},
    {"ocean_calm", "Ocean", C::mood},
    {"twilight", "Twilight", C::mood},
    {"vintage", "Vintage", C::vintage},
    {"retro_70s", "Retro 70s", C::vintage},
    {"faded_memory", "Faded", C::vintage},
    {"instant_film", "Instant", C::vintage},
    {"high_contrast", "Hi-Con", C::artistic},
    {"pastel_dream", "Pastel", C::artistic},
    {"bw", "B&W", C::bw},
}};

// Ids of earlier editions, still found in older documents.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRetired{{
    {"kodak_warmth", "warm_print"},
    {"fuji_velvia", "vivid_slide"},
    {"polaroid", "instant_film"},
}};

}  // namespace

std::string LutFilter::assetPath() const { return "assets/luts/" + std::string(id) + ".png"; }

std::span<const LutFilter> lutFilterCatalog() { return kCatalog; }

const LutFilter* lutFilterById(std::string_view id) {
  // One step only: "polaroid" becomes "instant_film" and the search goes on with that, so a
  // successor has to be a current id, not another retired one.
  for (const auto& [retired, successor] : kRetired) {
    if (id == retired) {
      id = successor;
      break;
    }
  }
  for (const LutFilter& entry : kCatalog) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

bool isUserLutId(std::string_view id) {
  constexpr std::string_view prefix = "user_";
  // For an id shorter than the prefix, substr returns what there is, so the comparison fails and
  // the next line never starts past the end.
  if (id.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = id.substr(prefix.size());
  if (rest.empty() || rest.size() > 120) return false;
  for (const char c : rest) {
    // Spelled-out ASCII ranges do not depend on the locale and refuse dots, slashes and the bytes
    // of non-ASCII letters.
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace kestrune
