#pragma once
// The on-disk cache of element records, one per application state container.
#include <memory>

#include "app/services/elements/element_tree_cache.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

extern const toolkit::Provider<std::shared_ptr<ElementTreeCache>> elementTreeCacheProvider;

}  // namespace kestrune
