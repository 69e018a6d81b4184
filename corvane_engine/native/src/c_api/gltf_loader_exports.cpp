// GltfAssetLoader_*, GltfResourceLoader_*, FilamentAsset_* and GltfParser_*
// exports: glTF and GLB bytes into loader assets, their resources, and a
// loader-free extraction of one mesh's triangles.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <filament/Engine.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderableManager.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>
#include <tiny_gltf.h>
#include <utils/EntityManager.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "scene/gltf_check.h"
#include "scene/gltf_document.h"
#include "scene/gltf_loader_jobs.h"
#include "scene/gltf_resource_uri.h"
#include "scene/gltf_source.h"
#include "scene/ubershader_provider.h"

using namespace corvane;
using namespace corvane::c_api;


namespace {

// What the loader objects of this Filament do not keep themselves: the material
// provider of each asset loader (destroyed with it); for each resource loader the
// resource bytes handed to it (they also become part of the kept source of the
// asset they are loaded for) and its private staging folder.
//
// This loader reads external buffers only from files, relative to its glTF path,
// whatever data it was given. So each resource loader's glTF path lies in a folder
// of its own, made empty and private, and the given resources are written there
// just for the load: the loader can then read nothing but what it was given.
struct ResourceState {
  std::filesystem::path folder;  // empty when it could not be made
  // Lies inside folder, and stays empty when there is no folder.
  std::string gltfPath;
  // Keyed by the URI exactly as it was given to addResourceData. The entries stay after a load, so
  // one loader can serve several loads until it is destroyed.
  std::map<std::string, std::vector<uint8_t>> resources;
};

struct LoaderTables {
  // Guards both maps. It is held just for the map access and not while a loader is created,
  // loading or destroyed, and since it is not recursive, code holding it must not call stateOf.
  std::mutex lock;
  // An entry is erased before its loader is destroyed, so a later loader at the same address
  // cannot pick up the old provider.
  std::unordered_map<const TGltfAssetLoader*, TMaterialProvider*> providers;
  std::unordered_map<const TGltfResourceLoader*, ResourceState> resourceLoaders;
};
LoaderTables& tables() {
  // Made on first use and not deleted, so exports that still run while the process exits find
  // valid tables.
  static LoaderTables* instance = new LoaderTables;
  return *instance;
}

// Has the signature of a buffer descriptor's release callback. It pairs with the malloc in
// GltfResourceLoader_addResourceData.
void freeBlock(void* buffer, size_t, void*) { std::free(buffer); }

// Returns an empty path on failure instead of throwing; callers test for that with empty().
std::filesystem::path makeStagingFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
  // holds the real folder name afterwards.
  std::string pattern = (base / "corvane-gltf-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};  // made with mode 0700
  return pattern;
}

// Returns a copy, so the load works on a fixed set of resources without holding the lock. An
// unknown loader gives an empty state, whose empty folder makes every external URI fail in
// resourcesAreSupplied.
ResourceState stateOf(const TGltfResourceLoader* loader) {
  std::lock_guard g(tables().lock);
  auto it = tables().resourceLoaders.find(loader);
  return it == tables().resourceLoaders.end() ? ResourceState{} : it->second;
}

// A model must not reach files outside its folder, and this library is never told
// that folder: every external resource comes from addResourceData, and a URI that
// could name anything else fails the load before the loader sees it.
bool resourcesAreSupplied(TGltfResourceLoader* loader, TFilamentAsset* asset,
                          const ResourceState& state) {
  // The loop does not stop at the first bad URI, so one failed load logs a line for each resource
  // that is refused or missing.
  bool ok = true;
  const char* const* uris = asset->getResourceUris();
  for (size_t i = 0; uris && i < asset->getResourceUriCount(); ++i) {
    const char* uri = uris[i];
    // A data: URI carries its own bytes, so nothing has to be supplied for it.
    if (!uri || gltf::isDataUri(uri)) continue;
    if (!gltf::containedResourcePath(uri)) {
      rendering::logLine("Refused glTF resource \"%s\": only files in the model's folder can be loaded",
                         uri);
      // Both places must know the URI: the loader's own cache, and the kept bytes that
      // stageResources writes out and the document check reads.
      ok = false;
    } else if (!loader->hasResourceData(uri) || !state.resources.count(uri)) {
      rendering::logLine("No data was added for glTF resource \"%s\"", uri);
      ok = false;
    } else if (state.folder.empty()) {
      rendering::logLine("Error: no private folder to load glTF resource \"%s\" from", uri);
      ok = false;
    }
  }
  return ok;
}

// Writes the given resources into the loader's folder; false when one cannot be
// written (the load would then miss it).
bool stageResources(const ResourceState& state) {
  for (const auto& [uri, bytes] : state.resources) {
    // A key with no contained path can only be a data: URI, since addResourceData refuses other
    // such keys. It needs no file. For a key such as tex/a.png the file goes to tex/a.png below
    // the folder, with tex created first.
    const auto relative = gltf::containedResourcePath(uri);
    if (!relative) continue;
    const std::filesystem::path path = state.folder / *relative;
    std::error_code error;
    // The error is not tested here: if the parent folder is missing, the file cannot be opened and
    // the stream test below reports it.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) {
      rendering::logLine("Error: could not stage glTF resource \"%s\"", uri.c_str());
      return false;
    }
  }
  return true;
}

