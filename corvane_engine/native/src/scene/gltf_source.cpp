#include "scene/gltf_source.h"

#include <fstream>  // the parser's writer needs it
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "scene/gltf_check.h"
#include "scene/gltf_resource_uri.h"

// The document parser is header-only; this is its one implementation. It reads no
// files (the callbacks below answer from memory) and decodes no images.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

namespace corvane {

GltfSource::GltfSource() = default;
GltfSource::~GltfSource() = default;

bool GltfSource::parse() {
  if (document) return true;
  if (parseFailed || bytes.empty()) return false;
  std::string error;
  document = gltf::parseDocument(bytes.data(), bytes.size(), resources, &error);
  if (!document) {
    parseFailed = true;
    return false;
  }
  return true;
}

void GltfSource::releaseBytes() {
  std::vector<uint8_t>().swap(bytes);
  resources.clear();
}

namespace gltf {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<const TFilamentAsset*, std::shared_ptr<GltfSource>> sources;
};
Registry& registry() {
  static Registry* instance = new Registry;  // reached by tasks draining at unload
  return *instance;
}

// Resources by the path the parser asks for (the URI decoded).
struct Files {
  std::map<std::string, const std::vector<uint8_t>*> byPath;
};

bool fileExists(const std::string& path, void* user) {
  return static_cast<Files*>(user)->byPath.count(path) > 0;
}
std::string expandPath(const std::string& path, void*) { return path; }
bool readFile(std::vector<unsigned char>* out, std::string* error, const std::string& path,
              void* user) {
  auto& files = static_cast<Files*>(user)->byPath;
  auto it = files.find(path);
  if (it == files.end()) {
    if (error) *error += "No resource data for \"" + path + "\"\n";
    return false;
  }
  out->assign(it->second->begin(), it->second->end());
  return true;
}
bool writeFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
  if (error) *error += "writing is not supported\n";
  return false;
}
// Pixels are the loader's business; only the document is wanted. The bytes of a data:
// URI image are kept undecoded (as they are), since nothing else holds them once the
// document is parsed and the document check decodes every image.
bool skipImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
               const unsigned char* bytes, int size, void*) {
  if (image->bufferView < 0 && image->uri.empty() && bytes && size > 0) {
    image->image.assign(bytes, bytes + size);
    image->as_is = true;
  }
  return true;
}

uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// Draco-compressed primitives name index and attribute accessors that have no
// buffer view (their data is in the compressed stream), which the parser refuses
// for indices. The document is wanted for nodes, skins and names, so such
// primitives lose their "indices" for parsing; their geometry stays the loader's.
bool withoutDracoIndices(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  const bool binary = size >= 20 && readLe32(data) == 0x46546C67;
  const uint8_t* jsonStart = data;
  size_t jsonSize = size;
  if (binary) {
    jsonSize = readLe32(data + 12);
    if (readLe32(data + 16) != 0x4E4F534A || jsonSize > size - 20) return false;
    jsonStart = data + 20;
  }
  nlohmann::json document = nlohmann::json::parse(jsonStart, jsonStart + jsonSize, nullptr, false);
  if (!document.is_object() || !document.contains("meshes") || !document["meshes"].is_array()) {
    return false;
  }
  bool changed = false;
  for (auto& mesh : document["meshes"]) {
    if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
    for (auto& primitive : mesh["primitives"]) {
      if (primitive.is_object() && primitive.contains("extensions") &&
          primitive["extensions"].is_object() &&
          primitive["extensions"].contains("KHR_draco_mesh_compression") &&
          primitive.contains("indices")) {
        primitive.erase("indices");
        changed = true;
      }
    }
  }
  if (!changed) return false;
  std::string text = document.dump();
  out.clear();
  if (!binary) {
    out.assign(text.begin(), text.end());
    return true;
  }
  while (text.size() % 4) text.push_back(' ');
  const size_t rest = size - 20 - jsonSize;  // the chunks after the JSON chunk
  putLe32(out, 0x46546C67);
  putLe32(out, readLe32(data + 4));
  putLe32(out, uint32_t(20 + text.size() + rest));
  putLe32(out, uint32_t(text.size()));
  putLe32(out, 0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data + 20 + jsonSize, data + size);
  return true;
}

bool parseWith(tinygltf::TinyGLTF& parser, tinygltf::Model& model, std::string& err,
               const uint8_t* data, size_t size) {
  std::string warn;
  const bool binary = size >= 4 && data[0] == 'g' && data[1] == 'l' && data[2] == 'T' &&
                      data[3] == 'F';
  return binary ? parser.LoadBinaryFromMemory(&model, &err, &warn, data, unsigned(size), "")
                : parser.LoadASCIIFromString(&model, &err, &warn,
                                             reinterpret_cast<const char*>(data), unsigned(size),
                                             "");
}

}  // namespace

void keepSource(const TFilamentAsset* asset, std::vector<uint8_t> bytes) {
  auto source = std::make_shared<GltfSource>();
  source->bytes = std::move(bytes);
  std::lock_guard g(registry().lock);
  registry().sources[asset] = std::move(source);
}

void keepResource(const TFilamentAsset* asset, const std::string& uri, std::vector<uint8_t> bytes) {
  std::lock_guard g(registry().lock);
  auto& source = registry().sources[asset];
  if (!source) source = std::make_shared<GltfSource>();
  source->resources[uri] = std::move(bytes);
}

std::shared_ptr<GltfSource> sourceFor(const TFilamentAsset* asset) {
  std::lock_guard g(registry().lock);
  auto& source = registry().sources[asset];
  if (!source) source = std::make_shared<GltfSource>();
  return source;
}

void forgetSource(const TFilamentAsset* asset) {
  std::lock_guard g(registry().lock);
  registry().sources.erase(asset);
}

std::unique_ptr<tinygltf::Model> parseDocument(
    const uint8_t* data, size_t size, const std::map<std::string, std::vector<uint8_t>>& resources,
    std::string* error) {
  // What this parser repairs (a negative offset read as 0) another reads differently, so
  // the values are judged as written before anything reads them.
  if (std::string fault = firstRawValueFault(data, size); !fault.empty()) {
    if (error) *error = std::move(fault);
    return nullptr;
  }
  Files files;
  for (const auto& [uri, bytes] : resources) {
    if (auto path = containedResourcePath(uri)) files.byPath[*path] = &bytes;
  }
  tinygltf::TinyGLTF parser;
  parser.SetFsCallbacks({&fileExists, &expandPath, &readFile, &writeFile, &files});
  parser.SetImageLoader(&skipImage, nullptr);
  auto model = std::make_unique<tinygltf::Model>();
  std::string err;
  bool ok = parseWith(parser, *model, err, data, size);
  std::vector<uint8_t> relaxed;
  if (!ok && withoutDracoIndices(data, size, relaxed)) {
    model = std::make_unique<tinygltf::Model>();
    std::string second;
    ok = parseWith(parser, *model, second, relaxed.data(), relaxed.size());
    if (!ok) err = second;
  }
  if (!ok) {
    if (error) *error = err.empty() ? "not a glTF document" : err;
    return nullptr;
  }
  return model;
}

}  // namespace gltf
}  // namespace corvane
