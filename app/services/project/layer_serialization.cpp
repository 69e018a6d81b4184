/*
 * Turns one layer into its JSON record plus archive entries, and back. A read checks the base
 * keys, picks a reader by the record's "type" from a mutex-guarded process-wide table, then adds
 * the text wrap and notes which keys were null. A record without a reader, or one that fails with
 * a caught codec error, becomes a KeptLayerRecord carrying the entries it names. A write picks its
 * writer by kindName() from the same table. A thread-local nesting state hands depth and side
 * entries down to child reads.
 */
#include "app/services/project/layer_serialization.h"

#include <execinfo.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/core/log.h"
#include "app/core/value_errors.h"
#include "app/layers/base/extended_blend_mode.h"
#include "app/layers/effects/effect_registry.h"
#include "app/layers/text_wrap/layer_text_wrap_gate.h"
#include "app/layers/text_wrap/text_wrap.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/layer_kind_codecs.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;

using namespace layer_record;

namespace {

const Log& log() {
  static const Log l("layer_serialization");
  return l;
}

// Process-wide malformed-transform report state.
struct TransformReport {
  // Guards both fields below; the hook itself is called with the mutex released.
  std::mutex mutex;
  MalformedTransformReporter reporter;
  // Set just before the hook is called and cleared only by resetMalformedTransformReport;
  // installing another hook leaves it as it is.
  bool reported = false;
};
TransformReport& transformReport() {
  static TransformReport r;
  return r;
}

// One line per frame, at most 48 of them; the text is empty when the symbols cannot be had.
std::string currentStack() {
  void* frames[48];
  const int n = backtrace(frames, 48);
  std::string out;
  char** symbols = backtrace_symbols(frames, n);
  if (!symbols) return out;
  for (int i = 0; i < n; ++i) {
    out += symbols[i];
    out += '\n';
  }
  // backtrace_symbols allocates one block for the array and its strings, so this single free
  // releases them all.
  free(symbols);
  return out;
}

// The flag is tested and set under one lock, so two threads cannot both report. The hook is copied
// out and called after the lock ends, so it may itself call setMalformedTransformReporter without
// a deadlock.
void reportMalformedTransform(const MalformedTransformError& error) {
  MalformedTransformReporter reporter;
  {
    TransformReport& r = transformReport();
    std::lock_guard lock(r.mutex);
    if (!r.reporter || r.reported) return;
    r.reported = true;
    reporter = r.reporter;
  }
  reporter(error, currentStack());
}

// Filled with the codecs of every built-in kind when first used.
struct Codecs {
  // Runs inside the initialisation of the static in codecs(), so the list functions called here
  // must not reach codecs() themselves: entering that initialisation again is undefined.
  Codecs() {
    for (BuiltInLayerKindCodec& builtIn : builtInLayerKindCodecs()) {
      // The copy has to come before the move on the next line, which leaves builtIn.codec empty.
      byType[builtIn.type] = builtIn.codec;
      byKindName[builtIn.kindName] = std::move(builtIn.codec);
    }
  }
  // Held only while the tables are searched or changed. Callers copy the function they need and
  // run it unlocked, because a reader or writer may come back here for a child layer.
  std::mutex mutex;
  std::map<std::string, LayerKindCodec> byType;
  // Writing starts from a layer object, which knows its kindName() and not the "type" its record
  // will have, hence the second table.
  std::map<std::string, LayerKindCodec> byKindName;
};
Codecs& codecs() {
  static Codecs c;
  return c;
}

// True for an empty string as well; the caller checks the length of 40 first.
bool isLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool layerSerializationStartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// One debug line per occurrence, but a flood of them (a document with thousands of broken
// transforms) is cut to a few lines a second.
void throttledLayerDebug(const std::string& line) {
  using Clock = std::chrono::steady_clock;
  // The window and its counts are shared by all threads and all callers, whatever their text.
  static std::mutex mutex;
  static Clock::time_point windowStart;
  static int inWindow = 0;
  static int dropped = 0;
  std::lock_guard lock(mutex);
  const auto now = Clock::now();
  // With 25 calls in one window, 20 are logged and 5 counted. The first call more than a second
  // after the window opened writes "5 more lines like the last were dropped" and then its own
  // line; no timer does this.
  if (now - windowStart > std::chrono::seconds(1)) {
    if (dropped > 0) log().debug(std::to_string(dropped) + " more lines like the last were dropped");
    windowStart = now;
    inWindow = 0;
    dropped = 0;
  }
  // Counting before comparing lets the 20th line through and drops the 21st.
  if (++inWindow > 20) {
    ++dropped;
    return;
  }
  log().debug(line);
}

// --- blend modes and names

toolkit::BlendMode blendModeFromIndex(std::int64_t index) {
  const std::optional<toolkit::BlendMode> mode = blendModeAtIndex(index);
  if (!mode) throw LayerRangeError("Layer record: \"blendMode\" " + std::to_string(index) + " is outside 0 to 28");
  return *mode;
}

// layerFromJson looks for a reader only under these names. A codec registered under a type that is
// not listed can write its layers, but their records are read as kept ones, so a new kind needs
// its type here too.
const std::vector<std::string>& layerTypeReadOrder() {
  static const std::vector<std::string> names{
      "image", "text", "shape", "drawing", "group", "device", "device3d", "collage", "line", "path",
      "contentAlongPath", "gradientFill", "spotlight", "adjustment", "magnifier", "generator", "vector_icon",
      "smartObject"};
  return names;
}

const std::vector<std::string>& extendedBlendModeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (ExtendedBlendMode mode : extendedBlendModes()) list.emplace_back(extendedBlendModeName(mode));
    return list;
  }();
  return names;
}