// Empties the folder but keeps it, because the loader's glTF path points into it and the next load
// stages its files there again.
void clearStagingFolder(const ResourceState& state) {
  // Without this test an empty path would reach the directory iterator.
  if (state.folder.empty()) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(state.folder, error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
}

// The resource bytes go to the asset's kept source, which is parsed now, while
// they are all at hand.
void keepResourcesFor(const ResourceState& state, TFilamentAsset* asset) {
  auto source = gltf::sourceFor(asset);
  // The bytes are copied and not moved: stageResources still needs them in state after this.
  for (const auto& [uri, bytes] : state.resources) source->resources[uri] = bytes;
  // The raw bytes are released only once a parsed document exists; after a failed parse they stay
  // with the source.
  if (source->parse()) source->releaseBytes();
}

// Whether a document may reach the loader: it parses and every part of it fits
// the bytes it has. One log line names the first fault of a refused document.
bool documentIsSound(const tinygltf::Model* document, const std::string& parseError,
                     const gltf::ImageCheck& images = {}) {
  // A null document stands for a failed parse, and parseError then supplies the reason. Otherwise
  // parseError is ignored and the document itself is examined.
  if (!document) {
    std::string reason = parseError.empty() ? "it cannot be parsed" : parseError;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    // Keeps a reason of several lines on one log line. A reason "a\nb \n" is trimmed to "a\nb" by
    // the loop above and becomes "a b" here.
    for (char& c : reason) {
      if (c == '\n') c = ' ';
    }
    rendering::logLine("Refused glTF document: %s", reason.c_str());
    return false;
  }
  // An empty string means that no fault was found.
  const std::string fault = gltf::firstDocumentFault(*document, images);
  if (fault.empty()) return true;
  rendering::logLine("Refused glTF document: %s", fault.c_str());
  return false;
}

// A parse error that only says an external buffer is not at hand yet: such a
// document is checked when its resources are loaded.
bool missesResourcesOnly(const std::string& error) {
  // The decision rests on the wording of the parser's messages. If that wording changed, a
  // document with external buffers would be refused at once instead of being checked when its
  // resources are loaded.
  return error.find("No resource data for") != std::string::npos ||
         error.find("File not found") != std::string::npos;
}

// Shared by the blocking and the asynchronous load, which differ only in the call passed as load.
// The order matters: URIs are checked first, then the document is parsed with its resources and
// checked, then files are staged, and only then does the loader run. A refusal in the checks
// returns before anything is written to disk.
template <class Load>
bool loadWithResources(TGltfResourceLoader* loader, TFilamentAsset* asset, Load load) {
  // Resources added after this copy is taken do not take part in this load.
  const ResourceState state = stateOf(loader);
  if (!resourcesAreSupplied(loader, asset, state)) return false;
  keepResourcesFor(state, asset);
  {
    auto source = gltf::sourceFor(asset);
    // Parses only if no document is there yet and no earlier parse is marked as failed, so a known
    // bad source is not parsed again.
    if (!source->document && !source->parseFailed) source->parse();
    // Embedded images are checked once per asset: the flag is false here if GltfAssetLoader_load
    // could already check them. The supplied resources are passed on every load, since they can
    // differ from one load to the next.
    const gltf::ImageCheck images{!source->embeddedImagesChecked, &state.resources};
    if (!documentIsSound(source->document.get(), "it cannot be parsed with its resources", images)) {
      return false;
    }
    // Set only after the check has passed, so a refused document has its embedded images checked
    // again on the next attempt.
    source->embeddedImagesChecked = true;
    // The kept document needs no image bytes once they are checked.
    for (tinygltf::Image& image : source->document->images) std::vector<unsigned char>().swap(image.image);
  }
  const bool staged = stageResources(state);
  // Read before the load and compared after it. A failure in a loader job raises this count, and
  // so is noticed even when load() itself returns true.
  const uint64_t jobFailures = gltf::loaderJobFailures();
  // If staging failed the loader is not called at all, so it does not meet a half-written set of
  // files.
  bool ok = staged && load();
  if (gltf::loaderJobFailures() != jobFailures) {
    std::string what = gltf::lastLoaderJobFailure();
    // The failure text may span lines; it is flattened to keep the log entry on one line.
    for (char& c : what) {
      if (c == '\n') c = ' ';
    }
    rendering::logLine("Refused glTF document: the loader failed computing tangents: %s", what.c_str());
    ok = false;
  }
  // Reached after a failed staging or load too, so files written before the failure do not linger
  // for the next load.
  clearStagingFolder(state);
  return ok;
}

}  // namespace

