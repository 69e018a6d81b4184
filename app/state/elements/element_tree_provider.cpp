/*
 * Builds the shared element record cache with its default constructor, watching no other provider.
 */
#include "app/state/elements/element_tree_provider.h"

namespace kestrune {

const toolkit::Provider<std::shared_ptr<ElementTreeCache>> elementTreeCacheProvider(
    [](toolkit::Ref&) { return std::make_shared<ElementTreeCache>(); }, "elementTreeCache");

}  // namespace kestrune