Json fillStyleToJson(const FillStyle& fill) { return fill.toJson(); }

// --- transform and rectangles

std::string MalformedTransformError::text() const {
  return "MalformedTransformError: " + std::to_string(count) + " entries, " + std::to_string(nonFinite) +
         " non-finite, " + std::to_string(nonNumeric) + " non-numeric";
}

// An empty function removes the hook.
void setMalformedTransformReporter(MalformedTransformReporter reporter) {
  TransformReport& r = transformReport();
  std::lock_guard lock(r.mutex);
  r.reporter = std::move(reporter);
}

void resetMalformedTransformReport() {
  TransformReport& r = transformReport();
  std::lock_guard lock(r.mutex);
  r.reported = false;
}

// NaN and infinity count as numbers for the JSON type test, so finiteness is tested apart, and
// only after is_number has made the conversion to double possible.
bool isWellFormedTransform(const Json& value) {
  if (!value.is_array() || value.size() != 16) return false;
  for (const Json& v : value) {
    if (!v.is_number() || !std::isfinite(v.get<double>())) return false;
  }
  return true;
}

// A value that is no list at all fails the read, while a list with bad contents costs the layer
// only its placement.
toolkit::Matrix4 matrix4FromListOrIdentity(const Json& value) {
  if (!value.is_array()) typeError("transform", "a list");
  if (isWellFormedTransform(value)) {
    std::array<double, 16> m{};
    for (std::size_t i = 0; i < 16; ++i) m[i] = value[i].get<double>();
    // Column-major order puts the translation in items 12 to 14: a list ending in 5, 6, 7, 1 moves
    // by (5, 6, 7).
    return toolkit::Matrix4::fromColumnMajor(m);
  }
  // A list that is only too short or too long shows it in count alone: fifteen ones give 15
  // entries, 0 non-finite, 0 non-numeric.
  MalformedTransformError error;
  error.count = static_cast<std::int64_t>(value.size());
  for (const Json& v : value) {
    if (!v.is_number()) {
      ++error.nonNumeric;
    } else if (!std::isfinite(v.get<double>())) {
      ++error.nonFinite;
    }
  }
  throttledLayerDebug("layer_serialization: malformed transform (" + std::to_string(error.count) +
                 " entries) - using identity");
  reportMalformedTransform(error);
  return toolkit::Matrix4::identity();
}