// The new loader takes over the provider, whether passed in or made here: GltfAssetLoader_destroy
// deletes it. A provider must therefore not be given to two loaders or deleted by the caller.
CORVANE_EXPORT TGltfAssetLoader* GltfAssetLoader_create(TEngine* engine, TMaterialProvider* provider,
                                                        TNameComponentManager* names) {
  return guarded<TGltfAssetLoader*>(nullptr, [&]() -> TGltfAssetLoader* {
    if (!provider) {
      rendering::logLine("No material provider specified, using default ubershader provider");
      provider = gltf::createUbershaderProvider(engine);
    }
    gltfio::AssetConfiguration config{};
    config.engine = engine;
    config.materials = provider;
    config.names = names;
    config.entities = &utils::EntityManager::get();
    config.defaultNodeName = nullptr;
    TGltfAssetLoader* loader = TGltfAssetLoader::create(config);
    // The provider is recorded only for a loader that exists; a null result leaves no table entry.
    if (!loader) return nullptr;
    std::lock_guard g(tables().lock);
    // The configuration is not kept, so this entry is how the destroy and getMaterialProvider
    // exports find the provider again.
    tables().providers[loader] = provider;
    return loader;
  });
}

// Undoes GltfAssetLoader_create in a fixed order: the table entry goes first, then the provider's
// materials, then the loader, and the provider itself last, because the loader was configured to
// use it. A null loader does nothing.
CORVANE_EXPORT void GltfAssetLoader_destroy(TGltfAssetLoader* loader) {
  guardedVoid([&] {
    if (!loader) return;
    TMaterialProvider* provider = nullptr;
    {
      std::lock_guard g(tables().lock);
      auto it = tables().providers.find(loader);
      if (it != tables().providers.end()) {
        provider = it->second;
        tables().providers.erase(it);
      }
    }
    // Deleting a gltfio material provider does not destroy its materials, so this call has to come
    // before the delete.
    if (provider) provider->destroyMaterials();
    TGltfAssetLoader::destroy(&loader);
    delete provider;
  });
}

// The returned provider still belongs to the loader and dies with it. Null means that the loader
// has no entry in the table.
CORVANE_EXPORT TMaterialProvider* GltfAssetLoader_getMaterialProvider(TGltfAssetLoader* loader) {
  return guarded<TMaterialProvider*>(nullptr, [&]() -> TMaterialProvider* {
    TMaterialProvider* provider = nullptr;
    {
      std::lock_guard g(tables().lock);
      auto it = tables().providers.find(loader);
      if (it != tables().providers.end()) provider = it->second;
    }
    // Ties the provider to its loader's owner before it is handed out, so calls made on the
    // provider can be matched to that owner.
    if (provider) rendering::registerOwnerFromOwner(provider, loader);
    return provider;
  });
}

