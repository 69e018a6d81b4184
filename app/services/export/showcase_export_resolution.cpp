/*
 * Parses by comparing with each value's wireName(), so reading and writing share one spelling.
 */
#include "app/services/export/showcase_export_resolution.h"

namespace kestrune {

ShowcaseExportResolution ShowcaseExportResolution::fromWire(std::string_view wire) {
  for (Value v : {p1080, p4k}) {
    if (ShowcaseExportResolution(v).wireName() == wire) return v;
  }
  return p1080;
}

}  // namespace kestrune
