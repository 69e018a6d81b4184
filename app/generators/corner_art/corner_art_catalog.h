#pragma once
// The default instance of every corner-art kind, by its schema token, in catalog order. The
// recipe reader looks a stored token up here and reads the stored values with that instance's
// schema.
#include <string>

#include "app/core/insertion_ordered_map.h"
#include "app/generators/corner_art/corner_art.h"

namespace kestrune {

class CornerArtCatalog {
 public:
  static const InsertionOrderedMap<std::string, CornerArtPtr>& defaultsByToken();
};

}  // namespace kestrune
