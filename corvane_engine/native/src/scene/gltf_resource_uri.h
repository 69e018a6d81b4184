#pragma once
// Which resource URIs of a glTF file may be loaded. A model may come from
// anywhere, so its URIs may name only files beside it or below its folder:
// relative paths without "..", no absolute paths, no schemes other than data:.
#include <optional>
#include <string>
#include <string_view>

#include "rendering/visibility.h"

namespace corvane::gltf {

CORVANE_API bool isDataUri(std::string_view uri);

// The relative path a URI names after percent-decoding, with "/" separators;
// nothing when the URI could reach outside the model's folder (or is a data: URI,
// which names no file).
CORVANE_API std::optional<std::string> containedResourcePath(std::string_view uri);

}  // namespace corvane::gltf