toolkit::Rect rectFromList(const Json& value) {
  if (!value.is_array()) typeError("bounds", "a list");
  // Only a short list is refused; items after the fourth are ignored.
  if (value.size() < 4) throw LayerRangeError("Layer record: a rectangle needs four numbers, got " +
                                              std::to_string(value.size()));
  double v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!value[i].is_number()) typeError("bounds", "a list of numbers");
    v[i] = value[i].get<double>();
  }
  // The list holds a size, not a far corner: [10, 20, 30, 40] becomes left 10, top 20, right 40,
  // bottom 60.
  return toolkit::Rect::fromLTRB(v[0], v[1], v[0] + v[2], v[1] + v[3]);
}

Json rectToList(const toolkit::Rect& r) { return Json::array({r.left, r.top, r.width(), r.height()}); }

// --- base record

LayerRecordBase layerFromJsonBody(const Json& record) {
  if (!record.is_object()) throw LayerTypeError("Layer record: not an object");
  LayerRecordBase b;
  b.id = requiredString(record, "id");
  b.name = requiredString(record, "name");
  b.isVisible = boolean(record, "isVisible", true);
  b.isLocked = boolean(record, "isLocked", false);
  b.opacity = number(record, "opacity", 1.0);
  b.fillOpacity = number(record, "fillOpacity", 1.0);
  if (const Json* v = present(record, "blendMode")) {
    if (!v->is_number_integer()) typeError("blendMode", "an integer");
    // A stored index above INT64_MAX would turn negative in the signed conversion,
    // 18446744073709551615 into -1. Clamped, it is still out of range and still raises
    // LayerRangeError, but the message shows a large number.
    b.blendMode = blendModeFromIndex(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX
                                         ? INT64_MAX
                                         : v->get<std::int64_t>());
  }
  if (auto name = optionalString(record, "extendedBlend")) {
    const auto& names = extendedBlendModeNames();
    // An unknown name is no error: extendedBlend stays empty and the read goes on. The comparison
    // is exact, case included.
    if (std::find(names.begin(), names.end(), *name) != names.end()) b.extendedBlend = *name;
  }
  const Json* transform = present(record, "transform");
  // The transform and the bounds have no default, unlike the opacity or the pivot, so a record
  // without either one fails.
  if (!transform) typeError("transform", "a list");
  b.transform = matrix4FromListOrIdentity(*transform);
  const Json* bounds = present(record, "bounds");
  if (!bounds) typeError("bounds", "a list");
  b.bounds = rectFromList(*bounds);
  b.pivotX = number(record, "pivotX", 0.5);
  b.pivotY = number(record, "pivotY", 0.5);
  if (const Json* v = present(record, "effects")) {
    if (!v->is_array()) typeError("effects", "a list");
    // Only the shape of the list is checked here. What each object holds is first looked at in
    // effectsFromJson.
    for (const Json& e : *v) {
      if (!e.is_object()) typeError("effects", "a list of objects");
    }
    b.effects = *v;
  }
  b.clipToBelow = boolean(record, "clipToBelow", false);
  b.linkId = optionalString(record, "linkId");
  if (const Json* v = object(record, "material")) b.material = *v;
  if (const Json* v = object(record, "blending")) b.blending = *v;
  b.type = requiredString(record, "type");
  return b;
}

// --- effects

