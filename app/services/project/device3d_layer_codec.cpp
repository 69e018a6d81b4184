/*
 * Converts a 3D device layer into a JSON record with the asset entries it names, and builds the
 * layer back from such a record. One writer serves both codecs, so a layer read from an older
 * "device" record is saved in the "device3d" form. The writer names the model entry by its content
 * through a digest table, which is process-wide state behind a mutex. The readers fetch the
 * entries through the lookup, refuse a record whose model is not found, and build the shared layer
 * fields last, from the base and the list of keys they know.
 */
#include "app/services/project/device3d_layer_codec.h"

#include <map>
#include <mutex>

#include "app/core/sha1.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/shared_entries.h"
#include "app/services/project/layer_entry_names.h"
#include "app/services/project/picture_codec_support.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

// "device3d model digest": a buffer's digest by its address, with a weak reference that tells
// whether the address still belongs to that buffer.
struct ModelDigests {
  // Guards both the table and the counter. It is not held while a model is hashed.
  std::mutex mutex;
  // The address is only compared, never followed, so it may outlive its buffer. A later buffer can
  // get the same address, so a hit counts only after the weak reference has been checked.
  std::map<const std::vector<std::uint8_t>*, std::pair<std::weak_ptr<const std::vector<std::uint8_t>>, std::string>>
      byBuffer;
  std::size_t computed = 0;
};
ModelDigests& modelDigests() {
  static ModelDigests d;
  return d;
}

LayerJson writeDevice3D(const EditorLayer& layer) {
  // The cast is unchecked: the caller must pass a Device3DLayer.
  const auto& device = static_cast<const Device3DLayer&>(layer);
  const Device3DFields& f = device.fields();
  const AssetBytes model = entryBytes(f.modelBytes);
  // The name is made from the same handle that is stored below, so the name and the content of the
  // entry agree.
  const std::string modelRef = modelEntryName(model);
  Json r = baseToJson(device, "device3d");
  r["assetRef"] = modelRef;
  r["fileName"] = f.fileName;
  r["yaw"] = f.yaw;
  r["pitch"] = f.pitch;
  r["roll"] = f.roll;
  r["fov"] = f.fov;
  r["zoom"] = f.zoom;
  // From here on a key is written only when it differs from what readDevice3D assumes for a
  // missing one. A new optional key needs the same default on both sides.
  if (f.screenMaterial) r["screenMaterial"] = *f.screenMaterial;
  if (f.poseId) r["poseId"] = *f.poseId;
  if (f.groundShadow) r["groundShadow"] = true;
  if (f.floorReflection) r["floorReflection"] = true;
  if (f.kind != Device3DKind::device) r["kind"] = std::string(device3dKindName(f.kind));
  // Intensity and rotation are nested under the id, so without an environment they are dropped: an
  // intensity of 2 with no hdriId reads back as 1.
  if (f.hdriId) {
    r["hdriId"] = *f.hdriId;
    if (f.hdriIntensity != 1) r["hdriIntensity"] = f.hdriIntensity;
    if (f.hdriRotation != 0) r["hdriRotation"] = f.hdriRotation;
  }
  if (f.catalogId) r["catalogId"] = *f.catalogId;
  if (!f.materialOverrides.empty()) {
    Json overrides = Json::object();
    for (const auto& [name, change] : f.materialOverrides) overrides[name] = change.toJson();
    r["materialOverrides"] = std::move(overrides);
  }
  if (!f.hiddenMaterials.empty()) {
    Json hidden = Json::array();
    for (const std::string& name : f.hiddenMaterials) hidden.push_back(name);  // a set: sorted
    r["hiddenMaterials"] = std::move(hidden);
  }
  AssetMap assets;
  assets.add(modelRef, model);
  // A null and an empty picture both leave the key out, so an empty one comes back as null.
  if (f.screenImageBytes && !f.screenImageBytes->empty()) {
    const std::string screenRef = sharedEntry(layerEntryName("assets/", device.id, "_screen.png"),
                                              f.screenImageBytes.get(), "screen", f.screenImageBytes,
                                              [&] { return f.screenImageBytes; })
                                      .first;
    // The record and the asset map both take the name that sharedEntry returned, not the one
    // proposed to it, so the reference cannot miss its entry.
    r["screenAssetRef"] = screenRef;
    assets.add(screenRef, f.screenImageBytes);
  }
  return finishedLayerJson(std::move(r), device, std::move(assets));
}

// Gives null both when the record names no picture and when the lookup yields none. Neither is an
// error, unlike a missing model.
AssetBytes screenPicture(const Json& record, const AssetLookup& lookup) {
  if (auto ref = optionalString(record, "screenAssetRef")) return lookup(*ref);
  return nullptr;
}

