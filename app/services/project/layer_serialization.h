#pragma once
// The layer JSON codec: one layer to its record plus the archive entries the record names, and
// a record back to a layer through a lookup of archive entries. The codec touches no files.
//
// Kind codecs register by "type"; the built-in kinds' codecs are installed when the dispatch is
// first used (layer_kind_codecs.h). A record whose type has no codec is kept as it was read
// (KeptLayerRecord) with the entries it names, and written back unchanged; so is a damaged
// record: one that is not an object, or whose base keys or kind reader meet a value of the
// wrong type, out of range, invalid or unreadable, or an entry that is missing or does not
// decode (logged at debug level with the layer and the error). Keys a kind does not know travel
// with its layer and are written back after the kind's own.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/layers/blend_mode_index.h"
#include "app/layers/editor_layer.h"
#include "app/layers/image/lut_filter.h"  // isUserLutId
#include "app/layers/kept_layer_record.h"
#include "app/services/patterns/pattern_ref.h"  // isUserPatternRef, userPatternEntryName
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune::project {

// The six kinds of codec failure; callers tell them apart by type.
class LayerCodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An unknown layer type or class: "Unknown layer type: " + the type.
class UnsupportedLayerTypeError : public LayerCodecError {
 public:
  using LayerCodecError::LayerCodecError;
};
// A required entry the lookup does not find: "Missing asset: " + the reference.
class MissingLayerAssetError : public LayerCodecError {
 public:
  using LayerCodecError::LayerCodecError;
};
// A stored value this version cannot read.
class LayerFormatError : public LayerCodecError {
 public:
  using LayerCodecError::LayerCodecError;
};
// An unknown effect or material type, or an invalid value.
class LayerInvalidArgumentError : public LayerCodecError {
 public:
  using LayerCodecError::LayerCodecError;
};
// A key of the wrong JSON type.
class LayerTypeError : public LayerCodecError {
 public:
  using LayerCodecError::LayerCodecError;
};
// An index outside its list.
class LayerRangeError : public LayerCodecError {
 public:
  using LayerCodecError::LayerCodecError;
};

// The blend mode at a stored index (layerBlendModes, app/layers/blend_mode_index.h). Throws
// LayerRangeError for an index outside 0 to 28.
toolkit::BlendMode blendModeFromIndex(std::int64_t index);

// The names a "type" is compared with, in the order the reader tries them.
const std::vector<std::string>& layerTypeReadOrder();

// The fill writer of the family document: FillStyle::toJson of the fill.
nlohmann::ordered_json fillStyleToJson(const FillStyle& fill);

// A transform list that is not 16 finite numbers: how many items it had, how many were numbers
// but not finite, and how many were not numbers.
struct MalformedTransformError {
  std::int64_t count = 0;
  std::int64_t nonFinite = 0;
  std::int64_t nonNumeric = 0;
  // "MalformedTransformError: N entries, A non-finite, B non-numeric"
  std::string text() const;
};

// The process-wide hook that hears of the first malformed transform of a process run (with the
// stack where it was read); later ones are only logged. No hook: nothing is reported and the
// first one that arrives after a hook is set is still reported.
using MalformedTransformReporter = std::function<void(const MalformedTransformError&, const std::string& stack)>;
void setMalformedTransformReporter(MalformedTransformReporter reporter);
// Tests start a fresh "process run" with this.
void resetMalformedTransformReport();

// 16 finite numbers in the order given (column-major). Anything else gives the identity, a
// debug line and, once per process run, a report. Throws LayerTypeError for a non-array.
toolkit::Matrix4 matrix4FromListOrIdentity(const nlohmann::ordered_json& value);
// Whether the value is a transform matrix4FromListOrIdentity takes as it is.
bool isWellFormedTransform(const nlohmann::ordered_json& value);

// [left, top, width, height] -> left, top, left + width, top + height. Throws LayerTypeError for a
// non-array or an item that is not a number, LayerRangeError for fewer than four items.
toolkit::Rect rectFromList(const nlohmann::ordered_json& value);
nlohmann::ordered_json rectToList(const toolkit::Rect& rect);

// The bytes of an archive entry, or null when the archive has none; it may throw to refuse a
// name.
using AssetLookup = std::function<AssetBytes(const std::string& name)>;

class SharedEntryDecodes;

// What a reader can take from the archive beside the lookup: the verified bytes of a user
// pattern (by its 64 hex digits), the user LUTs the file carries (by id), and the decodes the
// records of the document share (none: each record decodes its own, within no budget).
struct LayerSideEntries {
  std::function<AssetBytes(const std::string& digits)> pattern;
  std::function<std::optional<KeptUserLut>(const std::string& id)> userLut;
  std::shared_ptr<SharedEntryDecodes> decodes;
};

// The shared decodes of the read in progress on this thread, or null.
SharedEntryDecodes* currentEntryDecodes();

// The base keys every record carries, checked and read before the type is looked at.
struct LayerRecordBase {
  std::string id;
  std::string name;
  bool isVisible = true;
  bool isLocked = false;
  double opacity = 1.0;
  double fillOpacity = 1.0;
  toolkit::BlendMode blendMode = toolkit::BlendMode::srcOver;
  std::optional<std::string> extendedBlend;  // a known extended mode name, or none
  toolkit::Matrix4 transform;
  toolkit::Rect bounds;
  double pivotX = 0.5;
  double pivotY = 0.5;
  nlohmann::ordered_json effects = nlohmann::ordered_json::array();  // effect objects
  bool clipToBelow = false;
  std::optional<std::string> linkId;
  std::optional<nlohmann::ordered_json> material;  // an object
  std::optional<nlohmann::ordered_json> blending;  // an object
  std::string type;
};

// Reads the base keys in the reader's order; a present key of the wrong type raises
// LayerTypeError, "blendMode" outside 0 to 28 LayerRangeError. A malformed "transform" reads as
// the identity (logged and reported) and does not fail.
LayerRecordBase layerFromJsonBody(const nlohmann::ordered_json& record);

// A layer's effects from its checked "effects" value (LayerRecordBase::effects): null or an
// empty list give no effects; each object is read by the EffectRegistry in order. Errors of an
// effect end the read: LayerTypeError for a value that is not a list of objects or a key of the
// wrong type, LayerInvalidArgumentError "Unknown effect type: " + type, LayerRangeError for an
// index outside its list.
EffectList effectsFromJson(const nlohmann::ordered_json& effects);
// Every effect's own JSON, disabled ones included, in list order.
nlohmann::ordered_json effectsToJson(const EffectList& effects);

// The eleven extended blend mode names.
const std::vector<std::string>& extendedBlendModeNames();

struct LayerJson {
  AssetMap assets;
  nlohmann::ordered_json record;
};

// A kind's codec: its reader gets the checked base and the whole record; its writer gives the
// record and entries of a layer of its class.
struct LayerKindCodec {
  std::function<EditorLayerPtr(const nlohmann::ordered_json& record, const LayerRecordBase& base,
                               const AssetLookup& lookup)>
      read;
  std::function<LayerJson(const EditorLayer& layer)> write;
};
// The reader of the records whose "type" is `type`, and the writer of layers whose kindName()
// is `kindName`. A later registration of the same name replaces the earlier.
void registerLayerKindCodec(const std::string& type, const std::string& kindName, LayerKindCodec codec);

// One layer to its record and entries. A kept record gives its record and the entries it
// carries. Throws UnsupportedLayerTypeError "Unknown layer type: " + kindName for a layer of a
// class no codec writes.
LayerJson layerToJson(const EditorLayer& layer);

// A record back to a layer. A damaged record (one that is not an object; a type, range,
// invalid-argument or format error of its base keys or of its kind's reader; a missing entry)
// is kept as read; an unsupported-type error of a kind's reader and the errors of the lookup
// pass through unchanged. A readable "textWrap" is set on the kinds that take one
// (withTextWrap).
EditorLayerPtr layerFromJson(const nlohmann::ordered_json& record, const AssetLookup& lookup,
                             const LayerSideEntries& side = {});

// The deepest nesting of layer records a read takes (groups, smart-object content and
// content-along-path layers inside each other), as deep as a manifest's JSON may go.
inline constexpr int kMaxLayerNesting = 256;

// A layer record held inside another (a group's child, smart-object content, a
// content-along-path layer's template, source or source path): layerFromJson with the side
// entries of the read that holds it. A record nested deeper than kMaxLayerNesting raises
// LayerFormatError "Layer records nest deeper than 256 levels".
EditorLayerPtr nestedLayerFromJson(const nlohmann::ordered_json& record, const AssetLookup& lookup);

// The entries a kept record names: through the lookup, every string of the record under
// "assets/", "masks/" or "liquify/", and "assets/filtermap_" + h + ".png" for every 40-digit
// lower-case hex string h; from `side`, "user:" + 64-hex pattern references and user-LUT
// "lutId" values.
KeptLayerRecord::Carried collectKeptEntries(const nlohmann::ordered_json& record, const AssetLookup& lookup,
                                            const LayerSideEntries& side);

// "^user_[A-Za-z0-9_-]{1,120}$" (of the LUT catalogue).
using kestrune::isUserLutId;
// "user_luts/" + id + ".png"
std::string userLutEntryName(const std::string& id);

}  // namespace kestrune::project