// Checks the bytes in stages before the loader sees them: size, leading bytes, then the parsed
// document. A document whose only trouble is absent external buffers passes with a check of its
// scenes, and loadWithResources checks the rest. On success the asset also gets a kept copy of its
// source. Each refusal is logged and gives null.
CORVANE_EXPORT TFilamentAsset* GltfAssetLoader_load(TEngine* /*engine*/, TGltfAssetLoader* loader,
                                                    const uint8_t* data, size_t length,
                                                    uint32_t numInstances) {
  return guarded<TFilamentAsset*>(nullptr, [&]() -> TFilamentAsset* {
    // The loader counts bytes in 32 bits; a longer buffer would be read cut short.
    if (!data || length == 0 || length > std::numeric_limits<uint32_t>::max()) {
      rendering::logLine("Unknown error loading GLB asset.");
      return nullptr;
    }
    bool embeddedImagesChecked = false;
    std::string error;
    {
      // Bytes that are neither a GLB nor glTF text fail as they always have.
      const bool looksLikeGltf =
          (length >= 4 && std::memcmp(data, "glTF", 4) == 0) || data[0] == '{' || data[0] == ' ' ||
          data[0] == '\n' || data[0] == '\r' || data[0] == '\t' || data[0] == 0xEF;
      // Looks only at the leading bytes: the GLB magic, or an opening brace, white space or the
      // first byte of a UTF-8 byte order mark for glTF text. Reading data[0] is valid because
      // length 0 was refused above.
      if (!looksLikeGltf) {
        rendering::logLine("Unknown error loading GLB asset.");
        return nullptr;
      }
      // Parsed with no resources, so a document that refers to external buffers fails here with
      // the error tested next.
      auto document = gltf::parseDocument(data, length, {}, &error);
      if (!document && missesResourcesOnly(error)) {
        // Checked whole once its resources are loaded; the loader reads its scenes now.
        if (const std::string fault = gltf::firstSceneFault(data, length); !fault.empty()) {
          rendering::logLine("Refused glTF document: %s", fault.c_str());
          return nullptr;
        }
      } else if (!documentIsSound(document.get(), error)) {
        return nullptr;
      }
      // Stays false when the document could not be parsed yet; loadWithResources then does the
      // image check.
      embeddedImagesChecked = document != nullptr;
    }
    // Always an instanced asset, so that instances can be added later.
    const size_t count = numInstances < 2 ? 1 : numInstances;
    // The loader writes one instance pointer per slot. A request for 0 or 1 gives one slot, a
    // request for 3 gives three. The vector is dropped on return, as the asset itself owns its
    // instances.
    std::vector<gltfio::FilamentInstance*> slots(count, nullptr);
    TFilamentAsset* asset =
        loader->createInstancedAsset(data, uint32_t(length), slots.data(), slots.size());
    if (!asset) {
      rendering::logLine("Unknown error loading GLB asset.");
      return nullptr;
    }
    // The kept source is a copy, so it does not depend on the caller's buffer after this call.
    gltf::keepSource(asset, std::vector<uint8_t>(data, data + length));
    gltf::sourceFor(asset)->embeddedImagesChecked = embeddedImagesChecked;
    return asset;
  });
}

CORVANE_EXPORT TMaterialInstance* GltfAssetLoader_getMaterialInstance(TRenderableManager* renderables,
                                                                      TFilamentAsset* asset) {
  // Only reads: the material of primitive 0 of the asset's first entity.
  return guarded<TMaterialInstance*>(nullptr, [&]() -> TMaterialInstance* {
    // Without this test, element 0 of an empty entity array would be read.
    if (asset->getEntityCount() == 0) return nullptr;
    auto ri = renderables->getInstance(asset->getEntities()[0]);
    // An entity without a renderable component gives an invalid instance, which must not be used
    // to ask for a material.
    if (!ri) {
      rendering::logLine("INVALID RENDERABLE");
      return nullptr;
    }
    return renderables->getMaterialInstanceAt(ri, 0);
  });
}

// Builds the staging folder before the loader, because the loader's glTF path must lie in it.
// Without a folder the loader is still made, and can load assets whose data is embedded.
CORVANE_EXPORT TGltfResourceLoader* GltfResourceLoader_create(TEngine* engine) {
  return guarded<TGltfResourceLoader*>(nullptr, [&] {
    ResourceState state;
    state.folder = makeStagingFolder();
    if (state.folder.empty()) {
      rendering::logLine("WARNING - no private folder for glTF resources; external files cannot be loaded");
    } else {
      // The name serves to anchor the folder: relative URIs are resolved against the directory
      // part of this path.
      state.gltfPath = (state.folder / "model.gltf").string();
    }
    gltfio::ResourceConfiguration config{};
    config.engine = engine;
    // Never null: the loader would read relative to the working directory.
    config.gltfPath = state.gltfPath.c_str();
    // Skinning weights and bounding boxes are taken as the file gives them, so wrong bounds in a
    // file affect culling.
    config.normalizeSkinningWeights = false;
    config.recomputeBoundingBoxes = false;
    auto* loader = new TGltfResourceLoader(config);
    std::lock_guard g(tables().lock);
    // config.gltfPath points into state, so state may be moved away only after the loader has been
    // constructed.
    tables().resourceLoaders[loader] = std::move(state);
    return loader;
  });
}

