#pragma once
// The check a glTF document passes before the loader sees it: every accessor,
// buffer view and buffer it names must lie within the bytes it actually has, with
// types its use allows, and index values must name existing vertices. The loader
// trusts all of this, so a crafted file that breaks it would end the process.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rendering/visibility.h"

namespace tinygltf {
class Model;
}

namespace corvane::gltf {

// Which images the check decodes (through the bounded decoders of the toolkit, whose
// limits on size and memory the loader's own decoder lacks).
struct ImageCheck {
  bool embedded = true;  // images in buffer views and data: URIs
  // Image files by URI as written in the document, when they are at hand; external
  // images are not checked without them.
  const std::map<std::string, std::vector<uint8_t>>* external = nullptr;
};

// Empty when the JSON text of a glTF document (or the JSON chunk of a GLB) reads the same
// to every parser: no value nests deeper than kMaxDocumentDepth, and every "byteOffset",
// "byteLength", "byteStride" and "count" outside "extras" is a non-negative integer written
// as one, at most 2^32 - 1. Parsers differ on anything else (one drops a negative offset
// and sees 0, another reads it as 2^64 - 8), so the document check below would pass what
// the loader reads otherwise. Otherwise names the first offending value, e.g.
// "bufferViews[0].byteOffset is -8, not a non-negative integer".
inline constexpr int kMaxDocumentDepth = 256;
CORVANE_API std::string firstRawValueFault(const uint8_t* data, size_t size);

// What a document without a scene is refused with: the model loader makes an asset's
// instances from its scenes, before any resource is loaded.
inline constexpr const char* kNoSceneFault = "the document has no scene";
// For a document whose resources are not at hand yet (so it cannot be parsed whole): empty
// when its JSON names at least one scene, else kNoSceneFault. Text that is not JSON is left
// to the parsers.
CORVANE_API std::string firstSceneFault(const uint8_t* data, size_t size);

// Empty when the document is sound; otherwise what is wrong with the first
// offending buffer, view, accessor or image, e.g. "accessor 3: count 2147483647
// does not fit buffer view 3" or "image 0 (\"tex.png\"): PNG data ends early".
CORVANE_API std::string firstDocumentFault(const tinygltf::Model& model, const ImageCheck& images = {});

}  // namespace corvane::gltf
