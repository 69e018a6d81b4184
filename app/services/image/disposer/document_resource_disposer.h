#pragma once
// The one place that knows every document-scoped cache of derived rasters, meshes and
// previews: emptying them all when the program drops back to having no document, and
// releasing one layer's entries when its document closes. Both only call the caches' own
// clearing operations, in a fixed order, and keep no state. UI thread only.
#include <functional>
#include <string>

#include "app/layers/editor_layer.h"

namespace kestrune {

// Empties every document-scoped cache, in order.
void clearAllDocumentCaches();

// Releases every cache entry of the layer; for a smart object also of every layer of its
// content (groups flattened, nested smart objects recursed into). A group's children are not
// visited: the caller's walk reaches them.
void disposeLayerResources(const EditorLayer& layer);

// Told the name of every step just before it runs (the cache and its operation, e.g.
// "ImageLayerCache clear"), for checks of the order; an empty function stops it.
using DisposerStepListener = std::function<void(const std::string& step)>;
void setDisposerStepListener(DisposerStepListener listener);

}  // namespace kestrune
