/*
 * Hands out the one shared resolver, created on first use, and touches it for layers that have a
 * linked page.
 */
#include "app/services/smart_object/linked_page_resolver.h"

namespace kestrune {

LinkedPageResolver& LinkedPageResolver::instance() {
  static LinkedPageResolver resolver;
  return resolver;
}

bool insideLinkedPageBake() { return false; }

void linkedPageOf(const SmartObjectLayer& layer) {
  if (layer.linkedPageId() && !insideLinkedPageBake()) (void)LinkedPageResolver::instance();
}

}  // namespace kestrune
