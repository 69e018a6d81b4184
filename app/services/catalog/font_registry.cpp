/*
 * Scans the loaded catalog's font rows and returns copies of the matches.
 */
#include "app/services/catalog/font_registry.h"

#include <stdexcept>

#include "app/services/catalog/design_catalog.h"

namespace kestrune {

std::vector<FontFamilyMeta> FontRegistry::rowsForFamily(const std::string& family) {
  // Without this check an early call could not be told from an unknown family, which gives an
  // empty vector.
  if (!DesignCatalog::isLoaded()) {
    throw std::logic_error(
        "The font registry was read before the design catalog loaded; start-up awaits DesignCatalog::ensureLoaded "
        "before anything reads it");
  }
  std::vector<FontFamilyMeta> rows;
  for (const FontFamilyMeta& row : DesignCatalog::fonts()) {
    if (row.family == family) rows.push_back(row);
  }
  return rows;
}

}  // namespace kestrune