// The entry is removed first, then the loader, and its folder last, once no loader can read from
// it. A null loader does nothing.
CORVANE_EXPORT void GltfResourceLoader_destroy(TEngine* /*engine*/, TGltfResourceLoader* loader) {
  guardedVoid([&] {
    if (!loader) return;
    std::filesystem::path folder;
    {
      std::lock_guard g(tables().lock);
      auto it = tables().resourceLoaders.find(loader);
      if (it != tables().resourceLoaders.end()) {
        // Copied out before the erase, which destroys the state that holds it.
        folder = it->second.folder;
        tables().resourceLoaders.erase(it);
      }
    }
    delete loader;
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  });
}

// Copies the bytes twice: one block goes to the loader, the other is kept for staging and for the
// asset's source. The caller may free its buffer after this returns. This must come before the
// load that needs the resource.
CORVANE_EXPORT void GltfResourceLoader_addResourceData(TGltfResourceLoader* loader, const char* uri,
                                                       const uint8_t* data, size_t length) {
  guardedVoid([&] {
    if (!uri) return;
    if (!gltf::isDataUri(uri) && !gltf::containedResourcePath(uri)) {
      rendering::logLine("Refused glTF resource \"%s\": only files in the model's folder can be loaded",
                         uri);
      return;
    }
    // An empty resource still gets one byte, so a null block always means that memory ran out.
    void* block = std::malloc(length ? length : 1);
    if (!block) return;
    if (length) std::memcpy(block, data, length);
    // The loader takes over the block and releases it through freeBlock; it must not be freed or
    // used here after this.
    loader->addResourceData(uri, TGltfResourceLoader::BufferDescriptor(block, length, &freeBlock));
    if (!loader->hasResourceData(uri)) return;  // the loader released the copy itself
    std::lock_guard g(tables().lock);
    // Adding a URI again replaces the bytes kept for it.
    tables().resourceLoaders[loader].resources[uri].assign(data, data + length);
  });
}

CORVANE_EXPORT bool GltfResourceLoader_loadResources(TGltfResourceLoader* loader,
                                                     TFilamentAsset* asset) {
  return guarded<bool>(false, [&] {
    // The inner lambda runs only after loadWithResources has checked and staged everything. False
    // covers refused resources, a refused document and a failed load alike.
    return loadWithResources(loader, asset, [&] { return loader->loadResources(asset); });
  });
}

CORVANE_EXPORT bool GltfResourceLoader_asyncBeginLoad(TGltfResourceLoader* loader,
                                                      TFilamentAsset* asset) {
  // Buffers are read when the load begins; textures are decoded later from the
  // loader's own copies.
  return guarded<bool>(false, [&] {
    return loadWithResources(loader, asset, [&] { return loader->asyncBeginLoad(asset); });
  });
}

// Meant to be called repeatedly after a successful asyncBeginLoad, as it moves the pending texture
// work forward.
CORVANE_EXPORT void GltfResourceLoader_asyncUpdateLoad(TGltfResourceLoader* loader) {
  guardedVoid([&] { loader->asyncUpdateLoad(); });
}

CORVANE_EXPORT float GltfResourceLoader_asyncGetLoadProgress(TGltfResourceLoader* loader) {
  // 0 is also the fallback when the call fails, so it does not prove that a load is under way.
  return guarded<float>(0.0f, [&] { return loader->asyncGetLoadProgress(); });
}

CORVANE_EXPORT size_t FilamentAsset_getEntityCount(TFilamentAsset* asset) {
  return guarded<size_t>(0, [&] { return asset->getEntityCount(); });
}

// With a null out it only returns the count, so a caller can ask for the size first and then pass
// an array with room for that many ids.
CORVANE_EXPORT size_t FilamentAsset_getEntities(TFilamentAsset* asset, EntityId* out) {
  return guarded<size_t>(0, [&] {
    const size_t count = asset->getEntityCount();
    const utils::Entity* entities = asset->getEntities();
    // Entities leave as plain integer ids, the form that the C interface uses.
    for (size_t i = 0; out && i < count; ++i) out[i] = utils::Entity::smuggle(entities[i]);
    return count;
  });
}

CORVANE_EXPORT const void* FilamentAsset_getSourceAsset(TFilamentAsset* asset) {
  return guarded<const void*>(nullptr, [&] { return asset->getSourceAsset(); });
}

