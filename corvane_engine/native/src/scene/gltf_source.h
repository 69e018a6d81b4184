#pragma once
// The bytes a glTF asset was loaded from, the external buffers handed to its
// resource loader, and the document parsed from both. The loader of this Filament
// keeps its own parsed copy private, so what needs the document (skins, morph
// target names, the vertex-buffer rebuild) reads this one.
//
// The document is parsed without reading any file: external buffers come only from
// the resource data given to the resource loader, and images are not decoded.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace tinygltf {
class Model;
}

namespace corvane {

struct CORVANE_API GltfSource {
  GltfSource();
  ~GltfSource();
  GltfSource(const GltfSource&) = delete;
  GltfSource& operator=(const GltfSource&) = delete;

  std::vector<uint8_t> bytes;                              // the .gltf or .glb file
  std::map<std::string, std::vector<uint8_t>> resources;   // external buffers by URI
  std::unique_ptr<tinygltf::Model> document;               // null until parsed, or on failure
  bool parseFailed = false;
  // Whether the images inside the file (buffer views, data: URIs) passed the document
  // check when the asset was loaded; external images are checked with their resources.
  bool embeddedImagesChecked = false;

  // Parses `bytes` (with `resources`) into `document` once; false when that fails.
  bool parse();
  // Drops the raw bytes and resources; the parsed document stays.
  void releaseBytes();
};

namespace gltf {

// The source kept for an asset the loader just made; registered by the loading
// exports and taken over by the scene asset that wraps the asset.
CORVANE_API void keepSource(const TFilamentAsset* asset, std::vector<uint8_t> bytes);
CORVANE_API void keepResource(const TFilamentAsset* asset, const std::string& uri,
                              std::vector<uint8_t> bytes);
// The source of an asset (made empty when nothing was kept); the registry entry
// stays until forgetSource.
CORVANE_API std::shared_ptr<GltfSource> sourceFor(const TFilamentAsset* asset);
CORVANE_API void forgetSource(const TFilamentAsset* asset);

// Parses glTF JSON or GLB bytes into a document, reading external buffers only
// from `resources` (keyed by URI as written in the file) and data: URIs. Images are
// left undecoded; the bytes of data: URI images are kept in Image::image (as_is set). Null with `error` set when the bytes are not a valid document.
CORVANE_API std::unique_ptr<tinygltf::Model> parseDocument(
    const uint8_t* data, size_t size, const std::map<std::string, std::vector<uint8_t>>& resources,
    std::string* error);

}  // namespace gltf
}  // namespace corvane