EffectList effectsFromJson(const Json& effects) {
  if (effects.is_null()) return EffectList{};
  if (!effects.is_array()) typeError("effects", "a list");
  if (effects.empty()) return EffectList{};
  std::vector<LayerEffectPtr> list;
  list.reserve(effects.size());
  for (const Json& e : effects) {
    if (!e.is_object()) typeError("effects", "a list of objects");
    // The effect readers fail with the value errors of app/layers; the codec's callers tell
    // failures apart by the codec's own kinds.
    list.push_back(translatingValueErrors([&] { return EffectRegistry::fromJson(e); }));
  }
  return EffectList(std::move(list));
}

Json effectsToJson(const EffectList& effects) {
  Json list = Json::array();
  for (const LayerEffectPtr& e : effects) list.push_back(e->toJson());
  return list;
}

// --- dispatch

void registerLayerKindCodec(const std::string& type, const std::string& kindName, LayerKindCodec codec) {
  // A codec with empty functions switches a kind off: its records are then read as kept ones and
  // writing its layers throws.
  Codecs& c = codecs();
  std::lock_guard lock(c.mutex);
  c.byType[type] = codec;
  c.byKindName[kindName] = std::move(codec);
}

LayerJson layerToJson(const EditorLayer& layer) {
  // Kept records are handled before the table is searched, since they write themselves and need no
  // codec.
  if (auto kept = dynamic_cast<const KeptLayerRecord*>(&layer)) {
    return LayerJson{kept->carried().assets, kept->toRecord()};
  }
  std::function<LayerJson(const EditorLayer&)> write;
  {
    Codecs& c = codecs();
    std::lock_guard lock(c.mutex);
    auto it = c.byKindName.find(std::string(layer.kindName()));
    // The function is copied so that it can run after the lock is released; a writer calling
    // layerToJson for a child would otherwise lock the same mutex twice.
    if (it != c.byKindName.end()) write = it->second.write;
  }
  // Reached both when the class has no entry and when its entry has an empty writer.
  if (!write) throw UnsupportedLayerTypeError("Unknown layer type: " + std::string(layer.kindName()));
  return write(layer);
}

namespace {

// The read in progress on this thread: how deep its records nest and its side entries.
struct LayerReadNesting {
  int depth = 0;
  // Borrowed from the caller of layerFromJson and valid only while that call runs.
  const LayerSideEntries* side = nullptr;
};
// Belongs to one thread, so a reader that handed child records to another thread would lose both
// the depth count and the side entries.
thread_local LayerReadNesting layerReadNesting;

class LayerReadScope {
 public:
  explicit LayerReadScope(const LayerSideEntries& side) : outer_(layerReadNesting) {
    // The check comes before the state changes, because a constructor that throws gets no
    // destructor call to restore it. Depths 0 to 255 may enter, which makes 256 levels; the next
    // one is refused.
    if (outer_.depth >= kMaxLayerNesting) {
      throw LayerFormatError("Layer records nest deeper than " + std::to_string(kMaxLayerNesting) + " levels");
    }
    layerReadNesting = LayerReadNesting{outer_.depth + 1, &side};
  }
  // Runs on exceptions too, so a failed child read leaves the depth and side entries of its parent
  // in place.
  ~LayerReadScope() { layerReadNesting = outer_; }
  LayerReadScope(const LayerReadScope&) = delete;
  LayerReadScope& operator=(const LayerReadScope&) = delete;

 private:
  LayerReadNesting outer_;
};

}  // namespace

// Null outside a read, and also inside one whose side entries share no decodes.
SharedEntryDecodes* currentEntryDecodes() {
  return layerReadNesting.side ? layerReadNesting.side->decodes.get() : nullptr;
}

EditorLayerPtr nestedLayerFromJson(const Json& record, const AssetLookup& lookup) {
  // Static because LayerReadScope stores the address of the side entries it is given.
  static const LayerSideEntries kNoSideEntries;
  const LayerSideEntries* side = layerReadNesting.side;
  return layerFromJson(record, lookup, side ? *side : kNoSideEntries);
}

