#pragma once
// The check a glTF document passes before the loader sees it: every accessor,
// buffer view and buffer it names must lie within the bytes it actually has, with
// types its use allows, and index values must name existing vertices. The loader
// trusts all of this, so a crafted file that breaks it would end the process.
#include <string>

#include "rendering/visibility.h"

namespace tinygltf {
class Model;
}

namespace corvane::gltf {

// Empty when the document is sound; otherwise what is wrong with the first
// offending buffer, view or accessor, e.g. "accessor 3: count 2147483647 does
// not fit buffer view 3".
CORVANE_API std::string firstDocumentFault(const tinygltf::Model& model);

}  // namespace corvane::gltf
