#include "scene/gltf_source.h"

#include <fstream>  // the parser's writer needs it
#include <mutex>
#include <unordered_map>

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
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
  return true;  // pixels are the loader's business; only the document is wanted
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
  Files files;
  for (const auto& [uri, bytes] : resources) {
    if (auto path = containedResourcePath(uri)) files.byPath[*path] = &bytes;
  }
  tinygltf::TinyGLTF parser;
  parser.SetFsCallbacks({&fileExists, &expandPath, &readFile, &writeFile, &files});
  parser.SetImageLoader(&skipImage, nullptr);
  auto model = std::make_unique<tinygltf::Model>();
  std::string err, warn;
  const bool binary = size >= 4 && data[0] == 'g' && data[1] == 'l' && data[2] == 'T' &&
                      data[3] == 'F';
  const bool ok =
      binary ? parser.LoadBinaryFromMemory(model.get(), &err, &warn, data, unsigned(size), "")
             : parser.LoadASCIIFromString(model.get(), &err, &warn,
                                          reinterpret_cast<const char*>(data), unsigned(size), "");
  if (!ok) {
    if (error) *error = err.empty() ? "not a glTF document" : err;
    return nullptr;
  }
  return model;
}

}  // namespace gltf
}  // namespace corvane