namespace {

// A member of a record for the log, "?" when it has no such text.
std::string textOf(const Json& record, const char* key) {
  // The record being logged may be the very value that failed for not being an object.
  if (!record.is_object()) return "?";
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : "?";
}

}  // namespace

namespace {

// The layer read from `record`, which will write back as null the keys the record held as null
// (JSON's form of a NaN) and the kind read as their defaults, while they keep those defaults.
// Keys the kind does not know are kept as they are anyway.
EditorLayerPtr withNullsKept(EditorLayerPtr layer, const Json& record) {
  std::vector<std::string> nulls;
  // Only the record's own members are looked at; a null deeper inside is not noted.
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it->is_null()) nulls.push_back(it.key());
  }
  if (nulls.empty()) return layer;
  std::unordered_set<std::string> unknown;
  const Json& kept = layer->keptKeys.members();
  // Keys the kind does not know already travel in keptKeys, nulls included, so they are taken off
  // the list.
  for (auto it = kept.begin(); it != kept.end(); ++it) unknown.insert(it.key());
  std::erase_if(nulls, [&](const std::string& key) { return unknown.count(key) > 0; });
  if (nulls.empty()) return layer;
  // What the writer gives those keys now, with the defaults read. A layer its writer cannot
  // write is left as read: its save fails all the same.
  Json written;
  try {
    // Runs the kind's writer during the read, but only for records that held a null in a known
    // key. With "opacity": null the writer gives the default 1.0, and that value is remembered as
    // the one that stands for the null.
    written = layerToJson(*layer).record;
  } catch (const std::exception&) {
    return layer;
  }
  std::unordered_map<std::string, const Json*> byKey;
  // The pointers lead into `written`, which must stay unchanged until the loop below is done.
  for (auto it = written.begin(); it != written.end(); ++it) byKey.emplace(it.key(), &it.value());
  Json readAsNull = Json::object();
  for (std::string& key : nulls) {
    const auto found = byKey.find(key);
    // A key the writer leaves out, or writes as null, reads back as the null did.
    if (found == byKey.end() || found->second->is_null()) continue;
    appendNewMember(readAsNull, std::move(key), *found->second);
  }
  if (readAsNull.empty()) return layer;
  LayerCommonChanges changes;
  changes.keptKeys = layer->keptKeys.withNullsRead(std::move(readAsNull));
  return layer->copyWith(changes);
}

}  // namespace

EditorLayerPtr layerFromJson(const Json& record, const AssetLookup& lookup, const LayerSideEntries& side) {
  // Stands outside the try, so a record nested too deep is not kept by its own read. The error
  // goes to the read of the record around it, whose catch can keep that one whole.
  const LayerReadScope nesting(side);
  // A function and not a value, so the entries are looked up only when the record really is kept.
  const auto kept = [&] { return std::make_shared<const KeptLayerRecord>(record, collectKeptEntries(record, lookup, side)); };
  // A damaged record (a value of the wrong type or out of range, an effect or material of no
  // known type, a value its kind cannot read, an entry it needs that is missing or does not
  // decode) stays as it was read and is written back so, as a record of a kind this build does
  // not know is: the document still opens and nothing of the layer is lost. What the lookup
  // raises (the archive's own checks) ends the read.
  const auto keptAfter = [&](const std::exception& error) -> EditorLayerPtr {
    log().debug("layer \"" + textOf(record, "name") + "\" (id=" + textOf(record, "id") + ", type " +
                textOf(record, "type") + ") kept as stored - " + error.what());
    return kept();
  };
  EditorLayerPtr layer;
  try {
    const LayerRecordBase base = translatingValueErrors([&] { return layerFromJsonBody(record); });
    std::function<EditorLayerPtr(const Json&, const LayerRecordBase&, const AssetLookup&)> read;
    {
      Codecs& c = codecs();
      std::lock_guard lock(c.mutex);
      // Copied out under the lock and called without it, as in layerToJson: a reader for a group
      // comes back through nestedLayerFromJson.
      for (const std::string& name : layerTypeReadOrder()) {
        if (name != base.type) continue;
        auto it = c.byType.find(name);
        if (it != c.byType.end()) read = it->second.read;
        break;
      }
    }
    // A type without a reader is an expected case and is not logged, unlike the failures caught
    // below. Its base keys have been checked by now all the same.
    if (!read) return kept();
    layer = translatingValueErrors([&] { return read(record, base, lookup); });
  } catch (const LayerTypeError& error) {
    return keptAfter(error);
  } catch (const LayerRangeError& error) {
    return keptAfter(error);
  } catch (const LayerInvalidArgumentError& error) {
    return keptAfter(error);
  } catch (const LayerFormatError& error) {
    return keptAfter(error);
  } catch (const MissingLayerAssetError& error) {
    return keptAfter(error);
  }
  // A reader may return null, which is passed on before the steps below use the layer.
  if (!layer) return layer;
  if (auto wrap = TextWrap::fromJson(record.value("textWrap", Json()))) layer = withTextWrap(layer, wrap);
  // Comes last because it compares the record with what the finished layer writes, text wrap
  // included.
  return withNullsKept(std::move(layer), record);
}

