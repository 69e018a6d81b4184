#pragma once
// What the layer codec tests share: entry lookups over a map, a capture of the log lines, and
// putting the built-in kind codecs back after a test replaced one.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/project/layer_kind_codecs.h"
#include "app/services/project/layer_serialization.h"
#include "toolkit/core/logger.h"

namespace kestrune::project::codec_test {

inline AssetBytes assetBytesOf(const std::string& text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

inline AssetLookup mapLookup(const std::map<std::string, AssetBytes>& entries) {
  return [entries](const std::string& name) -> AssetBytes {
    auto it = entries.find(name);
    return it == entries.end() ? nullptr : it->second;
  };
}

inline AssetLookup assetMapLookup(const AssetMap& assets) {
  return [assets](const std::string& name) -> AssetBytes {
    const AssetBytes* found = assets.find(name);
    return found ? *found : nullptr;
  };
}

inline const AssetLookup kNoAssets = [](const std::string&) -> AssetBytes { return nullptr; };

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { toolkit::Logger::setSink({}); }
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
};

// A record of `type` with the base keys every writer puts first.
inline nlohmann::ordered_json baseRecordOf(const std::string& type, const std::string& id = "L1") {
  nlohmann::ordered_json r = nlohmann::ordered_json::object();
  r["id"] = id;
  r["name"] = "Layer " + id;
  r["isVisible"] = true;
  r["isLocked"] = false;
  r["opacity"] = 1.0;
  r["blendMode"] = 3;
  r["transform"] = nlohmann::ordered_json::array({1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0});
  r["bounds"] = nlohmann::ordered_json::array({10.0, 20.0, 100.0, 50.0});
  r["pivotX"] = 0.5;
  r["pivotY"] = 0.5;
  r["type"] = type;
  return r;
}

// The record with more keys after those it has.
inline nlohmann::ordered_json withKeys(nlohmann::ordered_json record, const nlohmann::ordered_json& more) {
  for (auto it = more.begin(); it != more.end(); ++it) record[it.key()] = it.value();
  return record;
}

// The layer of a record, as its class; null when the reader made another class (a kept record).
template <typename Kind>
std::shared_ptr<const Kind> readAs(const nlohmann::ordered_json& record, const AssetLookup& lookup = kNoAssets) {
  return std::dynamic_pointer_cast<const Kind>(layerFromJson(record, lookup));
}

// The record written for the layer read from `record`, read and written once more: both
// writes must give the same text and the same entries.
inline LayerJson writtenTwice(const nlohmann::ordered_json& record, const AssetLookup& lookup = kNoAssets) {
  const LayerJson first = layerToJson(*layerFromJson(record, lookup));
  const LayerJson second = layerToJson(*layerFromJson(first.record, assetMapLookup(first.assets)));
  EXPECT_EQ(second.record.dump(), first.record.dump());
  EXPECT_TRUE(second.assets == first.assets);
  return first;
}

// The keys of an object in order.
inline std::vector<std::string> keysOf(const nlohmann::ordered_json& record) {
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The base keys of a record with every optional base key at its default.
inline std::vector<std::string> baseKeys() {
  return {"id", "name", "isVisible", "isLocked", "opacity", "blendMode", "transform", "bounds", "pivotX", "pivotY", "type"};
}

inline std::vector<std::string> baseKeysThen(std::initializer_list<std::string> kindKeys) {
  std::vector<std::string> keys = baseKeys();
  keys.insert(keys.end(), kindKeys);
  return keys;
}

// A record with a bad value is kept as it was read, with one debug line naming it.
inline void expectKeptAsStored(const nlohmann::ordered_json& record, const std::string& why) {
  LogCapture log;
  const EditorLayerPtr layer = layerFromJson(record, kNoAssets);
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layer)) << why;
  EXPECT_EQ(layerToJson(*layer).record.dump(), record.dump()) << why;
  EXPECT_EQ(log.count(") kept as stored - "), 1) << why;
}

// Registers every built-in codec again, undoing a test's own registration.
inline void restoreBuiltInLayerKindCodecs() {
  for (const BuiltInLayerKindCodec& builtIn : builtInLayerKindCodecs()) {
    registerLayerKindCodec(builtIn.type, builtIn.kindName, builtIn.codec);
  }
}

}  // namespace kestrune::project::codec_test
