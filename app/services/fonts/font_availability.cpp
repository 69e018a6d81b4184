/*
 * Ranks the sources a family can come from, and builds on that ranking the test of whether a
 * chart's label font is ready to draw. Both read the live registries on each call, so an answer
 * can change once the catalog loads or a font is installed.
 */
#include "app/services/fonts/font_availability.h"

#include "app/core/fonts/font_face_key.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "app/services/catalog/design_catalog.h"
#include "app/services/catalog/font_registry.h"
#include "app/services/fonts/installed_font_registry.h"

namespace kestrune {

const char* fontAvailabilityName(FontAvailability availability) {
  switch (availability) {
    case FontAvailability::bundled: return "bundled";
    case FontAvailability::installed: return "installed";
    case FontAvailability::system: return "system";
    case FontAvailability::downloadable: return "downloadable";
    case FontAvailability::unavailable: break;
  }
  return "unavailable";
}

std::string toString(FontAvailability availability) {
  return std::string("FontAvailability.") + fontAvailabilityName(availability);
}

FontAvailability fontAvailabilityOf(const std::string& family, const std::set<std::string>& systemFamiliesLowerCase) {
  if (family.empty()) return FontAvailability::unavailable;
  std::vector<FontFamilyMeta> rows;
  if (DesignCatalog::isLoaded()) rows = FontRegistry::rowsForFamily(family);
  // The rows are searched to the end for a vendored one before the other sources are tried, so
  // bundled wins wherever it stands in the list.
  for (const FontFamilyMeta& row : rows)
    if (row.provider == FontProvider::vendored) return FontAvailability::bundled;
  if (InstalledFontRegistry::instance().isInstalled(family)) return FontAvailability::installed;
  if (systemFamiliesLowerCase.count(familyMatchKey(family))) return FontAvailability::system;
  if (!rows.empty()) return FontAvailability::downloadable;
  return FontAvailability::unavailable;
}

void installGeneratorFontTerm() {
  setGeneratorFontReadyHook([](const std::string& family) {
    if (family.empty()) return true;
    // With an empty set the system answer cannot occur; such a family comes out as downloadable or
    // unavailable and so counts as not ready.
    switch (fontAvailabilityOf(family, {})) {
      case FontAvailability::bundled: return true;
      case FontAvailability::installed: return InstalledFontRegistry::instance().isLiveInEngine(family);
      default: return false;
    }
  });
}

}  // namespace kestrune
