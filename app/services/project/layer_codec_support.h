#pragma once
// What the kind codecs of the layer JSON share: the base record writer, the common fields of a
// layer from its checked base, the deformation and mask keys, strict readers of a record's
// keys that fail with the codec's own error kinds, and the last step of every writer (the keys
// the layer kept from its record, after the kind's own).
//
// Readers: a present key of the wrong JSON type raises LayerTypeError naming the key; a number
// that is not finite reads as the key's default. Value types of app/layers fail with their own
// errors; translatingValueErrors turns them into the codec's kinds.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/json_read.h"
#include "app/core/value_errors.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/layer_mask.h"
#include "app/layers/shape/corner_style.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// Runs `read` and gives its result; the failures of the value readers of app/layers become the
// codec's kinds: a wrong type (ValueTypeError, JsonFormatError, a JSON access of the wrong type)
// LayerTypeError, ValueRangeError LayerRangeError, ValueArgumentError and std::invalid_argument
// LayerInvalidArgumentError, MaskFormatError LayerFormatError. The codec's own errors pass.
template <typename Read>
auto translatingValueErrors(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const LayerCodecError&) {
    throw;
  } catch (const MaskFormatError& error) {
    throw LayerFormatError(error.what());
  } catch (const ValueTypeError& error) {
    throw LayerTypeError(error.what());
  } catch (const JsonFormatError& error) {
    throw LayerTypeError(error.what());
  } catch (const nlohmann::ordered_json::type_error& error) {
    throw LayerTypeError(error.what());
  } catch (const ValueRangeError& error) {
    throw LayerRangeError(error.what());
  } catch (const ValueArgumentError& error) {
    throw LayerInvalidArgumentError(error.what());
  } catch (const std::invalid_argument& error) {
    throw LayerInvalidArgumentError(error.what());
  }
}

// A debug line of the codec; a flood of them (a document with thousands of broken records) is
// cut to a few lines a second.
void throttledLayerDebug(const std::string& line);

// The keys of the common record that every kind knows (whether it uses them or not): id, name,
// visibility, lock, opacities, blend mode, transform, bounds, pivot, effects, clipping,
// animation, link, the deformation and wrap keys, material, extended blend, blending and type.
bool isBaseRecordKey(std::string_view key);

// The common fields of a layer from its checked base and record: effects through the effect
// registry, the material through the material registry, the blending, the entrance and exit
// motion, the extended blend mode, and as kept keys every member of the record that is neither
// a base key nor one of `kindKeys`, in read order. The pivot is the stored one.
LayerCommon layerCommonFromRecord(const nlohmann::ordered_json& record, const LayerRecordBase& base,
                                  std::initializer_list<std::string_view> kindKeys);

// The base record of a layer (the keys of the common table in their order) followed by
// "type": `type`. Bounds are the kind's bounds(); deformation keys come from the kind's
// getters and only when not the identity.
nlohmann::ordered_json baseToJson(const EditorLayer& layer, std::string_view type);

// The record with the layer's kept keys appended after its own, and the entries it names.
LayerJson finishedLayerJson(nlohmann::ordered_json record, const EditorLayer& layer, AssetMap assets = {});

// "warp", "puppet" and "distortQuad" of a record: absent gives none, a value that is not a list
// raises LayerTypeError, a list is rebuilt by the deformation's own reader; an identity deformation
// gives none.
std::optional<WarpSpec> warpFromJson(const nlohmann::ordered_json& record);
std::optional<PuppetSpec> puppetFromJson(const nlohmann::ordered_json& record);
std::optional<DistortQuad> distortQuadFromJson(const nlohmann::ordered_json& record);

// "mask" of a record: absent gives none; it must be an object whose "assetRef" is a string.
// No entry under that name gives none; an entry that is not a PNG raises LayerFormatError
// "Mask PNG is not a valid image".
std::optional<LayerMask> maskFromJson(const nlohmann::ordered_json& record, const AssetLookup& lookup);
// Adds "mask" (its "assetRef" the entry "masks/" + layer id + ".png") and the entry with the
// mask's PNG. A mask without pixels adds nothing (there is nothing to keep).
void writeLayerMask(nlohmann::ordered_json& record, AssetMap& assets, const std::string& layerId,
                    const LayerMask& mask);

// The four corner-style keys, each only when that corner is not round, in the order top left,
// top right, bottom left, bottom right.
void writeCornerStyles(nlohmann::ordered_json& record, CornerStyle topLeft, CornerStyle topRight,
                       CornerStyle bottomLeft, CornerStyle bottomRight);

// Strict readers of one key of a record, failing with LayerTypeError "Layer record: \"key\" is
// not ...". A null value counts as absent.
namespace layer_record {

const nlohmann::ordered_json* present(const nlohmann::ordered_json& record, const char* key);
[[noreturn]] void typeError(const std::string& key, const char* expected);

std::string requiredString(const nlohmann::ordered_json& record, const char* key);
std::optional<std::string> optionalString(const nlohmann::ordered_json& record, const char* key);
// A required number; one that is not finite (it has no default to fall back on) raises
// LayerRangeError.
double requiredNumber(const nlohmann::ordered_json& record, const char* key);
// Absent or not finite: `fallback`.
double number(const nlohmann::ordered_json& record, const char* key, double fallback);
// Absent: none; not finite: `nonFinite` (none when that is none).
std::optional<double> optionalNumber(const nlohmann::ordered_json& record, const char* key,
                                     std::optional<double> nonFinite = std::nullopt);
bool boolean(const nlohmann::ordered_json& record, const char* key, bool fallback);
// An integer key (a real raises LayerTypeError), saturated to 64 bits.
std::int64_t integer(const nlohmann::ordered_json& record, const char* key, std::int64_t fallback);
// A number with its fraction dropped, saturated to the int range; not finite: `fallback`.
int truncatedNumber(const nlohmann::ordered_json& record, const char* key, int fallback);
// An ARGB32 colour: an integer, taken modulo 2^32.
std::uint32_t argb(const nlohmann::ordered_json& record, const char* key, std::uint32_t fallback);
// Absent or null: none; else it must be an object and is read with FillStyle::fromJson.
FillStylePtr fill(const nlohmann::ordered_json& record, const char* key);
// Absent or null: none; else it must be an object.
const nlohmann::ordered_json* object(const nlohmann::ordered_json& record, const char* key);
// Absent or null: none; else it must be a list.
const nlohmann::ordered_json* list(const nlohmann::ordered_json& record, const char* key);

}  // namespace layer_record

}  // namespace kestrune::project