CORVANE_EXPORT EntityId FilamentAsset_getWireframe(TFilamentAsset* asset) {
  // The fallback 0 is the id of the null entity.
  return guarded<EntityId>(0, [&] { return utils::Entity::smuggle(asset->getWireframe()); });
}

// The array and its strings belong to the asset and must not be freed. Its length comes from
// FilamentAsset_getResourceUriCount.
CORVANE_EXPORT const char* const* FilamentAsset_getResourceUris(TFilamentAsset* asset) {
  return guarded<const char* const*>(nullptr, [&] { return asset->getResourceUris(); });
}

CORVANE_EXPORT uint32_t FilamentAsset_getResourceUriCount(TFilamentAsset* asset) {
  return guarded<uint32_t>(0, [&] { return uint32_t(asset->getResourceUriCount()); });
}

// ---- the loader-free mesh extraction ----

namespace {

// Takes cgltf's numbering and returns Filament's. Triangles are 4 in a glTF file, 5 in cgltf's
// numbering and 4 again in the result.
int32_t toRendererPrimitive(int mode) {
  rendering::logLine("Converting cgltf primitive type %d", mode);
  switch (mode) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 3;
    case 5: return 4;
    // Reached for a strip without indices; GltfParser_parseBuffer turns an indexed strip into a
    // list and reports it as mode 5.
    case 6: return 5;
    case 3:
      rendering::logLine("Warning: line_loop primitive type not supported, defaulting to triangles");
      return 4;
    case 7:
      rendering::logLine("Warning: triangle_fan primitive type not supported, defaulting to triangles");
      return 4;
    default:
      rendering::logLine("Warning: invalid primitive type, defaulting to triangles");
      return 4;
  }
}

}  // namespace

// Frees the two arrays but not the struct, which belongs to the caller. Clearing the pointers and
// counts makes a second call harmless. primitiveType is left as it was.
CORVANE_EXPORT void GltfParser_freeMeshData(TMeshData* mesh) {
  if (!mesh) return;
  std::free(mesh->vertices);
  std::free(mesh->indices);
  mesh->vertices = nullptr;
  mesh->indices = nullptr;
  mesh->vertexFloatCount = 0;
  mesh->indexCount = 0;
}