EditorLayerPtr readDevice3D(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  const std::string ref = requiredString(record, "assetRef");
  Device3DFields f;
  f.modelBytes = lookup(ref);
  if (!f.modelBytes) throw MissingLayerAssetError("Missing asset: " + ref);
  f.fileName = optionalString(record, "fileName").value_or("device.glb");
  // These defaults serve records without the keys, since the writer stores all five camera
  // numbers. The older "device" records start from yaw 0 and pitch 0 instead.
  f.yaw = number(record, "yaw", 0.5);
  f.pitch = number(record, "pitch", 0.2);
  f.roll = number(record, "roll", 0);
  f.fov = number(record, "fov", 35);
  f.zoom = number(record, "zoom", 1);
  f.screenImageBytes = screenPicture(record, lookup);
  f.screenMaterial = optionalString(record, "screenMaterial");
  f.poseId = optionalString(record, "poseId");
  f.groundShadow = boolean(record, "groundShadow", false);
  f.floorReflection = boolean(record, "floorReflection", false);
  f.kind = device3dKindOf(record);
  f.hdriId = optionalString(record, "hdriId");
  f.hdriIntensity = number(record, "hdriIntensity", 1);
  f.hdriRotation = number(record, "hdriRotation", 0);
  f.catalogId = optionalString(record, "catalogId");
  if (const Json* overrides = object(record, "materialOverrides")) {
    for (auto it = overrides->begin(); it != overrides->end(); ++it) {
      // The error names the outer key: {"Body": 3} is reported as a fault of materialOverrides.
      if (!it.value().is_object()) typeError("materialOverrides", "an object of objects");
      f.materialOverrides.emplace(it.key(),
                                  translatingValueErrors([&] { return Device3DMaterialOverride::fromJson(it.value()); }));
    }
  }
  if (const Json* hidden = list(record, "hiddenMaterials")) {
    for (const Json& name : *hidden) {
      if (!name.is_string()) typeError("hiddenMaterials", "a list of strings");
      // The set drops duplicates and the stored order: ["b", "a", "b"] is written again as ["a",
      // "b"].
      f.hiddenMaterials.insert(name.get<std::string>());
    }
  }
  // Lists the keys read above, including aiObject, which is read but no longer written. A key
  // added to this reader belongs here too.
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"assetRef", "fileName", "yaw", "pitch", "roll", "fov", "zoom", "screenMaterial", "poseId", "groundShadow",
       "floorReflection", "kind", "aiObject", "hdriId", "hdriIntensity", "hdriRotation", "catalogId",
       "materialOverrides", "hiddenMaterials", "screenAssetRef"});
  return std::make_shared<const Device3DLayer>(std::move(common), std::move(f));
}

EditorLayerPtr readLegacyDevice(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  const std::optional<std::string> ref = optionalString(record, "assetRef");
  Device3DFields f;
  // Without a reference the model stays null, so the check below covers both a missing key,
  // reported as "null", and a name the lookup cannot find.
  if (ref) f.modelBytes = lookup(*ref);
  if (!f.modelBytes) throw MissingLayerAssetError("Missing asset: " + ref.value_or("null"));
  f.fileName = optionalString(record, "fileName").value_or("device.glb");
  f.screenMaterial = optionalString(record, "screenMaterial");
  f.screenImageBytes = screenPicture(record, lookup);
  f.yaw = number(record, "yaw", 0);
  f.pitch = number(record, "pitch", 0);
  f.roll = number(record, "roll", 0);
  f.fov = number(record, "fov", 35);
  f.zoom = number(record, "zoom", 1);
  LayerCommon common = layerCommonFromRecord(
      record, base, {"assetRef", "fileName", "screenMaterial", "screenAssetRef", "yaw", "pitch", "roll", "fov", "zoom"});
  return std::make_shared<const Device3DLayer>(std::move(common), std::move(f));
}

}  // namespace

std::string modelDigestOf(const AssetBytes& modelBytes) {
  // A null handle gets the digest of zero bytes, the same as an empty buffer, and does not count
  // as computed.
  if (!modelBytes) return Sha1::hexOf({}).substr(0, 20);
  ModelDigests& d = modelDigests();
  {
    std::lock_guard lock(d.mutex);
    auto it = d.byBuffer.find(modelBytes.get());
    // An expired reference locks to null, which cannot equal the non-null handle, so a stale entry
    // at a reused address is a miss.
    if (it != d.byBuffer.end() && it->second.first.lock() == modelBytes) return it->second.second;
  }
  // Hashed outside the lock so that a large model does not hold up other threads. Two threads may
  // then hash the same buffer at once; both get the same digest and both are counted.
  const std::string digest =
      Sha1::hexOf(std::string_view(reinterpret_cast<const char*>(modelBytes->data()), modelBytes->size())).substr(0, 20);
  std::lock_guard lock(d.mutex);
  ++d.computed;
  // Forget the buffers that are gone, so the table holds only live ones.
  std::erase_if(d.byBuffer, [](const auto& entry) { return entry.second.first.expired(); });
  // Assignment, not insertion: it replaces an entry another thread may have stored since the first
  // look.
  d.byBuffer[modelBytes.get()] = {modelBytes, digest};
  return digest;
}

std::string modelEntryName(const AssetBytes& modelBytes) { return "assets/glb_" + modelDigestOf(modelBytes) + ".glb"; }

std::size_t modelDigestsComputed() {
  std::lock_guard lock(modelDigests().mutex);
  return modelDigests().computed;
}

Device3DKind device3dKindOf(const Json& record) {
  const Json* kind = present(record, "kind");
  // A string ends the search even when unknown: {"kind": "starship", "aiObject": true} is a
  // device, while {"kind": 3, "aiObject": true} falls through and is an aiObject.
  if (kind && kind->is_string()) return device3dKindFromName(kind->get_ref<const std::string&>()).value_or(Device3DKind::device);
  return boolean(record, "aiObject", false) ? Device3DKind::aiObject : Device3DKind::device;
}

LayerKindCodec device3dLayerCodec() { return LayerKindCodec{readDevice3D, writeDevice3D}; }
LayerKindCodec legacyDeviceLayerCodec() { return LayerKindCodec{readLegacyDevice, writeDevice3D}; }

}  // namespace kestrune::project
