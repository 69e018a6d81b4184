// Family files with one damaged layer record or entry beside a valid one (the files of
// testdata/, made by mutating a valid file, and cases made here): the document opens, the valid
// layers read as their kinds, and the damaged record is kept as stored, written back unchanged
// with the entries it names, and read the same way again from the saved copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/layers/image/image_layer.h"
#include "app/layers/kept_layer_record.h"
#include "app/layers/shape/shape_layer.h"
#include "app/services/project/kestrune_archive_policy.h"
#include "app/services/project/zip_reader.h"
#include "app/services/project/zip_writer.h"
#include "app/state/project/kestrune_project_service.h"
#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using toolkit::testing::await;

Bytes fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(VELLICOR_TESTDATA_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Archive {
  Json manifest;
  std::map<std::string, Bytes> entries;
};

Archive entriesOf(const Bytes& bytes) {
  const KestruneArchivePolicy& policy = KestruneArchivePolicy::defaults();
  auto reader = policy.open(ZipSource::fromBytes(bytes));
  Archive archive;
  for (const ZipEntry& entry : reader.entries()) {
    Bytes content = policy.readBytes(reader, entry);
    if (entry.name == "manifest.json") {
      archive.manifest = toolkit::parseJsonText<Json>(content);
    } else {
      archive.entries.emplace(entry.name, std::move(content));
    }
  }
  return archive;
}

Bytes archiveOf(const Archive& archive) {
  ZipWriter writer;
  const std::string text = archive.manifest.dump();
  writer.addFile("manifest.json", Bytes(text.begin(), text.end()));
  for (const auto& [name, bytes] : archive.entries) writer.addFile(name, bytes);
  return writer.finish();
}

// The record with the id the load gave it put back, so it compares with what was stored.
Json withStoredId(Json record, const Json& stored) {
  if (record.is_object() && stored.is_object() && stored.contains("id")) record["id"] = stored["id"];
  return record;
}

struct Damaged {
  const char* what;
  Bytes file;
  const char* logged;  // a part of the log line that names the damage
};

std::vector<Damaged> damagedFiles() {
  std::vector<Damaged> cases = {
      {"bounds a string", fixture("damaged_record_bounds_string.kestrune"), "\"bounds\" is not a list"},
      {"opacity a string", fixture("damaged_record_opacity_string.kestrune"), "\"opacity\" is not a number"},
      {"mask entry not a PNG", fixture("damaged_mask_entry.kestrune"), "Mask PNG is not a valid image"},
      {"picture entry missing", fixture("damaged_picture_missing.kestrune"), "Missing asset: assets/p_photo.png"},
  };
  // The valid file mutated as the other damage of the campaign was: a layer that is no object, a
  // liquify grid of the wrong length, and a damaged record inside a group.
  Archive notAnObject = entriesOf(fixture("valid_image_mask.kestrune"));
  notAnObject.manifest["layers"][1] = Json::array({"not", "a", "record"});
  cases.push_back({"a layer that is no object", archiveOf(notAnObject), "Layer record: not an object"});
  Archive liquify = entriesOf(fixture("valid_image_mask.kestrune"));
  liquify.manifest["layers"][1]["liquifyMesh"] = {
      {"assetRef", "liquify/p.mesh"}, {"gridW", 4}, {"gridH", 4}, {"anchorRect", Json::array({0, 0, 64, 64})}};
  liquify.entries["liquify/p.mesh"] = Bytes(100, 7);
  cases.push_back({"a liquify grid of the wrong length", archiveOf(liquify), "liquify mesh displaced bytes length 100"});
  Archive grouped = entriesOf(fixture("damaged_record_bounds_string.kestrune"));
  Json group = grouped.manifest["layers"][0];
  group["id"] = "g";
  group["type"] = "group";
  group["children"] = Json::array({grouped.manifest["layers"][1]});
  grouped.manifest["layers"][1] = group;
  cases.push_back({"a damaged record inside a group", archiveOf(grouped), "\"bounds\" is not a list"});
  return cases;
}

struct LogLines {
  std::vector<std::string> lines;
  LogLines() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
  }
  bool has(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// The damaged record: the second top-level layer, or the group's one child there.
EditorLayerPtr damagedLayerOf(const LayerList& layers) {
  const EditorLayerPtr& second = layers[1];
  if (const auto children = second->groupChildren()) return (*children)[0];
  return second;
}
const Json& damagedRecordOf(const Json& manifest) {
  const Json& second = manifest["layers"][1];
  return second.is_object() && second.contains("children") ? second["children"][0] : second;
}

TEST(DamagedRecords, TheDocumentOpensWithTheDamagedRecordKeptAndWrittenBackUnchanged) {
  const KestruneProjectService service;
  for (const Damaged& c : damagedFiles()) {
    SCOPED_TRACE(c.what);
    const Archive stored = entriesOf(c.file);
    LogLines log;
    const KestruneLoadResult loaded = await(service.loadFromBytes(c.file));
    ASSERT_EQ(loaded.document.layers.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<const ShapeLayer>(loaded.document.layers[0]));
    const auto kept = std::dynamic_pointer_cast<const KeptLayerRecord>(damagedLayerOf(loaded.document.layers));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(log.has("kept as stored - ")) << "no log line names the record";
    EXPECT_TRUE(log.has(c.logged));

    KestruneSaveOptions options;
    options.pages = loaded.pages;
    const Bytes saved = await(service.saveToBytes(loaded.document, options));
    const Archive written = entriesOf(saved);
    const Json& storedRecord = damagedRecordOf(stored.manifest);
    EXPECT_EQ(withStoredId(damagedRecordOf(written.manifest), storedRecord), storedRecord);
    // Every entry a record of the stored file names comes back with its bytes: the damaged
    // record's too.
    for (const auto& [name, bytes] : stored.entries) {
      if (stored.manifest.dump().find('"' + name + '"') == std::string::npos) continue;
      ASSERT_TRUE(written.entries.count(name)) << name;
      EXPECT_EQ(written.entries.at(name), bytes) << name;
    }
    // The saved copy reads the same way.
    const KestruneLoadResult again = await(service.loadFromBytes(saved));
    ASSERT_EQ(again.document.layers.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(damagedLayerOf(again.document.layers)));
  }
}

TEST(DamagedRecords, TheValidFileReadsEveryLayerAsItsKind) {
  const KestruneLoadResult loaded = await(KestruneProjectService().loadFromBytes(fixture("valid_image_mask.kestrune")));
  ASSERT_EQ(loaded.document.layers.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<const ShapeLayer>(loaded.document.layers[0]));
  const auto image = std::dynamic_pointer_cast<const ImageLayer>(loaded.document.layers[1]);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->fields().mask);
}

TEST(DamagedRecords, AManifestThatCannotBeReadStillRefusesTheFile) {
  Archive archive = entriesOf(fixture("valid_image_mask.kestrune"));
  archive.manifest["layers"] = "not a list";
  EXPECT_THROW(await(KestruneProjectService().loadFromBytes(archiveOf(archive))), KestruneProjectTypeError);
  archive.manifest = Json::array();
  EXPECT_THROW(await(KestruneProjectService().loadFromBytes(archiveOf(archive))), KestruneProjectTypeError);
}

}  // namespace
}  // namespace kestrune::project