// Merges the primitives of one mesh into a single position array and a single index array. It
// returns 0 on success and -1 on failure, when out holds no arrays. The arrays of a successful
// call must be released with GltfParser_freeMeshData. Since out is overwritten at the start,
// arrays from an earlier call have to be freed before it is reused.
CORVANE_EXPORT int32_t GltfParser_parseBuffer(const uint8_t* data, size_t size, const char* meshName,
                                              TMeshData* out) {
  return guarded<int32_t>(-1, [&]() -> int32_t {
    if (!out) {
      rendering::logLine("outMeshData is null");
      return -1;
    }
    *out = TMeshData{nullptr, 0, nullptr, 0, 4};
    rendering::logLine("Parsing glTF data of size %lu", static_cast<unsigned long>(size));
    std::string error;
    // No resources: external files are never read; data: URIs and GLB chunks are.
    auto model = data && size ? gltf::parseDocument(data, size, {}, &error) : nullptr;
    if (!model) {
      rendering::logLine("Failed to parse glTF data: %d", -1);
      if (!error.empty()) rendering::logLine("%s", error.c_str());
      return -1;
    }
    rendering::logLine("Successfully parsed file, loading buffers");
    rendering::logLine("Buffers loaded successfully");
    if (model->meshes.empty()) {
      rendering::logLine("No meshes found in glTF data");
      return -1;
    }
    const tinygltf::Mesh* mesh = nullptr;
    // Takes the first usable mesh in file order.
    for (const tinygltf::Mesh& candidate : model->meshes) {
      // A mesh without a name is accepted for any requested name, and a null meshName accepts
      // every mesh. With meshes named "A" and "B", asking for "B" skips the first.
      if (meshName && !candidate.name.empty() && candidate.name != meshName) continue;
      // A mesh with nothing to draw does not end the search; a later one may still match.
      if (candidate.primitives.empty()) {
        rendering::logLine("Mesh has no primitives array");
        continue;
      }
      mesh = &candidate;
      break;
    }
    if (!mesh) return -1;

    rendering::logLine("Mesh has %zu primitives", mesh->primitives.size());
    std::vector<float> floats;
    std::vector<uint32_t> indices;
    // glTF's mode numbers are cgltf's minus one.
    int mode = 5;
    for (size_t i = 0; i < mesh->primitives.size(); ++i) {
      const tinygltf::Primitive& primitive = mesh->primitives[i];
      // A triangle list, 4 in the file, becomes 5 here.
      mode = primitive.mode + 1;
      rendering::logLine("primitive type at primitive index %zu is %d", i, mode);
      // Taken before this primitive's points are appended, as the index of its first point. If the
      // first primitive has 24 points, floats holds 72 values and the second primitive's base is
      // 24.
      const auto base = uint32_t(floats.size() / 3);
      auto position = primitive.attributes.find("POSITION");
      std::vector<filament::math::float3> points;
      if (position != primitive.attributes.end() &&
          gltf::readFloat3(*model, position->second, points)) {
        for (const auto& p : points) floats.insert(floats.end(), {p.x, p.y, p.z});
      }
      // A primitive without indices contributes just its points.
      if (primitive.indices < 0) continue;
      std::vector<uint32_t> source;
      gltf::readIndices(*model, primitive.indices, source);
      if (mode == 6) {
        rendering::logLine("Expanding triangle strip (%zu indices) to triangle list", source.size());
        // Strips cannot be joined in one index array without linking their ends, so each is
        // written out as separate triangles. A strip of 4 indices describes two triangles, which
        // take 6 indices in a list.
        gltf::appendStripAsTriangles(source, base, indices);
        // The indices now form a list, so the reported type has to say so.
        mode = 5;
      } else if (mode == 7) {
        rendering::logLine("Expanding triangle fan (%zu indices) to triangle list", source.size());
        // Filament has no fan type, so a fan has to become a list before it can be drawn.
        gltf::appendFanAsTriangles(source, base, indices);
        mode = 5;
      } else {
        // Indices in the file count from the primitive's own first point. With a base of 24, index
        // 3 becomes 27 in the merged array.
        for (uint32_t index : source) indices.push_back(index + base);
      }
    }
    if (floats.empty()) {
      rendering::logLine("No vertex data found in glTF");
      return -1;
    }
    // The counts in TMeshData have 32 bits, so larger arrays are refused before anything is
    // allocated.
    if (floats.size() > std::numeric_limits<uint32_t>::max() ||
        indices.size() > std::numeric_limits<uint32_t>::max()) {
      rendering::logLine("No vertex data found in glTF");
      return -1;
    }
    // Allocated with malloc because GltfParser_freeMeshData releases it with free; new[] would not
    // match.
    out->vertices = static_cast<float*>(std::malloc(floats.size() * sizeof(float)));
    if (!out->vertices) return -1;
    std::memcpy(out->vertices, floats.data(), floats.size() * sizeof(float));
    // Counts floats, not points: 24 points give 72.
    out->vertexFloatCount = uint32_t(floats.size());
    // With no indices at all, indices stays null and indexCount 0, as set at the start.
    if (!indices.empty()) {
      out->indices = static_cast<uint32_t*>(std::malloc(indices.size() * sizeof(uint32_t)));
      if (!out->indices) {
        // Releases the vertices already allocated, so a failed call leaves nothing for the caller
        // to free.
        GltfParser_freeMeshData(out);
        return -1;
      }
      std::memcpy(out->indices, indices.data(), indices.size() * sizeof(uint32_t));
      out->indexCount = uint32_t(indices.size());
    }
    // mode holds what the last primitive left in it. An indexed fan goes from 7 to 5 in the loop
    // and comes out as 4.
    out->primitiveType = toRendererPrimitive(mode);
    rendering::logLine("Final converted primitive type: %d", out->primitiveType);
    return 0;
  });
}

// ---- twins ----

CORVANE_EXPORT void GltfAssetLoader_createRenderThread(TEngine* engine, TMaterialProvider* provider,
                                                       TNameComponentManager* names,
                                                       void (*callback)(TGltfAssetLoader*)) {
  guardedVoid([&] {
    // Queued by the engine, as there is no loader yet to queue by. The lambda captures by value
    // because this function can return before it runs.
    queueResultTwin<TGltfAssetLoader*>(engine, callback, true, [=] {
      return GltfAssetLoader_create(engine, provider, names);
    });
  });
}

CORVANE_EXPORT void GltfAssetLoader_destroyRenderThread(TGltfAssetLoader* loader, uint32_t requestId,
                                                        IdCallback callback) {
  guardedVoid([&] {
    // The loader must not be used or destroyed elsewhere once this is queued.
    queueIdTwin(loader, requestId, callback, [=] { GltfAssetLoader_destroy(loader); });
  });
}