// --- kept records

std::string userLutEntryName(const std::string& id) { return "user_luts/" + id + ".png"; }

namespace {

// Gathers what one record names. It holds references to the caller's lookup and side entries, so
// it must not outlive collectKeptEntries.
struct KeptScan {
  const AssetLookup& lookup;
  const LayerSideEntries& side;
  KeptLayerRecord::Carried carried;
  std::set<std::string> asked;  // entry names looked up already
  std::set<std::string> patterns;
  std::set<std::string> luts;

  void asset(const std::string& name) {
    // A name is noted before the answer is known, so a missing entry is also asked for only once.
    if (!asked.insert(name).second) return;
    if (AssetBytes bytes = lookup(name)) carried.assets.add(name, std::move(bytes));
  }

  void string(const std::string& s, bool underLutId) {
    if (layerSerializationStartsWith(s, "assets/") || layerSerializationStartsWith(s, "masks/") || layerSerializationStartsWith(s, "liquify/")) asset(s);
    // The key the string stands under plays no part: any such 40-digit string is tried, and one
    // without an entry adds nothing.
    if (s.size() == 40 && isLowerHex(s)) asset("assets/filtermap_" + s + ".png");
    // Either source may be an empty function, which would throw if called, so it is tested first.
    if (isUserPatternRef(s) && side.pattern && patterns.insert(s).second) {
      // Drops the five characters of "user:" and leaves the 64 digits the source is asked with.
      const std::string digits = s.substr(5);
      if (AssetBytes bytes = side.pattern(digits)) carried.patterns.emplace_back(digits, std::move(bytes));
    }
    if (underLutId && isUserLutId(s) && side.userLut && luts.insert(s).second) {
      if (auto lut = side.userLut(s)) carried.luts.push_back(std::move(*lut));
    }
  }

  void walk(const Json& value, bool underLutId) {
    if (value.is_string()) {
      string(value.get_ref<const std::string&>(), underLutId);
    } else if (value.is_array()) {
      // Items of a list do not count as standing under "lutId", even when the list does; only a
      // string directly under that key is taken as a LUT id.
      for (const Json& v : value) walk(v, false);
    } else if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it) walk(it.value(), it.key() == "lutId");
    }
  }
};

}  // namespace

KeptLayerRecord::Carried collectKeptEntries(const Json& record, const AssetLookup& lookup,
                                            const LayerSideEntries& side) {
  KeptScan scan{lookup, side, {}, {}, {}, {}};
  scan.walk(record, false);
  // A member of a local is not moved on return by itself; without std::move the carried entries
  // would be copied.
  return std::move(scan.carried);
}

}  // namespace kestrune::project
