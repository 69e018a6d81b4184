#pragma once
// Lookup of the catalog's font rows by family name.
#include <string>
#include <vector>

#include "app/services/catalog/font_family_meta.h"

namespace kestrune {

class FontRegistry {
 public:
  // The rows whose family equals `family` exactly (case matters), in catalog order. Throws
  // std::logic_error before the design catalog is installed: callers that may run before
  // start-up has finished test DesignCatalog::isLoaded first.
  static std::vector<FontFamilyMeta> rowsForFamily(const std::string& family);
};

}  // namespace kestrune