CORVANE_EXPORT void GltfAssetLoader_loadRenderThread(TEngine* engine, TGltfAssetLoader* loader,
                                                     const uint8_t* data, size_t length,
                                                     uint32_t numInstances,
                                                     void (*callback)(TFilamentAsset*)) {
  guardedVoid([&] {
    // Only the data pointer is captured, not the bytes, so the caller must keep the buffer alive
    // and unchanged until the callback comes.
    queueResultTwin<TFilamentAsset*>(loader, callback, true, [=] {
      return GltfAssetLoader_load(engine, loader, data, length, numInstances);
    });
  });
}

CORVANE_EXPORT void GltfResourceLoader_createRenderThread(TEngine* engine,
                                                          void (*callback)(TGltfResourceLoader*)) {
  guardedVoid([&] {
    // Queued by the engine for the same reason as the asset loader: the object does not exist yet.
    queueResultTwin<TGltfResourceLoader*>(engine, callback, true,
                                          [=] { return GltfResourceLoader_create(engine); });
  });
}

CORVANE_EXPORT void GltfResourceLoader_destroyRenderThread(TEngine* engine,
                                                           TGltfResourceLoader* loader,
                                                           uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // Queued by the loader and not by the engine, although both are passed on.
    queueIdTwin(loader, requestId, callback,
                [=] { GltfResourceLoader_destroy(engine, loader); });
  });
}

CORVANE_EXPORT void GltfResourceLoader_addResourceDataRenderThread(TGltfResourceLoader* loader,
                                                                   const char* uri,
                                                                   const uint8_t* data,
                                                                   size_t length,
                                                                   uint32_t requestId,
                                                                   IdCallback callback) {
  guardedVoid([&] {
    // The URI text is copied, so the caller's string may go once this returns. The data bytes are
    // not copied and must stay valid until the callback.
    std::string name = uri ? uri : "";
    // Keeps a null URI apart from an empty one. The string is empty in both cases, but only null
    // makes addResourceData return at once.
    const bool hasUri = uri != nullptr;
    queueIdTwin(loader, requestId, callback, [=] {
      GltfResourceLoader_addResourceData(loader, hasUri ? name.c_str() : nullptr, data, length);
    });
  });
}

CORVANE_EXPORT void GltfResourceLoader_loadResourcesRenderThread(TGltfResourceLoader* loader,
                                                                 TFilamentAsset* asset,
                                                                 void (*callback)(bool)) {
  guardedVoid([&] {
    // The asset must stay alive until the callback, which receives the same result as the direct
    // call.
    queueResultTwin<bool>(loader, callback, false,
                          [=] { return GltfResourceLoader_loadResources(loader, asset); });
  });
}

CORVANE_EXPORT void GltfResourceLoader_asyncBeginLoadRenderThread(TGltfResourceLoader* loader,
                                                                  TFilamentAsset* asset,
                                                                  void (*callback)(bool)) {
  guardedVoid([&] {
    // The callback reports that the load has begun or was refused, not that textures are ready;
    // progress is asked for separately.
    queueResultTwin<bool>(loader, callback, false,
                          [=] { return GltfResourceLoader_asyncBeginLoad(loader, asset); });
  });
}

CORVANE_EXPORT void GltfResourceLoader_asyncUpdateLoadRenderThread(TGltfResourceLoader* loader) {
  guardedVoid([&] {
    // Has no callback, so the caller is not told when the update has run. The job gets its own
    // guard because the outer one covers just the queueing.
    queueOn(rendering::threadForObject(loader), [=] {
      runGuarded([=] { GltfResourceLoader_asyncUpdateLoad(loader); });
    });
  });
}

CORVANE_EXPORT void GltfResourceLoader_asyncGetLoadProgressRenderThread(TGltfResourceLoader* loader,
                                                                        void (*callback)(float)) {
  guardedVoid([&] {
    // The value is read when the queued job runs, so it includes the work queued ahead of it on
    // that thread.
    queueResultTwin<float>(loader, callback, false,
                           [=] { return GltfResourceLoader_asyncGetLoadProgress(loader); });
  });
}

CORVANE_EXPORT void FilamentAsset_getWireframeRenderThread(TFilamentAsset* asset,
                                                           void (*callback)(EntityId)) {
  guardedVoid([&] {
    // Queued by the asset, since this call has no loader or engine to go by.
    queueResultTwin<EntityId>(asset, callback, false,
                              [=] { return FilamentAsset_getWireframe(asset); });
  });
}
