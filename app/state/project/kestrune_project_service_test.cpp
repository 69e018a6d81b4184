/*
 * Exercises loading and saving of .kestrune archives end to end and compares results down to entry
 * bytes, manifest key order and zip method. Manifests are built as ordered JSON by small helpers,
 * packed by archiveWith() or by Python's zipfile, passed to ServiceTest::load, saved again and
 * read back with manifestOf() or with python3 and unzip as child processes. Loading gives layers
 * new ids, so comparisons first map the old ids through the layerIds table of the load result.
 * Colour profiles, watermark logos, carried LUTs, patterns and log settings live in process-wide
 * objects. The fixture resets the profile store, the logo cache and the platform folders around a
 * test; tests that touch other shared state put it right themselves.
 */
#include "app/state/project/kestrune_project_service.h"

#include "app/services/patterns/user_pattern_store.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/core/sha256.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/services/color/icc/icc_test_profiles_test.h"
#include "app/services/color/icc/icc_profile.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/services/image/watermark_logo_cache.h"
#include "app/generators/generator_families.h"
#include "app/services/project/layer_kind_codecs.h"
#include "app/services/project/layer_serialization.h"
#include "app/services/project/zip_reader.h"
#include "app/services/project/zip_writer.h"
#include "app/core/app_data_directory.h"
#include "app/state/appicon_studio_state.h"
#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using toolkit::testing::await;

// --- peers

struct Peer {
  // Stays -1 when the process does not start, runs out of time or crashes, so a caller's check for
  // 0 fails in those cases too.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end and collects both output streams. The arguments go as a list with no
// shell between, so paths with spaces need no quoting.
Peer runArchivePeer(const std::string& program, const QStringList& arguments) {
  Peer result;
  QProcess process;
  process.start(QString::fromStdString(program), arguments);
  // False after 60 seconds or when the program could not be started; the result then keeps -1 and
  // empty texts.
  if (!process.waitForFinished(60000)) return result;
  // An exit code means something only after a normal exit, so a crash is mapped to -1 rather than
  // to whatever number the process left.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

// Raw bytes need not be valid UTF-8 and so cannot stand in a JSON string; base64 carries them to
// and from the Python tool.
std::string archiveBase64Of(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
      .toBase64()
      .toStdString();
}

Bytes archiveFromBase64(const std::string& text) {
  const QByteArray b = QByteArray::fromBase64(QByteArray::fromStdString(text));
  // The braces pick the vector's iterator-range constructor: the result holds the decoded bytes,
  // not two elements.
  return {b.begin(), b.end()};
}

// Takes the characters as they are, without a terminating zero, so the size equals the length of
// the text.
Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A temporary folder that is deleted together with the object. Whatever a child process writes
// there has to be read before the Scratch goes out of scope.
class Scratch {
 public:
  std::filesystem::path path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  void write(const std::string& name, const Bytes& bytes) const {
    // Binary mode keeps newline bytes as they are. The stream closes when the function returns, so
    // a child process started afterwards sees the whole file.
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  QTemporaryDir dir_;
};

// An archive made by Python's zipfile from (name, bytes, method) rows.
struct ForeignEntry {
  std::string name;
  Bytes bytes;
  // The zip format's method number: 8 is deflate, 0 is stored.
  int method = 8;
};

// Describes the entries in spec.json, lets the Python tool build a.zip from it and reads that file
// back. The rows are a JSON array, so the order of the entries reaches the tool.
Bytes pythonArchive(const std::vector<ForeignEntry>& entries) {
  Scratch scratch;
  nlohmann::json spec;
  spec["entries"] = nlohmann::json::array();
  for (const ForeignEntry& e : entries) {
    spec["entries"].push_back({{"name", e.name}, {"data", archiveBase64Of(e.bytes)}, {"method", e.method}});
  }
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool below opens it.
  std::ofstream(scratch.path("spec.json")) << spec.dump();
  const Peer made = runArchivePeer(KESTRUNE_PYTHON3, {QString::fromStdString(KESTRUNE_ZIPFILE_TOOL), "make",
                                               QString::fromStdString(scratch.path("a.zip").string()),
                                               QString::fromStdString(scratch.path("spec.json").string())});
  // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
  // value. After a failure the function still returns whatever a.zip holds, possibly nothing.
  EXPECT_EQ(made.exitCode, 0) << made.err;
  std::ifstream in(scratch.path("a.zip"), std::ios::binary);
  // The streambuf iterators hand over raw bytes; formatted stream iterators would skip bytes that
  // look like white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both maps are keyed by name, so two entries of one name collapse into one there. The names list
// keeps the repeats and is the member to count in.
struct PythonView {
  std::vector<std::string> names;  // archive order
  std::map<std::string, Bytes> data;
  std::map<std::string, int> method;
};

// Python's zipfile reads every entry (testzip first); unzip -t tests the archive too.
PythonView pythonRead(const Bytes& archive) {
  Scratch scratch;
  scratch.write("a.kestrune", archive);
  const QString file = QString::fromStdString(scratch.path("a.kestrune").string());
  // The unzip result is checked on its own and does not stop the read: a complaint from unzip
  // still leaves the Python view for the caller's comparisons.
  const Peer unzip = runArchivePeer(KESTRUNE_UNZIP, {"-t", file});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
  const Peer check = runArchivePeer(KESTRUNE_PYTHON3, {QString::fromStdString(KESTRUNE_ZIPFILE_TOOL), "check", file});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  PythonView view;
  // After a failed check the output need not be JSON, so parsing is skipped. The caller gets an
  // empty view, in which its lookups fail.
  if (check.exitCode != 0) return view;
  const auto report = toolkit::parseJsonText<nlohmann::json>(check.out);
  // Python's testzip gives None when the CRCs match and otherwise the name of the first bad entry;
  // None arrives here as JSON null.
  EXPECT_TRUE(report["testzip"].is_null());
  for (const auto& e : report["entries"]) {
    const std::string name = e["name"];
    view.names.push_back(name);
    view.data[name] = archiveFromBase64(e["data"]);
    view.method[name] = e["method"];
  }
  return view;
}

// The manifest's top-level keys in order, as Python's json reads them.
std::vector<std::string> pythonManifestKeys(const Bytes& archive) {
  Scratch scratch;
  scratch.write("a.kestrune", archive);
  // A Python dict keeps the order in which json.loads met the keys. They are printed as a list
  // because a list keeps that order when it is parsed again here, while the sorted object type of
  // nlohmann::json would lose it.
  const Peer keys = runArchivePeer(KESTRUNE_PYTHON3,
                            {"-c",
                             "import json,sys,zipfile\n"
                             "m=json.loads(zipfile.ZipFile(sys.argv[1]).read('manifest.json').decode('utf-8'))\n"
                             "print(json.dumps(list(m.keys())))",
                             QString::fromStdString(scratch.path("a.kestrune").string())});
  EXPECT_EQ(keys.exitCode, 0) << keys.err;
  if (keys.exitCode != 0) return {};
  return toolkit::parseJsonText<nlohmann::json>(keys.out).get<std::vector<std::string>>();
}

// Reads the manifest with the project's own zip reader and default policy into ordered JSON, so
// the keys keep the order they have in the file.
Json manifestOf(const Bytes& archive) {
  auto reader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(archive));
  const ZipEntry* entry = reader.find("manifest.json");
  EXPECT_NE(entry, nullptr);
  // The failure has been recorded by the check above; returning null JSON avoids using the null
  // entry pointer.
  if (!entry) return Json();
  return toolkit::parseJsonText<Json>(KestruneArchivePolicy::defaults().readBytes(reader, *entry));
}

// Gives the manifest's exact text for checks that parsing would hide, such as indentation or
// 1320.0 against 1320. The archive has to hold a manifest.json.
std::string manifestText(const Bytes& archive) {
  auto reader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(archive));
  const Bytes bytes = KestruneArchivePolicy::defaults().readBytes(reader, *reader.find("manifest.json"));
  return std::string(bytes.begin(), bytes.end());
}

// --- fixtures

std::string hex40(char c) { return std::string(40, c); }

// Pattern entries are named by this digest of their bytes. The hash has to be closed before the
// digest is asked for.
std::string sha256Hex(const Bytes& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  sha.close();
  return sha.hexDigest();
}

// Makes 64 bytes that tell one seed from another: byte i is seed * 31 + i, cut to 8 bits. Seed 1
// gives 31 to 94; seed 9 starts at 279 - 256 = 23. Seeds collide only when they differ by a
// multiple of 256. The bytes are no real image, even where an entry name ends in .png.
Bytes pattern(int seed) {
  Bytes b(64);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return b;
}

// Sets the position and leaves the other members of the anchor at their defaults.
PathAnchor anchorAt(double x, double y) {
  PathAnchor a;
  a.position = Point{x, y};
  return a;
}

// The numbers are doubles on purpose: they print as 1.0 and 0.0, and some tests compare the dumped
// text of whole records.
Json identity() { return Json::array({1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0}); }

// The common fields of a layer record, in a fixed order that the ordered JSON keeps. Tests append
// the keys of a kind after "type" or overwrite one of these in place.
Json record(const std::string& id, const std::string& type) {
  Json r;
  r["id"] = id;
  r["name"] = "Layer " + id;
  r["isVisible"] = true;
  r["isLocked"] = false;
  r["opacity"] = 1.0;
  r["blendMode"] = 3;
  r["transform"] = identity();
  r["bounds"] = Json::array({0.0, 0.0, 100.0, 50.0});
  r["pivotX"] = 0.5;
  r["pivotY"] = 0.5;
  r["type"] = type;
  return r;
}

// The read names no built-in codec reads yet: their records stay kept.
std::vector<std::string> keptTypeNames() {
  std::vector<std::string> names;
  for (const std::string& type : layerTypeReadOrder()) {
    bool builtIn = false;
    // The flag is carried through the loop, so one codec with the same type is enough to drop the
    // name from the list.
    for (const BuiltInLayerKindCodec& codec : builtInLayerKindCodecs()) builtIn = builtIn || codec.type == type;
    if (!builtIn) names.push_back(type);
  }
  names.push_back("frame");
  names.push_back("hologram");  // a type no build knows
  // The fixture gives masks, liquify entries and filter maps to records 3 to 8: with every read
  // name built, types of a later build stand in for them.
  for (int i = 1; names.size() < 8; ++i) names.push_back("futureKind" + std::to_string(i));
  // The list has at least eight names. If a built-in codec exists for each read name, it is frame,
  // hologram and futureKind1 to futureKind6; foreignFile() relies on this to reach its records 4,
  // 5 and 6.
  return names;
}

// Encodes a w by h mask whose bytes count up from base: mask(4, 3, 40) holds 40 to 51. It goes
// through MaskCodec, the project's own encoder, so a mask that is decoded and encoded again can be
// compared byte for byte.
Bytes mask(int w, int h, std::uint8_t base) {
  LayerMask m;
  // The width is widened before the multiplication, so the product is computed as std::size_t and
  // not as int.
  Bytes plane(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(base + i);
  m.pixels = std::make_shared<const Bytes>(plane);
  m.width = w;
  m.height = h;
  m.anchorRect = Rect{0, 0, static_cast<double>(w), static_cast<double>(h)};
  return MaskCodec::encodePng(m);
}

// Every "id" of a node and every reference key replaced through the map.
Json withIdsMapped(Json value, const LayerIdMap& ids) {
  // Builds the expected records of a round trip. The value is taken as a copy, so the manifest it
  // came from stays as it was for later comparisons.
  const auto& refs = layerReferenceKeys();
  // A std::function, because the walk calls itself for nested arrays and objects.
  std::function<void(Json&)> walk = [&](Json& v) {
    if (v.is_array()) {
      for (Json& item : v) walk(item);
    } else if (v.is_object()) {
      // Only an object with both a type and a string id counts as a node. A filter such as {"id":
      // "map", "mapSha": ...} has no type, so its id is left alone.
      const bool node = v.contains("type") && v.contains("id") && v["id"].is_string();
      for (auto& [key, item] : v.items()) {
        // The id is replaced in nodes alone, while a reference key is replaced in whatever object
        // it stands.
        if (item.is_string() && ((node && key == "id") || std::find(refs.begin(), refs.end(), key) != refs.end())) {
          auto it = ids.find(item.get<std::string>());
          // An id without an entry in the map stays as it is, as does a reference to a layer the
          // file does not have.
          if (it != ids.end()) item = it->second;
        } else {
          // Strings that are neither ids nor references land here too; the walk does nothing for a
          // value that is no array and no object.
          walk(item);
        }
      }
    }
  };
  walk(value);
  return value;
}

// User CMYK profiles are looked up in a private data folder.
struct ServiceTest : ::testing::Test {
  // The platform folders are exchanged first and the directory and stores reset after that, so
  // that what they look up from then on comes from the private folder and not from the home of
  // whoever runs the tests.
  void SetUp() override {
    // Ends the set-up before the folders are redirected if no temporary folder could be made.
    ASSERT_TRUE(home_.isValid());
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(home_.path().toStdString()));
    AppDataDirectory::resetForTesting();
    CmykProfileStore::instance().resetForTesting();
    WatermarkLogoCache::instance().clear();
  }
  // Empties the shared stores while the private folder is still in place and gives the platform
  // folders back last. home_ outlives this call, since it is destroyed with the fixture object.
  void TearDown() override {
    CmykProfileStore::instance().resetForTesting();
    WatermarkLogoCache::instance().clear();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }
  // Where a "user:" id's profile file lies.
  std::filesystem::path userProfileFile(const std::string& id) const {
    // Cuts the five characters of "user:" from the id: "user:ab12" becomes
    // color_profiles/ab12.icc.
    return AppDataDirectory::primary() / "color_profiles" / (id.substr(5) + ".icc");
  }
  // gtest builds a new fixture object for each test, so each one starts with an empty folder of
  // its own.
  QTemporaryDir home_;

  // Waits for the asynchronous load and lets its exception through, which the refusal tests depend
  // on. The service object is made afresh, so nothing passes from a load to a later save through
  // it.
  KestruneLoadResult load(const Bytes& bytes, KestruneLoadOptions options = {}) {
    return await(KestruneProjectService().loadFromBytes(bytes, options));
  }
  // With the default options no page list is given, and the document is written in the single-page
  // form, format version 4.
  Bytes save(const EditorDocumentState& state, KestruneSaveOptions options = {}) {
    return await(KestruneProjectService().saveToBytes(state, options));
  }
};

// A foreign family file: two pages of kept records of every read name and an unknown one,
// nested groups, every kind of entry the records name, all the page records, a CMYK profile,
// a watermark logo, EXIF, AI, brand and chat entries.
struct ForeignFile {
  // The archive's rows with manifest.json in front; the tests look up the original bytes here
  // after saving.
  std::vector<ForeignEntry> entries;
  // The same JSON that was dumped into manifest.json, kept so that what is written back can be
  // compared key by key.
  Json manifest;
  std::set<std::string> referenced;  // entries that must come back byte-equal
  // "user:" followed by the content hash of the profile bytes, so that the entry's bytes agree
  // with the id.
  std::string profileId;
  // The bare SHA-256 digits. References in records put "user:" in front, entry names put them
  // between "patterns/" and ".png".
  std::string patternDigits;
  std::string orphanDigits;  // a pattern whose bytes do not hash to its name
};

ForeignFile foreignFile() {
  ForeignFile f;
  const Bytes profile = kestrune::testing::makeCmykProfile();
  f.profileId = "user:" + iccContentHash(profile);
  const Bytes patternBytes = pattern(1);
  f.patternDigits = sha256Hex(patternBytes);
  // Has the length and alphabet of a SHA-256 digest, but it is not the digest of the pattern(2)
  // bytes stored under it below.
  f.orphanDigits = std::string(64, 'e');

  // Adds an entry and, unless told otherwise, marks it as one that must come back byte-equal.
  // Entries that are dropped, or reach the save by way of the options or the metadata, are added
  // with referenced false.
  auto add = [&](const std::string& name, Bytes bytes, bool referenced = true, int method = 8) {
    f.entries.push_back({name, std::move(bytes), method});
    if (referenced) f.referenced.insert(name);
  };

  Json page1 = Json::array();
  int n = 0;
  // The records are numbered from 1 and given ids L1, L2 and so on. The conditions below spread
  // the different kinds of entry over them, so one pass covers masks, liquify meshes, filter maps,
  // patterns, LUTs and layer references.
  for (const std::string& type : keptTypeNames()) {
    const std::string id = "L" + std::to_string(++n);
    Json r = record(id, type);
    r["src"] = "assets/" + id + ".png";
    add("assets/" + id + ".png", pattern(100 + n));
    // Records 3 and 6 get a mask, and so does each further multiple of three.
    if (n % 3 == 0) {
      r["mask"] = {{"asset", "masks/" + id + ".png"}, {"enabled", true}};
      add("masks/" + id + ".png", mask(4, 3, static_cast<std::uint8_t>(n)));
    }
    // Records 4 and 8 get a liquify mesh, which is why the type list has to reach eight names.
    if (n % 4 == 0) {
      r["liquify"] = {{"mesh", "liquify/" + id + ".bin"}};
      add("liquify/" + id + ".bin", pattern(200 + n));
    }
    // Record 5 carries a filter map, found by its mapSha in the entry name assets/filtermap_ plus
    // 40 times the letter a. It also names one pattern whose bytes fit its digits and one whose
    // bytes do not.
    if (n == 5) {
      r["filters"] = Json::array({{{"id", "map"}, {"mapSha", hex40('a')}}});
      add("assets/filtermap_" + hex40('a') + ".png", pattern(7));
      r["effects"] = Json::array({{{"type", "patternOverlay"}, {"pattern", "user:" + f.patternDigits}},
                                  {{"type", "patternOverlay"}, {"pattern", "user:" + f.orphanDigits}}});
    }
    if (n == 1) r["adjustments"] = {{"lutId", "user_warm-1"}};
    // A reference from one layer to another, which has to follow L1 to its new id.
    if (n == 2) r["sourceId"] = "L1";
    page1.push_back(r);
  }
  add("user_luts/user_warm-1.png", pattern(9));
  add("patterns/" + f.patternDigits + ".png", patternBytes);
  // Not marked as referenced: although record 5 names this pattern, the save is expected to leave
  // it out.
  add("patterns/" + f.orphanDigits + ".png", pattern(2), false);

  // Nested groups on the second page, in the form the group writer gives them (their bounds
  // are those of their children, kept records that cover nothing); a child names a layer of the
  // first page.
  const auto groupRecord = [](const std::string& id) {
    Json g = record(id, "group");
    // The key exists already, so the assignment changes its value and not its place; the group
    // record keeps its bounds between transform and pivotX.
    g["bounds"] = Json::array({0.0, 0.0, 0.0, 0.0});
    g["isExpanded"] = true;
    g["isFrame"] = false;
    return g;
  };
  Json inner = groupRecord("G2");
  inner["children"] = Json::array({record("C1", "shape"), record("C2", "text")});
  inner["children"][0]["src"] = "assets/C1.png";
  // Points from the second page to a layer of the first one, so it comes out right only if the id
  // table covers the whole file and not a single page.
  inner["children"][1]["layerId"] = "L3";
  add("assets/C1.png", pattern(50));
  Json outer = groupRecord("G1");
  outer["children"] = Json::array({inner, record("C3", "image")});
  // L1 stands on both pages. Both uses have to end up with the same new id, or references and role
  // keys would become ambiguous.
  Json page2 = Json::array({outer, record("L1", "hologram")});  // the same old id as a page-1 layer

  Guide guide{"g1", GuideAxis::vertical, 40.5, std::nullopt};
  ExportSlice slice{"s1", "Hero", Rect{1, 2, 30, 40}};
  WorkPath workPath;
  workPath.subpaths.push_back(VectorPath{{anchorAt(1, 2), anchorAt(5, 9)}, false});
  PageTransition transition{TransitionKind::slide, 700, TransitionDirection::up};
  // One override and one meta entry belong to L2 and must move to its new id. The key zz names no
  // layer and has to stay.
  Json localization = {{"baseLocale", "en"},
                       {"activeLocale", "en"},
                       {"locales", Json::array({"en", "de"})},
                       {"overrides", {{"de", {{"L2", {{"content", "Hallo"}}}, {"zz", {{"content", "x"}}}}}}},
                       {"meta", {{"L2", {{"doNotTranslate", true}}}}}};

  Json pages = Json::array();
  // Both pages get the same guides, slices, work path and localization. They differ in id, name,
  // layers, channel bytes and the hidden flag, so a mix-up between the pages shows in those.
  for (int i = 0; i < 2; ++i) {
    Json p;
    p["id"] = i == 0 ? "page-a" : "page-b";
    p["name"] = i == 0 ? "Cover" : "Back";
    // 4278190335 is 0xFF0000FF. The value does not fit a signed 32-bit int, hence the suffix.
    p["backgroundFill"] = {{"type", "solid"}, {"color", 4278190335u}};
    p["isBackgroundTransparent"] = false;
    p["safeZonePadding"] = 12.0;
    p["guides"] = Json::array({guide.toJson()});
    p["alphaChannels"] = Json::array({{{"id", "ch1"},
                                        {"name", "Selection"},
                                        {"width", 4},
                                        {"height", 3},
                                        {"placement", identity()},
                                        {"asset", "channels/" + p["id"].get<std::string>() + "/ch1.png"}}});
    // The plane counts up from 40 on the first page and from 41 on the second, so channels that
    // were swapped between pages would not compare equal.
    add("channels/" + p["id"].get<std::string>() + "/ch1.png", mask(4, 3, static_cast<std::uint8_t>(40 + i)));
    p["workPath"] = workPath.toJson();
    p["slices"] = Json::array({slice.toJson()});
    p["localization"] = localization;
    p["layers"] = i == 0 ? page1 : page2;
    p["lock"] = "content";
    // The first page has no hidden key at all; the comparison after saving treats an absent key as
    // false.
    if (i == 1) p["hidden"] = true;
    p["transition"] = *transition.toJson();
    p["holdMs"] = 4500;
    pages.push_back(p);
  }

  Json m;
  // Both pages share the document's canvas size, so version 5 is also what the save has to choose
  // for them.
  m["version"] = 5;
  m["name"] = "Foreign";
  m["canvasWidth"] = 640.0;
  m["canvasHeight"] = 480.0;
  m["dpi"] = 300.0;
  m["metadata"] = {{"title", "T"}, {"author", "A"}};
  m["colorMode"] = "cmyk";
  m["cmykProfile"] = {{"id", f.profileId}, {"description", "Press"}, {"intent", "perceptual"}};
  m["pages"] = pages;
  // The studio roles are keyed by layer id: L1 is a real layer and is mapped, keep is none and
  // stays.
  m["studio"] = {{"deviceId", "none"}, {"roles", {{"L1", "hero"}, {"keep", "x"}}}};
  m["userLuts"] = {{"user_warm-1", "Warm"}};
  m["watermark"] = {{"enabled", true}, {"text", "(c)"}, {"logoAssetId", "logo1"}};
  m["template"] = {{"templateId", "t1"}, {"roles", {{"L2", "headline"}}}};
  f.manifest = m;

  add("color_profiles/" + f.profileId.substr(5) + ".icc", profile);
  add("assets/watermark_logo1.png", pattern(11));
  // These entries are checked by name in the test below: most reach the save through the load
  // result, and notes/unknown.txt has to vanish.
  add("metadata/exif.bin", pattern(12), false);
  add("ai_chat.json", textBytes("{\"messages\":[]}"), false);
  add("brand.json", textBytes("{\"brand\":1}"), false);
  add("brand/options/o1.png", pattern(13), false);
  add("ai_results.json", textBytes("{}"), false);
  // Stored rather than deflated; the test expects the same method after saving.
  add("ai_results/r1.png", pattern(14), false, 0);
  add("notes/unknown.txt", textBytes("never read"), false);
  // The manifest is dumped last, when it is complete, and put in front of the other rows so that
  // it becomes the archive's first entry.
  const std::string text = m.dump(2);
  f.entries.insert(f.entries.begin(), ForeignEntry{"manifest.json", textBytes(text), 8});
  return f;
}

// Loads the foreign file, checks what the load brought into the document and the shared stores,
// saves it and compares entries and records with the originals.
TEST_F(ServiceTest, ForeignFileComesBackWithEveryEntryAndRecord) {
  const ForeignFile foreign = foreignFile();
  const KestruneLoadResult loaded = load(pythonArchive(foreign.entries));

  ASSERT_EQ(loaded.pages.size(), 2u);
  EXPECT_EQ(loaded.pages[0].id, "page-a");
  EXPECT_EQ(loaded.pages[1].name, "Back");
  EXPECT_TRUE(loaded.pages[1].isHidden);
  EXPECT_EQ(loaded.pages[0].holdMs, 4500);
  EXPECT_EQ(loaded.pages[0].lock, PageLock::content);
  EXPECT_EQ(loaded.document.layers.size(), keptTypeNames().size());
  EXPECT_EQ(loaded.document.dpi, 300);
  EXPECT_EQ(loaded.document.metadata.title, "T");
  // Has to be fatal, because the next line dereferences the blob.
  ASSERT_TRUE(loaded.document.metadata.exifBlob);
  EXPECT_EQ(*loaded.document.metadata.exifBlob, pattern(12));
  EXPECT_EQ(loaded.document.alphaChannels.size(), 1u);
  EXPECT_EQ(loaded.designChat, textBytes("{\"messages\":[]}"));
  ASSERT_TRUE(loaded.brandArchive && loaded.aiResults);
  // Two entries: brand.json and brand/options/o1.png. The AI results are two in the same way, the
  // JSON file and the file in the folder.
  EXPECT_EQ(loaded.brandArchive->size(), 2u);
  EXPECT_EQ(loaded.aiResults->size(), 2u);
  // The profile is registered, the logo is in its cache, the user libraries got nothing.
  EXPECT_TRUE(CmykProfileStore::instance().embeddedBytes(foreign.profileId));
  ASSERT_TRUE(WatermarkLogoCache::instance().bytesFor("logo1"));
  // The one old id used on both pages got one new id; references and role keys follow.
  const std::string l1 = loaded.layerIds.at("L1");
  EXPECT_EQ(loaded.pages[1].document.layers[1]->id, l1);
  EXPECT_NE(l1, "L1");
  EXPECT_EQ(loaded.studio->at("roles").begin().key(), l1);
  EXPECT_EQ(loaded.document.templateMeta->roles.count(loaded.layerIds.at("L2")), 1u);
  const LocaleLayerMap& de = loaded.document.localization->overrides().at("de");
  EXPECT_EQ(de.begin()->first, loaded.layerIds.at("L2"));
  EXPECT_EQ(de.begin()->second.content, "Hallo");
  EXPECT_TRUE(de.count("zz"));
  EXPECT_TRUE(loaded.document.localization->meta().at(loaded.layerIds.at("L2")).doNotTranslate);

  // The pages, studio data, chat, brand and AI entries are not part of the document state. A
  // caller has to hand them from the load result to the save, or they are not written.
  KestruneSaveOptions options;
  options.pages = loaded.pages;
  options.studioMeta = loaded.studio;
  options.designChat = loaded.designChat;
  options.brandArchive = loaded.brandArchive;
  options.aiResults = loaded.aiResults;
  const Bytes saved = save(loaded.document, options);

  const PythonView view = pythonRead(saved);
  std::map<std::string, Bytes> original;
  for (const ForeignEntry& e : foreign.entries) original[e.name] = e.bytes;
  for (const std::string& name : foreign.referenced) {
    if (name.rfind("channels/", 0) == 0) continue;  // re-encoded; compared as planes below
    ASSERT_TRUE(view.data.count(name)) << name;
    EXPECT_EQ(view.data.at(name), original.at(name)) << name;
  }
  // These were added without the referenced mark, so the loop above does not cover them.
  for (const char* name : {"ai_chat.json", "brand.json", "brand/options/o1.png", "ai_results.json",
                           "ai_results/r1.png", "metadata/exif.bin"}) {
    ASSERT_TRUE(view.data.count(name)) << name;
    EXPECT_EQ(view.data.at(name), original.at(name)) << name;
  }
  EXPECT_EQ(view.method.at("ai_results/r1.png"), 0);
  EXPECT_EQ(view.method.at("ai_results.json"), 8);
  // The digits do not match the bytes, so the pattern is not written although a kept record still
  // names it.
  EXPECT_FALSE(view.data.count("patterns/" + foreign.orphanDigits + ".png"));
  EXPECT_FALSE(view.data.count("notes/unknown.txt"));

  // The records and page records equal the originals with ids mapped.
  const Json written = toolkit::parseJsonText<Json>(view.data.at("manifest.json"));
  EXPECT_EQ(written["version"], 5);
  EXPECT_EQ(written["userLuts"], foreign.manifest["userLuts"]);
  EXPECT_EQ(written["cmykProfile"], foreign.manifest["cmykProfile"]);
  EXPECT_EQ(written["watermark"]["logoAssetId"], "logo1");
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& before = foreign.manifest["pages"][i];
    const Json& after = written["pages"][i];
    // A strict comparison of the kept records, nested groups included; apart from the mapped ids
    // nothing in them may change.
    EXPECT_EQ(after["layers"], withIdsMapped(before["layers"], loaded.layerIds)) << "page " << i;
    for (const char* key : {"id", "name", "backgroundFill", "isBackgroundTransparent", "safeZonePadding", "guides",
                            "workPath", "slices", "lock", "transition", "holdMs"}) {
      EXPECT_EQ(after[key], before[key]) << key;
    }
    EXPECT_EQ(after.value("hidden", false), before.value("hidden", false));
    const Json& channel = after["alphaChannels"][0];
    EXPECT_EQ(channel["id"], "ch1");
    // The channel's entry name is the writer's choice and the PNG is encoded anew, so the asset
    // path is taken from the written manifest and the decoded planes are compared.
    const auto plane = MaskCodec::decodePng(view.data.at(channel["asset"].get<std::string>()));
    const auto expected = MaskCodec::decodePng(original.at(before["alphaChannels"][0]["asset"].get<std::string>()));
    EXPECT_EQ(plane.plane, expected.plane);
  }
}

// --- versions and refusals

Bytes archiveWith(const Json& manifest, std::vector<ForeignEntry> extra = {}) {
  ZipWriter writer;
  // The manifest is dumped without indentation: loading must not depend on the layout of the text.
  writer.addFile("manifest.json", textBytes(manifest.dump()));
  for (ForeignEntry& e : extra) writer.addFile(e.name, std::move(e.bytes));
  return writer.finish();
}

// A small single-page manifest that loads. It has no version, name or isBackgroundTransparent, so
// tests can check what an absent key means or add one key to see its effect.
Json singlePage() {
  Json m;
  m["canvasWidth"] = 100;
  m["canvasHeight"] = 80;
  m["backgroundFill"] = {{"type", "solid"}, {"color", 4294967295u}};
  m["layers"] = Json::array({record("a", "text")});
  return m;
}

// Wraps a value as the pages of a version 5 manifest. It is passed on unchecked, so the refusal
// tests can give an object or an empty array.
Json multiPage(Json pages) {
  Json m;
  m["version"] = 5;
  m["canvasWidth"] = 100;
  m["canvasHeight"] = 80;
  m["pages"] = std::move(pages);
  return m;
}

// The two keys a page cannot do without: leaving out either one is refused, as the cases "no
// layers" and "no fill" show.
Json page(Json layers = Json::array()) {
  return {{"backgroundFill", {{"type", "solid"}, {"color", 1}}}, {"layers", std::move(layers)}};
}

// A family file whose layers are of every kind the codecs read, written in the writer's own
// form, plus a record of a kind no build knows and one with a bad value: loading and saving it
// gives every record back with its ids mapped, and every mask entry byte-equal.
TEST_F(ServiceTest, RecordsOfTheVectorTextFillLensGeneratorAndAdjustmentKindsComeBackAsWritten) {
  // Has to come first, since the record E below names a generator family that must be known when
  // it is read.
  installGeneratorFamilies();
  // Reads a record and writes it at once, which fills in the codec's defaults and puts the keys in
  // its order. A later load and save then has to reproduce the text exactly. The asset lookup
  // gives nothing, so masks get lost on the way.
  const auto canonical = [](Json r) { return layerToJson(*layerFromJson(r, [](const std::string&) { return AssetBytes(); })).record; };
  // Overwrites a key that exists at its old place and appends a new one at the end, as ordered
  // JSON does.
  const auto with = [](Json r, const Json& more) {
    for (auto it = more.begin(); it != more.end(); ++it) r[it.key()] = it.value();
    return r;
  };
  // The 4 by 3 size agrees with the planes that mask(4, 3, ...) makes for the two entries below.
  const auto maskRecord = [](const std::string& id) {
    return Json{{"assetRef", "masks/" + id + ".png"}, {"width", 4}, {"height", 3}, {"anchorRect", {0.0, 0.0, 4.0, 3.0}},
                {"isEnabled", true}, {"isInverted", false}, {"feather", 0.0}, {"contractExpand", 0}, {"smooth", 0.0}};
  };
  const Json red = {{"type", "solid"}, {"color", 4294901760u}};
  // The positions matter further down: G is 5, E is 9, A is 10, U is 11 and B is 12. U has a type
  // without a codec, and B is a shape whose strokeWidth is a word instead of a number.
  Json layers = Json::array({
      canonical(with(record("T", "text"), toolkit::parseJsonText<Json>(R"({"content":"Hi 😀 é","fontSize":32.0,"fillStyle":{"type":"solid","color":4278190080},
        "lineHeight":1.3,"runs":[{"s":3,"e":5,"fontSize":40.0}],"bounds":[0.0,0.0,200.0,120.0]})"))),
      canonical(with(record("S", "shape"), {{"shapeType", "star"}, {"fillStyle", red}, {"starPoints", 6}})),
      canonical(with(record("N", "line"), {{"startX", 0}, {"startY", 0}, {"endX", 50}, {"endY", 5}, {"endCap", "triangle"}})),
      canonical(with(record("P", "path"), toolkit::parseJsonText<Json>(R"({"path":{"anchors":[{"x":0,"y":0},{"x":9,"y":9}],"closed":false}})"))),
      canonical(with(record("D", "drawing"), toolkit::parseJsonText<Json>(R"({"strokes":[{"points":[[0,0],[4,4]],"fillStyle":{"type":"solid","color":4278190080},"strokeWidth":3}]})"))),
      canonical(with(record("G", "gradientFill"), {{"shape", "radial"}, {"mask", maskRecord("G")}})),
      canonical(with(record("V", "vector_icon"), {{"svgPath", "M0 0L24 24"}, {"fillStyle", red}})),
      canonical(with(record("O", "spotlight"), {{"darkness", 0.4}})),
      canonical(with(record("M", "magnifier"), {{"refraction", 0.8}})),
      canonical(with(record("E", "generator"), toolkit::parseJsonText<Json>(R"({"recipe":{"family":"pixel","token":"noise","seed":3}})"))),
      canonical(with(record("A", "adjustment"), {{"kind", "exposure"}, {"adjustments", {{"exposure", 0.5}}}, {"mask", maskRecord("A")}})),
      record("U", "hologram"),
      with(record("B", "shape"), {{"shapeType", "ellipse"}, {"strokeWidth", "wide"}}),
  });
  // The masks were dropped while their entries were not there: put them back.
  layers[5]["mask"] = maskRecord("G");
  layers[10]["mask"] = maskRecord("A");
  // A key the shape reader does not know, on a record it otherwise reads; it has to survive the
  // round trip.
  layers[1]["futureKey"] = Json{{"kept", true}};
  Json m = multiPage(Json::array({page(layers)}));
  const Bytes gMask = mask(4, 3, 10);
  const Bytes aMask = mask(4, 3, 90);
  const std::string text = m.dump();
  const KestruneLoadResult loaded = load(pythonArchive({{"manifest.json", textBytes(text), 8},
                                                        {"masks/G.png", gMask, 8},
                                                        {"masks/A.png", aMask, 8}}));
  ASSERT_EQ(loaded.document.layers.size(), layers.size());
  EXPECT_EQ(loaded.document.layers[0]->kindName(), "text");
  EXPECT_EQ(loaded.document.layers[9]->kindName(), "generator");
  // The unknown type and the unreadable shape both become kept records, named after the type they
  // had in the file, and are not dropped.
  EXPECT_EQ(loaded.document.layers[11]->kindName(), "kept:hologram");
  EXPECT_EQ(loaded.document.layers[12]->kindName(), "kept:shape");
  ASSERT_NE(loaded.document.layers[5]->mask(), nullptr);

  KestruneSaveOptions options;
  options.pages = loaded.pages;
  const Bytes saved = save(loaded.document, options);
  const PythonView view = pythonRead(saved);
  const Json written = toolkit::parseJsonText<Json>(view.data.at("manifest.json"));
  // The canonical records with new ids are what the save has to write. The mask paths need a
  // correction below, since they contain an id inside a longer string that the mapping does not
  // touch.
  Json expected = withIdsMapped(layers, loaded.layerIds);
  // Mask entries are named by the layer's id.
  expected[5]["mask"]["assetRef"] = "masks/" + loaded.layerIds.at("G") + ".png";
  expected[10]["mask"]["assetRef"] = "masks/" + loaded.layerIds.at("A") + ".png";
  const Json& writtenLayers = written.at("layers");  // one page: the layers at the top
  ASSERT_EQ(writtenLayers.size(), expected.size());
  // Compares the dumped text, so the order of the keys and the form of the numbers count as well
  // as the values.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(writtenLayers[i].dump(), expected[i].dump()) << i;
  EXPECT_EQ(view.data.at("masks/" + loaded.layerIds.at("G") + ".png"), gMask);
  EXPECT_EQ(view.data.at("masks/" + loaded.layerIds.at("A") + ".png"), aMask);
}

TEST_F(ServiceTest, VersionsOneToSixReadAlike) {
  // The null value stands for a manifest without a version key; it has to read like the numbered
  // ones.
  for (const Json& version : {Json(), Json(1), Json(4), Json(5), Json(6)}) {
    Json m = singlePage();
    if (!version.is_null()) m["version"] = version;
    const KestruneLoadResult r = load(archiveWith(m));
    ASSERT_EQ(r.pages.size(), 1u) << version;
    EXPECT_EQ(r.document.canvasSize, (CanvasSize{100, 80}));
    EXPECT_EQ(r.document.layers.size(), 1u);
    EXPECT_TRUE(r.document.isBackgroundTransparent);  // absent: transparent
    EXPECT_EQ(r.document.name, "Untitled");
  }
  KestruneLoadOptions named;
  // The fallback applies when the manifest has no name; the last check shows that a stored name
  // wins over it.
  named.fallbackName = "From the file name";
  EXPECT_EQ(load(archiveWith(singlePage()), named).document.name, "From the file name");
  Json withName = singlePage();
  withName["name"] = "Stored";
  EXPECT_EQ(load(archiveWith(withName), named).document.name, "Stored");
}

// Each case breaks one thing in a manifest that would otherwise load, and checks both the error
// type and the start of its message.
TEST_F(ServiceTest, RefusalsEndTheLoadWithTheirMessage) {
  Json version7 = singlePage();
  version7["version"] = 7;
  Json deep = singlePage();
  Json nested = Json::array();
  // 300 arrays inside one another, well over the limit of 256 levels; the exact edge is checked by
  // the DepthLimitIsExact test.
  for (int i = 0; i < 300; ++i) nested = Json::array({nested});
  deep["extra"] = nested;
  Json huge = singlePage();
  huge["canvasWidth"] = 40000;
  Json tooManyPixels = singlePage();
  // Each side is half the width refused above, but together they make 400,000,000 pixels.
  tooManyPixels["canvasWidth"] = 20000;
  tooManyPixels["canvasHeight"] = 20000;
  Json tiny = singlePage();
  // Less than one pixel high.
  tiny["canvasHeight"] = 0.5;
  Json bigPage = multiPage(Json::array({page()}));
  // The document's own canvas is fine here, so the refusal must come from the size of page 0 and
  // name that page.
  bigPage["pages"][0]["canvasWidth"] = 1e9;
  bigPage["pages"][0]["canvasHeight"] = 10;
  Json unsafeAsset = singlePage();
  unsafeAsset["watermark"] = {{"logoAssetId", "x"}};
  // The channel points into user_luts/, which is no place for a channel. The archive holds no such
  // entry, and the message expected is about the reference, not about a missing file.
  unsafeAsset["alphaChannels"] = Json::array(
      {{{"id", "c"}, {"name", "c"}, {"width", 1}, {"height", 1}, {"placement", identity()}, {"asset", "user_luts/a.png"}}});

  struct Case {
    const char* what;
    // Built when the list is made, so the loop below does nothing but load it.
    Bytes archive;
    // The start of the message; an ending that depends on the parser may differ.
    std::string message;
  };
  const std::vector<Case> cases{
      {"no manifest", ZipWriter().finish(), "Invalid .kestrune file: missing manifest.json"},
      {"newer", archiveWith(version7), "Unsupported .kestrune format version: 7 (max supported: 6)"},
      {"pages object", archiveWith(multiPage(Json::object())), "Invalid .kestrune file: \"pages\" is not an array"},
      {"pages empty", archiveWith(multiPage(Json::array())), "Invalid .kestrune file: \"pages\" must not be empty"},
      {"page string", archiveWith(multiPage(Json::array({"x"}))), "Invalid .kestrune file: page 0 is not an object"},
      {"no layers", archiveWith(multiPage(Json::array({page(), Json{{"backgroundFill", Json::object()}}}))),
       "Invalid .kestrune file: page 1 is missing \"layers\""},
      {"no fill", archiveWith(multiPage(Json::array({Json{{"layers", Json::array()}}}))),
       "Invalid .kestrune file: page 0 is missing \"backgroundFill\""},
      {"deep", archiveWith(deep), "Invalid .kestrune file: manifest.json nests deeper than 256 levels"},
      {"not utf-8", [] {
         ZipWriter w;
         // Written byte by byte because no JSON library call would produce it: 0xC3 opens a
         // two-byte UTF-8 sequence, and 0x28 cannot continue one.
         w.addFile("manifest.json", Bytes{'{', '"', 'a', '"', ':', '"', 0xC3, 0x28, '"', '}'});
         return w.finish();
       }(),
       "Invalid .kestrune file: "},
      {"wide canvas", archiveWith(huge), "Invalid .kestrune file: canvas size 40000.0 x 80.0"},
      {"too many pixels", archiveWith(tooManyPixels), "Invalid .kestrune file: canvas size 20000.0 x 20000.0"},
      {"tiny canvas", archiveWith(tiny), "Invalid .kestrune file: canvas size 100.0 x 0.5"},
      {"page canvas", archiveWith(bigPage), "Invalid .kestrune file: page 0 canvas size 1000000000.0 x 10.0"},
      {"unsafe asset", archiveWith(unsafeAsset), "Invalid .kestrune file: unsafe asset reference \"user_luts/a.png\""},
  };
  for (const Case& c : cases) {
    // Caught by hand instead of with EXPECT_THROW, so that the message can be checked and the
    // remaining cases still run after a failure.
    try {
      load(c.archive);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const KestruneArchiveFormatError& e) {
      EXPECT_EQ(e.message().substr(0, c.message.size()), c.message) << c.what << ": " << e.message();
      for (char ch : e.message()) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c.what;  // printable, never raw bytes
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}

// A value of the wrong JSON type is reported with KestruneProjectTypeError, not with the format
// error used for broken structure. Version 4.5 belongs here because it is a number but no integer.
TEST_F(ServiceTest, WrongTypesAreTypeErrors) {
  const std::vector<std::pair<const char*, Json>> cases{
      {"name", 5}, {"studio", "x"}, {"watermark", 1}, {"appIcon", true},
      {"userLuts", Json::array()}, {"isBackgroundTransparent", "yes"}, {"safeZonePadding", "0"}, {"version", 4.5},
      {"layers", Json::object()}, {"backgroundFill", 3}, {"canvasWidth", "100"}};
  for (const auto& [key, value] : cases) {
    // A fresh manifest for each case, so that one wrong key at a time is tested.
    Json m = singlePage();
    m[key] = value;
    EXPECT_THROW(load(archiveWith(m)), KestruneProjectTypeError) << key;
  }
  Json invalidLut = singlePage();
  // The entry user_luts/warm.png is present, so what is wrong is the null where the LUT's name
  // belongs, and that raises a different error type.
  invalidLut["userLuts"] = {{"warm", nullptr}};
  EXPECT_THROW(load(archiveWith(invalidLut, {{"user_luts/warm.png", pattern(1)}})), KestruneInvalidArgumentError);
}

// A family file made from a template: the template record's roles name layers by id.
Json templatedFile() {
  // The roles name the two layers that exist, L1 and L2, and gone, which does not. The gradient
  // gives one colour as hex text and one as a number, so both forms are read.
  Json m = singlePage();
  m["layers"] = Json::array({record("L1", "text"), record("L2", "shape")});
  m["template"] = toolkit::parseJsonText<Json>(R"({
    "templateId": "tpl",
    "tokens": {"accent": 4278255360, "background": 4278190080, "displayFont": "Inter",
               "backgroundGradient": {"type": "gradient", "gradientType": "linear",
                                      "stops": [{"color": "#ff0000", "position": 0}, {"color": 4278190335, "position": 1}]}},
    "roles": {"L1": "headline", "L2": "background", "gone": "logo"},
    "colorSlots": {"#ff000000:ink": "contrast", "ffffffff:surface": "background"}
  })");
  return m;
}

TEST_F(ServiceTest, TemplateRecordRolesFollowTheLayerIdsThroughLoadSaveLoad) {
  const KestruneLoadResult first = load(archiveWith(templatedFile()));
  ASSERT_TRUE(first.document.templateMeta);
  // A record is either read into templateMeta or, when it cannot be read, held in
  // keptTemplateMeta.
  EXPECT_FALSE(first.document.keptTemplateMeta);
  const DesignTemplateMeta& meta = *first.document.templateMeta;
  EXPECT_EQ(meta.templateId, "tpl");
  EXPECT_EQ(meta.tokens.accent, 0xFF00FF00u);
  EXPECT_EQ(meta.tokens.displayFont, "Inter");
  ASSERT_TRUE(meta.tokens.backgroundGradient);
  // Six hex digits carry no alpha, and the colour is read as opaque: #ff0000 becomes 0xFFFF0000.
  EXPECT_EQ(meta.tokens.backgroundGradient->stops[0].color.toArgb(), 0xFFFF0000u);
  const std::string l1 = first.layerIds.at("L1");
  const std::string l2 = first.layerIds.at("L2");
  ASSERT_EQ(meta.roles.size(), 3u);
  EXPECT_EQ(meta.roles.at(l1), TemplateRole::headline);
  EXPECT_EQ(meta.roles.at(l2), TemplateRole::background);
  EXPECT_EQ(meta.roles.at("gone"), TemplateRole::logo);  // no such layer: kept under its key
  EXPECT_EQ(meta.colorSlots.size(), 2u);

  const Bytes saved = save(first.document);
  // Compared with the form made from the loaded record, whose role keys already are the new ids of
  // the first load.
  EXPECT_EQ(manifestOf(saved)["template"], meta.toJson());
  const KestruneLoadResult second = load(saved);
  ASSERT_TRUE(second.document.templateMeta);
  // The ids change once per load, so they chain: L1 in the file, l1 after the first load, again1
  // after the second. The second table is keyed by the ids that the save wrote.
  const std::string again1 = second.layerIds.at(l1);
  EXPECT_NE(again1, l1);
  EXPECT_EQ(second.document.layers[0]->id, again1);
  EXPECT_EQ(second.document.templateMeta->roles.at(again1), TemplateRole::headline);
  EXPECT_EQ(second.document.templateMeta->roles.at(second.layerIds.at(l2)), TemplateRole::background);
  // Apart from the ids the record is the same.
  DesignTemplateMeta expected = meta;
  expected.roles = {};
  expected.roles[again1] = TemplateRole::headline;
  expected.roles[second.layerIds.at(l2)] = TemplateRole::background;
  expected.roles["gone"] = TemplateRole::logo;
  EXPECT_EQ(*second.document.templateMeta, expected);
}

TEST_F(ServiceTest, AMistypedTemplateRecordIsKeptAsReadAndWrittenBackUnchanged) {
  // A string, an array, an object with a number as templateId, and one with a broken token but
  // valid roles. The last shows that role keys are mapped even when the record as a whole cannot
  // be read.
  const std::vector<Json> values{
      Json("a template"),
      Json::array({1, 2}),
      Json{{"templateId", 5}},
      Json{{"tokens", {{"accent", "red"}}}, {"roles", {{"L1", "headline"}}}},
  };
  for (const Json& value : values) {
    Json m = templatedFile();
    m["template"] = value;
    const KestruneLoadResult loaded = load(archiveWith(m));
    EXPECT_FALSE(loaded.document.templateMeta) << value.dump();
    ASSERT_TRUE(loaded.document.keptTemplateMeta) << value.dump();
    // The role keys follow the layers; everything else stays as it was.
    Json expected = value;
    if (expected.is_object() && expected.contains("roles")) {
      // The only change expected: the key L1 gives way to the layer's new id.
      expected["roles"] = Json{{loaded.layerIds.at("L1"), "headline"}};
    }
    EXPECT_EQ(*loaded.document.keptTemplateMeta, expected);
    EXPECT_EQ(manifestOf(save(loaded.document))["template"], expected) << value.dump();
  }
}

TEST_F(ServiceTest, PageValuesAndTheirFallbacks) {
  Json pages = Json::array();
  // One page for each value, with the results listed below: 100 is raised to 500, 99999 is lowered
  // to 20000, 1234.6 is rounded to 1235, and both a string and an absent key give 3000.
  const std::vector<Json> holds{100, 99999, 1234.6, "3000", Json()};
  for (const Json& hold : holds) {
    Json p = page();
    if (!hold.is_null()) p["holdMs"] = hold;
    // All five pages start with the same id; the second then loses its id altogether.
    p["id"] = "same";
    pages.push_back(p);
  }
  pages[1].erase("id");
  // A width of 0 makes the page's size unusable, so the page takes the document's 100 by 80 and
  // its height of 50 is ignored too.
  pages[2]["canvasWidth"] = 0;
  pages[2]["canvasHeight"] = 50;
  pages[3]["canvasWidth"] = 300;
  pages[3]["canvasHeight"] = 200;
  // The word "true" is no boolean, and the page stays visible.
  pages[3]["hidden"] = "true";
  pages[4]["hidden"] = true;
  pages[4]["name"] = "Last";
  const KestruneLoadResult r = load(archiveWith(multiPage(pages)));
  ASSERT_EQ(r.pages.size(), 5u);
  const std::vector<int> expectedHolds{500, 20000, 1235, 3000, 3000};
  std::set<std::string> ids;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.pages[i].holdMs, expectedHolds[i]) << i;
    ids.insert(r.pages[i].id);
  }
  EXPECT_EQ(ids.size(), 5u);  // repeated and missing ids got fresh ones
  // The first page that uses an id keeps it; the later ones are given new ones.
  EXPECT_EQ(r.pages[0].id, "same");
  // The default name counts from 1, so the page at index 1 is "Page 2".
  EXPECT_EQ(r.pages[1].name, "Page 2");
  EXPECT_EQ(r.pages[2].document.canvasSize, (CanvasSize{100, 80}));
  EXPECT_EQ(r.pages[3].document.canvasSize, (CanvasSize{300, 200}));
  EXPECT_FALSE(r.pages[3].isHidden);
  EXPECT_TRUE(r.pages[4].isHidden);
  EXPECT_EQ(r.pages[4].name, "Last");
}

// Ids are made per load and not derived from the file, so opening one file twice gives layers that
// can live side by side.
TEST_F(ServiceTest, LoadingTwiceMintsNewIds) {
  const Bytes file = archiveWith(singlePage());
  const auto first = load(file);
  const auto second = load(file);
  EXPECT_NE(first.document.layers[0]->id, second.document.layers[0]->id);
  EXPECT_NE(first.document.layers[0]->id, "a");
}

// A stored entry whose CRC does not match its bytes: one byte of its data flipped.
Bytes corrupt(Bytes archive, const std::string& name, const Bytes& content) {
  // The content is searched for as plain bytes in the whole archive. The entry therefore has to be
  // stored, not deflated, and its content must not turn up earlier in the file, or the wrong byte
  // would be changed.
  const std::string needle(content.begin(), content.end());
  const std::string text(archive.begin(), archive.end());
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << name;
  // Flips all eight bits of the first content byte. The CRC recorded in the archive stays as it
  // was, so the two no longer agree.
  if (at != std::string::npos) archive[at] ^= 0xFF;
  return archive;
}

TEST_F(ServiceTest, WithoutMetadataNothingOfItIsRead) {
  Json m = singlePage();
  m["metadata"] = {{"title", "T"}};
  m["slices"] = Json::array({ExportSlice{"s", "S", Rect{0, 0, 5, 5}}.toJson()});
  WorkPath wp;
  wp.subpaths.push_back(VectorPath{{anchorAt(1, 2), anchorAt(4, 6)}, false});
  m["workPath"] = wp.toJson();
  m["localization"] = {{"baseLocale", "en"}, {"activeLocale", "en"}, {"locales", Json::array({"en", "de"})}};
  // A broken EXIF entry would fail the load if it were read.
  KestruneLoadOptions options;
  options.acceptMetadata = false;
  const Bytes exif = textBytes("exif-block-with-a-bad-crc");
  ZipWriter w;
  w.addFile("manifest.json", textBytes(m.dump()));
  // Stored, so that corrupt() can find the bytes.
  w.addFile("metadata/exif.bin", exif, ZipCompression::stored);
  const Bytes file = corrupt(w.finish(), "metadata/exif.bin", exif);
  const auto r = load(file, options);
  EXPECT_EQ(r.document.metadata, DocumentMetadata());
  EXPECT_TRUE(r.document.exportSlices.empty());
  EXPECT_FALSE(r.document.workPath);
  EXPECT_FALSE(r.document.localization);
  // The same file with the default options does fail, which shows that the load above passed
  // because the entry was not touched.
  EXPECT_THROW(load(file), KestruneArchiveFormatError);
  // Without the EXIF entry the same manifest loads in full, so the empty values above come from
  // the option and not from the records.
  const auto full = load(archiveWith(m));
  EXPECT_EQ(full.document.metadata.title, "T");
  EXPECT_EQ(full.document.exportSlices.size(), 1u);
  EXPECT_TRUE(full.document.workPath);
  EXPECT_TRUE(full.document.localization);
}

TEST_F(ServiceTest, ALocalizationIsReadAsOneAndAFontSizeOfTheWrongKindIsLeftUnset) {
  Json m = singlePage();
  // The override's bounds have three numbers instead of four: they are left unset, while the
  // content beside them is read.
  m["localization"] = toolkit::parseJsonText<Json>(R"({"baseLocale":"en","activeLocale":"en","locales":["en","de"],
      "overrides":{"de":{"t":{"content":"Hallo","bounds":[1,2,3]}}}})");
  const auto read = load(archiveWith(m));
  ASSERT_TRUE(read.document.localization);
  const LocaleLayerOverride& de = read.document.localization->overrides().at("de").at("t");
  EXPECT_EQ(de.content, "Hallo");
  EXPECT_FALSE(de.bounds);
  // Written back only while it has two locales.
  EXPECT_EQ(manifestOf(save(read.document))["localization"], read.document.localization->toJson());
  // copyWith makes a changed copy, so the document read above keeps its two locales.
  const EditorDocumentState single =
      read.document.copyWith({.localization = StudioLocalization("en", "en", {"en"})});
  EXPECT_FALSE(manifestOf(save(single)).contains("localization"));
  // A malformed localization is dropped; a font size of the wrong kind is left unset, and the
  // rest of the override and the document read.
  m["localization"]["activeLocale"] = "fr";
  EXPECT_FALSE(load(archiveWith(m)).document.localization);
  m["localization"]["activeLocale"] = "en";
  m["localization"]["overrides"]["de"]["t"]["fontSize"] = "12";
  const auto unset = load(archiveWith(m));
  ASSERT_TRUE(unset.document.localization);
  const LocaleLayerOverride& kept = unset.document.localization->overrides().at("de").at("t");
  EXPECT_EQ(kept.content, "Hallo");
  EXPECT_FALSE(kept.fontSize);
}

TEST_F(ServiceTest, BadAiEntryIsSkippedButABadAssetFailsTheLoad) {
  Json m = singlePage();
  // The record names an asset, so the load has to read that entry when it is there. The first
  // archive below lacks it and still loads; the second has it with a wrong CRC and fails.
  m["layers"][0]["src"] = "assets/a.png";
  const Bytes marker = textBytes("0123456789-marker-bytes");
  {
    ZipWriter w;
    w.addFile("manifest.json", textBytes(m.dump()));
    w.addFile("ai_results/x.bin", marker, ZipCompression::stored);
    const auto r = load(corrupt(w.finish(), "ai_results/x.bin", marker));
    // The damaged entry was the only AI result, so there is none at all instead of an empty
    // collection.
    EXPECT_FALSE(r.aiResults);
  }
  {
    ZipWriter w;
    w.addFile("manifest.json", textBytes(m.dump()));
    w.addFile("assets/a.png", marker, ZipCompression::stored);
    try {
      load(corrupt(w.finish(), "assets/a.png", marker));
      ADD_FAILURE() << "loaded";
    } catch (const KestruneArchiveFormatError& e) {
      EXPECT_EQ(e.message(), "Invalid .kestrune file: archive entry CRC mismatch \"assets/a.png\"");
    }
  }
}

// --- the writer

EditorDocumentState documentWith(std::vector<Json> records) {
  // Builds a document straight from records, without an archive. The asset lookup gives nothing,
  // so the layers carry no image or mask bytes.
  LayerList::Items layers;
  for (const Json& r : records) layers.push_back(layerFromJson(r, [](const std::string&) { return AssetBytes(); }));
  EditorDocumentState state;
  state.name = "Doc";
  state.canvasSize = {1320, 2868};
  state.layers = LayerList(std::move(layers));
  return state;
}

// No page list, an empty one and a single page give 4. Two pages of one canvas size give 5, and
// pages of different sizes give 6.
TEST_F(ServiceTest, FormatVersions) {
  const EditorDocumentState state = documentWith({});
  PageState a = PageState::initial(state, "p1");
  PageState b = PageState::initial(state, "p2");
  PageState c = PageState::initial(state.copyWith({.canvasSize = CanvasSize{10, 10}}), "p3");
  EXPECT_EQ(KestruneProjectService::formatVersionFor(std::nullopt), 4);
  EXPECT_EQ(KestruneProjectService::formatVersionFor(std::vector<PageState>{}), 4);
  EXPECT_EQ(KestruneProjectService::formatVersionFor(std::vector<PageState>{a}), 4);
  EXPECT_EQ(KestruneProjectService::formatVersionFor(std::vector<PageState>{a, b}), 5);
  EXPECT_EQ(KestruneProjectService::formatVersionFor(std::vector<PageState>{a, c}), 6);
}

TEST_F(ServiceTest, VersionFourManifestKeysInOrderAndItsTextForm) {
  EditorDocumentState state = documentWith({record("x", "text")});
  KestruneSaveOptions options;
  options.appIconMeta = Json{{"platforms", Json::array({"ios"})}};
  options.studioMeta = Json{{"deviceId", "iphone_6_9"}, {"frameCount", 1}};
  const Bytes saved = save(state, options);
  // Just the basic keys and the two optional records given are written: dpi, metadata, guides and
  // the like are left out as long as they have their default values.
  const std::vector<std::string> keys = pythonManifestKeys(saved);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "name", "canvasWidth", "canvasHeight", "backgroundFill",
                                            "isBackgroundTransparent", "safeZonePadding", "layers", "studio",
                                            "appIcon"}));
  const std::string text = manifestText(saved);
  // The text is indented by two spaces, and a whole number that is a double keeps its decimal
  // part: 1320.0.
  EXPECT_NE(text.find("\n  \"canvasWidth\": 1320.0,\n"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("\"safeZonePadding\": 0.0"), std::string::npos);
  // Called for the checks it makes itself, unzip -t and the CRC test of Python; the view is not
  // needed.
  pythonRead(saved);

  // From here on the optional settings are filled in, so the second key list shows where each of
  // them stands among the others.
  state.dpi = 300;
  state.globalLight.angle = 90;
  state.colorMode = DocumentColorMode::cmyk;
  state.cmykProfile = CmykProfileRef{"builtin:cmyk-default", "FOGRA39L Coated", CmykIntent::relativeColorimetric};
  state.metadata.title = "T";
  state.watermark.enabled = true;
  state.watermark.text = "w";
  state.templateMeta = DesignTemplateMeta{.templateId = "t"};
  state.guides.push_back(Guide{"g", GuideAxis::horizontal, 3, std::nullopt});
  state.exportSlices.push_back(ExportSlice{"s", "S", Rect{0, 0, 1, 1}});
  // One page alone is still written in the single-page form: its lock becomes the top-level key
  // pageLock, and there is no pages array.
  PageState only = PageState::initial(state, "p", {.lock = PageLock::all});
  options.pages = std::vector<PageState>{only};
  const Bytes locked = save(state, options);
  EXPECT_EQ(load(locked).pages[0].lock, PageLock::all);
  EXPECT_EQ(pythonManifestKeys(locked),
            (std::vector<std::string>{"version", "name", "canvasWidth", "canvasHeight", "dpi", "metadata",
                                      "globalLight", "colorMode", "cmykProfile", "backgroundFill",
                                      "isBackgroundTransparent", "safeZonePadding", "guides", "slices", "layers",
                                      "pageLock", "studio", "appIcon", "watermark", "template"}));
}

TEST_F(ServiceTest, MultiPageManifestAndPageKeys) {
  const EditorDocumentState state = documentWith({record("x", "text")});
  PageState a = PageState::initial(state, "p1");
  // The second page has another canvas size, which raises the version to 6, and a value other than
  // the default for each optional page key checked below.
  PageState b = PageState::initial(state.copyWith({.canvasSize = CanvasSize{3960, 2868}}), "p2",
                                   {.holdMs = 1200, .isHidden = true, .lock = PageLock::content,
                                    .name = "Two", .transitionOut = PageTransition{TransitionKind::dissolve}});
  KestruneSaveOptions options;
  options.pages = std::vector<PageState>{a, b};
  // An empty object counts as nothing to write, so appIcon is missing from the keys below.
  options.appIconMeta = Json::object();
  const Bytes saved = save(state, options);
  EXPECT_EQ(pythonManifestKeys(saved),
            (std::vector<std::string>{"version", "name", "canvasWidth", "canvasHeight", "pages"}));
  const Json m = manifestOf(saved);
  EXPECT_EQ(m["version"], 6);
  std::vector<std::string> pageKeys;
  for (const auto& [k, v] : m["pages"][1].items()) pageKeys.push_back(k);
  EXPECT_EQ(pageKeys, (std::vector<std::string>{"id", "name", "canvasWidth", "canvasHeight", "backgroundFill",
                                                "isBackgroundTransparent", "safeZonePadding", "layers", "lock",
                                                "hidden", "transition", "holdMs"}));
  // The first page has the default values, and for those the keys are left out instead of written.
  EXPECT_FALSE(m["pages"][0].contains("hidden"));
  EXPECT_FALSE(m["pages"][0].contains("holdMs"));
  EXPECT_FALSE(m["pages"][0].contains("transition"));
  // Read back: the pages keep their values.
  const auto r = load(saved);
  EXPECT_EQ(r.pages[1].holdMs, 1200);
  EXPECT_EQ(r.pages[1].document.canvasSize, (CanvasSize{3960, 2868}));
  EXPECT_EQ(r.pages[1].transitionOut.kind, TransitionKind::dissolve);
}

TEST_F(ServiceTest, StudioFrameCountFollowsTheCanvas) {
  const Json meta{{"deviceId", "iphone_6_9"}, {"frameCount", 1}, {"other", "kept"}};
  // 3960 is three times the 1320 pixels of one frame, so the count becomes 3; other keys of the
  // record are carried along.
  const auto three = reconcileStudioMeta({3960, 2868}, meta);
  EXPECT_EQ(three->at("frameCount"), 3);
  EXPECT_EQ(three->at("other"), "kept");
  // One pixel more is no whole number of frames, and the record comes back as it was. The same
  // goes for 11 frames, for a device that is not known, and for no record at all.
  EXPECT_EQ(reconcileStudioMeta({3961, 2868}, meta), meta);
  EXPECT_EQ(reconcileStudioMeta({1320 * 11, 2868}, meta), meta);
  EXPECT_EQ(reconcileStudioMeta({3960, 2868}, Json{{"deviceId", "nope"}}), (Json{{"deviceId", "nope"}}));
  EXPECT_FALSE(reconcileStudioMeta({3960, 2868}, std::nullopt));
}

// Checks the size limit of the EXIF entry, which entries are stored without compression, and what
// a save without metadata leaves out.
TEST_F(ServiceTest, EmbedCapsAndStorage) {
  EditorDocumentState state = documentWith({});
  const Bytes profile = kestrune::testing::makeCmykProfile();
  const std::string id = "user:" + iccContentHash(profile);
  // The save takes the profile's bytes from this store, as the document itself holds no more than
  // the id, the description and the intent.
  ASSERT_TRUE(CmykProfileStore::instance().registerEmbedded(id, profile));
  state.cmykProfile = CmykProfileRef{id, "Mine", CmykIntent::perceptual};
  struct Exif {
    std::size_t size;
    bool written;
  };
  // An empty blob is not written, 1,048,576 bytes just fit, and one byte more does not.
  for (const Exif& exif : {Exif{0, false}, Exif{1048576, true}, Exif{1048577, false}}) {
    // Parentheses, not braces: this makes exif.size bytes of value 7.
    state.metadata.exifBlob = std::make_shared<const Bytes>(exif.size, 7);
    KestruneSaveOptions options;
    // A preview without bytes must not produce an empty preview.png.
    options.previewPng = Bytes{};
    options.aiResults = KestruneEntries{{"ai_results/a.png", pattern(1)}, {"ai_results.json", textBytes("{}")}};
    const PythonView view = pythonRead(save(state, options));
    EXPECT_EQ(view.data.count("metadata/exif.bin") > 0, exif.written) << exif.size;
    EXPECT_TRUE(view.data.count("color_profiles/" + id.substr(5) + ".icc"));
    EXPECT_FALSE(view.data.count("preview.png"));
    // The image is stored as it is, while the JSON next to it is deflated.
    EXPECT_EQ(view.method.at("ai_results/a.png"), 0);
    EXPECT_EQ(view.method.at("ai_results.json"), 8);
  }
  KestruneSaveOptions noMetadata;
  noMetadata.includeMetadata = false;
  noMetadata.previewPng = pattern(3);
  state.metadata.title = "T";
  state.exportSlices.push_back(ExportSlice{"s", "S", Rect{0, 0, 1, 1}});
  state.workPath = WorkPath{{VectorPath{{anchorAt(1, 2), anchorAt(4, 6)}, false}}};
  state.localization = StudioLocalization("en", "en", {"en", "de"});
  // Shows that the document has something to leave out: with the default options the localization
  // is written.
  EXPECT_TRUE(manifestOf(save(state)).contains("localization"));
  const Bytes saved = save(state, noMetadata);
  const PythonView view = pythonRead(saved);
  EXPECT_FALSE(view.data.count("metadata/exif.bin"));
  EXPECT_EQ(view.method.at("preview.png"), 0);
  const Json m = manifestOf(saved);
  for (const char* key : {"metadata", "slices", "workPath", "localization"}) EXPECT_FALSE(m.contains(key)) << key;
}

// The CMYK test profile grown to `size` bytes (the header's size field follows).
Bytes profileOfSize(std::size_t size) {
  // Zero bytes are appended up to the size wanted, which has to be at least that of the test
  // profile, or the profile would be cut.
  Bytes profile = kestrune::testing::makeCmykProfile();
  profile.resize(size, 0);
  // Writes the size into the first four bytes, highest byte first, as the ICC header holds it:
  // 16777216 becomes 1, 0, 0, 0 and 16777217 becomes 1, 0, 0, 1.
  for (int i = 0; i < 4; ++i) profile[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return profile;
}

// A profile of exactly 16,777,216 bytes is embedded and one a byte larger is not. The store
// accepts both, so the limit is one of saving.
TEST_F(ServiceTest, ColorProfileCapIsInclusive) {
  for (const std::size_t size : {std::size_t{16777216}, std::size_t{16777217}}) {
    CmykProfileStore::instance().resetForTesting();
    const Bytes profile = profileOfSize(size);
    const std::string id = "user:" + iccContentHash(profile);
    ASSERT_TRUE(CmykProfileStore::instance().registerEmbedded(id, profile)) << size;
    EditorDocumentState state = documentWith({});
    state.cmykProfile = CmykProfileRef{id, "Big", CmykIntent::perceptual};
    const Json m = manifestOf(save(state));
    auto reader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(save(state)));
    EXPECT_EQ(reader.find("color_profiles/" + id.substr(5) + ".icc") != nullptr, size == 16777216) << size;
    EXPECT_EQ(m["cmykProfile"]["id"], id);  // the reference stays either way
  }
}

TEST_F(ServiceTest, AUserProfileInTheUserFolderServesAProjectThatNamesIt) {
  const Bytes profile = kestrune::testing::makeCmykProfile(4);
  const std::string id = "user:" + iccContentHash(profile);
  std::filesystem::create_directories(userProfileFile(id).parent_path());
  // The unnamed stream closes the file at the end of the statement, before the load looks for it.
  std::ofstream(userProfileFile(id), std::ios::binary)
      .write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
  Json m = singlePage();
  m["cmykProfile"] = {{"id", id}, {"description", "P"}, {"intent", "perceptual"}};
  load(archiveWith(m));
  EXPECT_FALSE(CmykProfileStore::instance().isMissing(id));
  EXPECT_FALSE(CmykProfileStore::instance().embeddedBytes(id));  // read from the folder, not held
  // Saving such a document carries the file's bytes along.
  EditorDocumentState state = documentWith({});
  state.cmykProfile = CmykProfileRef{id, "P", CmykIntent::perceptual};
  const PythonView view = pythonRead(save(state));
  ASSERT_TRUE(view.data.count("color_profiles/" + id.substr(5) + ".icc"));
  EXPECT_EQ(view.data.at("color_profiles/" + id.substr(5) + ".icc"), profile);
  // Without the file the id is missing.
  std::filesystem::remove(userProfileFile(id));
  // Loading again looks for the file anew, so the earlier success does not hide that it is gone.
  load(archiveWith(m));
  EXPECT_TRUE(CmykProfileStore::instance().isMissing(id));
}

TEST_F(ServiceTest, AUserProfileFoundNowhereIsMarkedMissing) {
  const Bytes profile = kestrune::testing::makeCmykProfile();
  const Bytes other = kestrune::testing::makeCmykProfile(9);
  const std::string id = "user:" + iccContentHash(profile);
  Json m = singlePage();
  m["cmykProfile"] = {{"id", id}, {"description", "P"}, {"intent", "perceptual"}};
  // No entry, then an entry whose bytes are another profile's: both leave the id missing.
  load(archiveWith(m));
  EXPECT_TRUE(CmykProfileStore::instance().isMissing(id));
  CmykProfileStore::instance().resetForTesting();
  // The entry has the right name but bytes whose hash is not the id, so it is not taken as the
  // profile.
  load(archiveWith(m, {{"color_profiles/" + id.substr(5) + ".icc", other}}));
  EXPECT_TRUE(CmykProfileStore::instance().isMissing(id));
  EXPECT_FALSE(CmykProfileStore::instance().embeddedBytes(id));
  // There is no reset before this load: an archive with the right bytes has to lift the missing
  // mark that the load above left.
  load(archiveWith(m, {{"color_profiles/" + id.substr(5) + ".icc", profile}}));
  EXPECT_FALSE(CmykProfileStore::instance().isMissing(id));
  EXPECT_TRUE(CmykProfileStore::instance().embeddedBytes(id));
}

TEST_F(ServiceTest, SharedEntriesAndLutsAreWrittenOnce) {
  // Makes a kept layer that carries its own entries. Each call uses the path assets/shared.png, so
  // two layers can claim one entry name with different bytes.
  const auto kept = [](const std::string& id, Bytes asset, std::vector<KeptUserLut> luts) {
    Json r = record(id, "image");
    r["src"] = "assets/shared.png";
    KeptLayerRecord::Carried carried;
    carried.assets.add("assets/shared.png", std::make_shared<const Bytes>(std::move(asset)));
    carried.luts = std::move(luts);
    return std::make_shared<const KeptLayerRecord>(r, std::move(carried));
  };
  const auto lut = [](const std::string& id, const std::string& name, int seed) {
    return KeptUserLut{id, name, std::make_shared<const Bytes>(pattern(seed))};
  };
  EditorDocumentState state = documentWith({});
  // For both the shared asset and user_x the first layer wins, with its bytes and its name. The id
  // with a space in it is not accepted, so neither its entry nor its row in the table is written.
  state.layers = LayerList({kept("a", pattern(1), {lut("user_x", "First", 5), lut("bad id", "B", 6)}),
                            kept("b", pattern(2), {lut("user_x", "Second", 7), lut("user_y", "", 8)})});
  const Bytes saved = save(state);
  const PythonView view = pythonRead(saved);
  EXPECT_EQ(view.data.at("assets/shared.png"), pattern(1));
  EXPECT_EQ(view.data.at("user_luts/user_x.png"), pattern(5));
  // Counted in the list of names, because the map of a PythonView would hide a second entry of the
  // same name.
  EXPECT_EQ(std::count(view.names.begin(), view.names.end(), "user_luts/user_x.png"), 1);
  EXPECT_FALSE(view.data.count("user_luts/bad id.png"));
  // A LUT with an empty name is listed under its id, as user_y shows.
  EXPECT_EQ(manifestOf(saved)["userLuts"], (Json{{"user_x", "First"}, {"user_y", "user_y"}}));
}

TEST_F(ServiceTest, AUserLutTheDocumentCarriesTravelsOnWithoutEnteringTheLibrary) {
  // The fixture does not touch this cache, so the test empties it at its start and again at its
  // end.
  LutTextureCache::instance().clear();
  ImageAdjustmentFields fields;
  fields.lutId = "user_zed";
  const auto look = std::make_shared<const AdjustmentLayer>(LayerCommon{.id = "look", .name = "Look"},
                                                            AdjustmentKind::colorLookup,
                                                            std::make_shared<const ImageAdjustments>(fields));
  EditorDocumentState state = documentWith({});
  state.layers = LayerList({look});
  // Neither carried nor in the library: nothing to embed.
  EXPECT_FALSE(manifestOf(save(state)).contains("userLuts"));

  // After this the cache holds the bytes, and the same document, unchanged, is saved with the LUT.
  LutTextureCache::instance().putCarriedLut("user_zed", {"Zed", std::make_shared<const Bytes>(pattern(3))});
  const Bytes saved = save(state);
  EXPECT_EQ(pythonRead(saved).data.at("user_luts/user_zed.png"), pattern(3));
  EXPECT_EQ(manifestOf(saved)["userLuts"], (Json{{"user_zed", "Zed"}}));

  // Opened elsewhere: the cache answers for the table, the library folder stays untouched.
  LutTextureCache::instance().clear();
  load(saved);
  const auto carried = LutTextureCache::instance().carriedLutFor("user_zed");
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->name, "Zed");
  EXPECT_EQ(*carried->bytes, pattern(3));
  EXPECT_FALSE(std::filesystem::exists(AppDataDirectory::primary() / "user_luts" / "user_zed.png"));
  LutTextureCache::instance().clear();
}

// Replaces the reader of spotlight records for the length of the test. Of the three records the
// one whose reader raises the error is left out, and the layers before and after it are read.
TEST_F(ServiceTest, AnUnknownTypeErrorOfAKindReaderSkipsOnlyThatLayer) {
  // A kind reader that meets a value it cannot read raises the unsupported-type error.
  registerLayerKindCodec("spotlight", "testSpotlight",
                         LayerKindCodec{[](const Json& r, const LayerRecordBase&, const AssetLookup& lookup) -> EditorLayerPtr {
                                          if (r.value("beam", "") == "unknown") {
                                            throw UnsupportedLayerTypeError("Unknown layer type: beam");
                                          }
                                          return std::make_shared<const KeptLayerRecord>(r, collectKeptEntries(r, lookup, {}));
                                        },
                                        nullptr});
  Json m = singlePage();
  Json odd = record("s", "spotlight");
  odd["beam"] = "unknown";
  m["layers"] = Json::array({record("a", "text"), odd, record("b", "spotlight")});
  const auto r = load(archiveWith(m));
  // Two of three remain, which differs from a record with a bad value: that one becomes a kept
  // layer.
  ASSERT_EQ(r.document.layers.size(), 2u);
  EXPECT_EQ(r.document.layers[1]->name, "Layer b");
  // The codec table is shared by the whole process, so the built-in codecs are registered again
  // over the one used here.
  for (const BuiltInLayerKindCodec& builtIn : builtInLayerKindCodecs()) {
    registerLayerKindCodec(builtIn.type, builtIn.kindName, builtIn.codec);
  }
}

TEST_F(ServiceTest, AlphaChannelIdsThatAreNoSafeNameGetTheirOwnEntries) {
  EditorDocumentState state = documentWith({});
  // Six bytes fill a channel of 3 by 2. The value tells the channels apart after the round trip.
  const auto plane = [](std::uint8_t v) { return Bytes(6, v); };
  // Ids that cannot serve as file names as they are: the first one would climb out of its folder,
  // and ok is used twice on one page.
  state.alphaChannels = {AlphaChannel::make("../../evil", "A", plane(1), 3, 2, toolkit::Matrix4::identity()),
                         AlphaChannel::make("ok", "B", plane(2), 3, 2, toolkit::Matrix4::identity()),
                         AlphaChannel::make("ok", "C", plane(3), 3, 2, toolkit::Matrix4::identity())};
  // The slash in the page id would add a folder level if it were put into the entry name
  // unchanged.
  PageState a = PageState::initial(state, "p/1");
  PageState b = PageState::initial(state, "p2");
  EditorDocumentState other = state;
  other.alphaChannels = {AlphaChannel::make("ok", "D", plane(9), 3, 2, toolkit::Matrix4::identity())};
  // Shares its id with the page before it and holds a channel with the id ok as well. Its value 9
  // shows whether the two pages were kept apart.
  PageState c = PageState::initial(other, "p2");  // the id of the page before it
  KestruneSaveOptions options;
  options.pages = std::vector<PageState>{a, b, c};
  const Bytes saved = save(state, options);
  for (const std::string& name : pythonRead(saved).names) {
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    if (name.rfind("channels/", 0) == 0) {
      // The form is channels, a folder and a file, so two slashes; more would mean that an id had
      // added a level.
      EXPECT_EQ(std::count(name.begin(), name.end(), '/'), 2) << name;
    }
  }
  const auto r = load(saved);
  ASSERT_EQ(r.pages[0].document.alphaChannels.size(), 3u);
  EXPECT_EQ(r.pages[0].id, "p/1");
  for (std::size_t i = 0; i < 3; ++i) {
    const AlphaChannel& c = *r.pages[0].document.alphaChannels[i];
    // Only the entry names are altered for safety; the channel ids in the manifest stay as they
    // were, the odd one and the repeated one included.
    EXPECT_EQ(c.id, state.alphaChannels[i]->id);
    EXPECT_EQ(*c.mask.pixels, plane(static_cast<std::uint8_t>(i + 1))) << i;
    EXPECT_EQ(*r.pages[1].document.alphaChannels[i]->mask.pixels, plane(static_cast<std::uint8_t>(i + 1))) << i;
  }
  ASSERT_EQ(r.pages[2].document.alphaChannels.size(), 1u);
  EXPECT_EQ(*r.pages[2].document.alphaChannels[0]->mask.pixels, plane(9));
  // The repeated page id is replaced when the file is loaded, so the third page ends up with one
  // of its own.
  EXPECT_NE(r.pages[2].id, r.pages[1].id);
}

TEST_F(ServiceTest, VersionFourRoundTripKeepsSettingsAndAppIcon) {
  EditorDocumentState state = documentWith({record("x", "text"), record("y", "group")});
  state.watermark.logoAssetId = "logo";
  WatermarkLogoCache::instance().putBytes("logo", pattern(4));
  KestruneSaveOptions options;
  options.appIconMeta = Json{{"showcase", {{"tracks", Json::array()}}}};
  const Bytes saved = save(state, options);
  // Clears the logo put in above, so that finding it after the load proves it came from the
  // archive.
  WatermarkLogoCache::instance().clear();
  const auto r = load(saved);
  EXPECT_EQ(r.appIcon, options.appIconMeta);
  EXPECT_EQ(r.document.name, "Doc");
  EXPECT_EQ(r.document.canvasSize, state.canvasSize);
  EXPECT_EQ(r.document.layers.size(), 2u);
  ASSERT_TRUE(WatermarkLogoCache::instance().bytesFor("logo"));
  EXPECT_EQ(*WatermarkLogoCache::instance().bytesFor("logo"), pattern(4));
  // The unknown-typed layer of a later build is written back as read.
  const Json m = manifestOf(save(r.document));
  EXPECT_EQ(m["layers"][1]["type"], "group");
}

// A timeline with keys on every track.
ShowcaseTimeline everyTrack() {
  // Gives each track at least one key, at times from 0 up to the full length of 4000 ms, so a
  // track that is not written or read changes the comparison.
  ShowcaseTimeline t;
  t.settings = t.settings.copyWith({.durationMs = 4000});
  t.orbit = {{0, ShowcaseOrbitKey{}, ShowcaseEasing::ease()}, {2000, ShowcaseOrbitKey{.yawDeg = 30}, ShowcaseEasing::ease()}};
  t.free = {{500, ShowcaseFreeKey{.rollDeg = 4}, ShowcaseEasing::ease()}};
  t.lens = {{0, ShowcaseLensKey{.fStop = 2.8}, ShowcaseEasing::ease()}};
  t.device = {{1000, ShowcasePoseKey{.yawDeg = -20, .x = 0.01}, ShowcaseEasing::ease()}};
  t.icon = {{0, ShowcaseIconKey{.scale = 1.5}, ShowcaseEasing::ease()}};
  t.backdrop = {{3000, ShowcaseBackdropKey{.color = 0xFF102030u}, ShowcaseEasing::ease()}};
  t.fold = {{0, ShowcaseFoldKey(90.0), ShowcaseEasing::ease()}};
  t.blur = {{4000, ShowcaseBlurKey{}, ShowcaseEasing::ease()}};
  return t;
}

TEST_F(ServiceTest, StudioSettingsWithAShowcaseOfEveryTrackRoundTrip) {
  AppIconStudioState studio;
  studio.active = true;
  studio.documentId = "d";
  studio.hasDarkVariant = true;
  studio.activeVariant = AppIconVariant::dark;
  studio.brief = AppIconBrief::capped("", std::nullopt, "Kestrel");
  studio.showcase = everyTrack();
  KestruneSaveOptions options;
  options.appIconMeta = appIconStudioMetaJson(studio);
  const auto r = load(save(documentWith({record("x", "image")}), options));
  ASSERT_TRUE(r.appIcon);
  // Compared as text, which also catches keys that changed their order.
  EXPECT_EQ(r.appIcon->dump(), options.appIconMeta->dump());  // keys in their order
  const AppIconStudioMeta meta = appIconStudioMetaFromJson(*r.appIcon);
  ASSERT_TRUE(meta.showcase);
  EXPECT_EQ(*meta.showcase, everyTrack());
  EXPECT_EQ(meta.activeVariant, AppIconVariant::dark);
  EXPECT_EQ(meta.brief.name(), "Kestrel");
}

// Captures the log lines of its lifetime, debug lines included.
struct LogCapture {
  std::vector<std::string> lines;
  // Set before the constructor's body raises the threshold, so it holds the level to go back to.
  toolkit::LogLevel before = toolkit::Logger::threshold();
  LogCapture() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    // The sink keeps a pointer to this object, so a capture has to stay where it was made until
    // its destructor takes the sink away.
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() {
    // The sink goes first, so no line can reach the list while it is being destroyed.
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(before);
  }
  // Looks for the text anywhere in a line, so prefixes and details added at the end do not matter.
  bool has(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

TEST_F(ServiceTest, CapsAndSkipsAreTold) {
  EditorDocumentState state = documentWith({});
  // One byte over the limit, like the EXIF blob below: the smallest sizes that are left out and
  // have to be reported.
  const Bytes profile = profileOfSize(16777217);
  const std::string id = "user:" + iccContentHash(profile);
  ASSERT_TRUE(CmykProfileStore::instance().registerEmbedded(id, profile));
  state.cmykProfile = CmykProfileRef{id, "Big", CmykIntent::perceptual};
  state.metadata.exifBlob = std::make_shared<const Bytes>(1048577, 1);
  {
    // Lives in a block of its own, so that its sink is removed before the second capture sets
    // another.
    LogCapture log;
    save(state);
    EXPECT_TRUE(log.has("CMYK profile " + id + " is 16777217 bytes - over the 16777216-byte embed cap, so it is not "
                        "embedded and will open as missing on another machine"));
    EXPECT_TRUE(log.has("Metadata EXIF blob is 1048577 bytes - over the 1048576-byte embed cap, so it is not embedded "
                        "and will be absent on reopen"));
  }
  const std::string digits(64, 'c');
  const Bytes marker = textBytes("0123456789-marker-bytes");
  ZipWriter w;
  w.addFile("manifest.json", textBytes(singlePage().dump()));
  // The digits are 64 times the letter c, which is not the digest of these bytes, so the entry is
  // skipped with a message.
  w.addFile("patterns/" + digits + ".png", pattern(3));
  w.addFile("brand/options/b.bin", marker, ZipCompression::stored);
  LogCapture log;
  // Damage in a brand entry does not end the load; the entry is skipped, and as it was the only
  // one there is no brand archive.
  const auto r = load(corrupt(w.finish(), "brand/options/b.bin", marker));
  EXPECT_FALSE(r.brandArchive);
  EXPECT_TRUE(log.has("[patterns] skipped " + digits + ": bytes do not match the name"));
  EXPECT_TRUE(log.has("[brand] skipped brand/options/b.bin: Invalid .kestrune file: archive entry CRC mismatch"));
}

TEST_F(ServiceTest, PatternEntriesOfReadLayersGoIntoTheStoreAndAreWrittenOnce) {
  // Two read layers whose materials name user patterns: one whose entry hashes to its name,
  // one whose entry does not; a third names a pattern the file does not carry.
  const Bytes good = pattern(41);
  const std::string goodDigits = sha256Hex(good);
  // The digest of one pattern, while the entry of that name below holds the bytes of another.
  const std::string badDigits = sha256Hex(pattern(42));  // its entry holds other bytes
  // Has the form of a digest, but the file has no entry for it; the layer that names it still has
  // to be read.
  const std::string missingDigits = std::string(63, '0') + "7";
  Json m = singlePage();
  auto textured = [](const std::string& id, const std::string& digits) {
    Json r = record(id, "text");
    r["content"] = "Hello";
    r["fontSize"] = 24.0;
    r["fillStyle"] = {{"type", "solid"}, {"color", 4278190080u}};
    r["material"] = {{"type", "texture"}, {"textureAssetPath", "user:" + digits}};
    return r;
  };
  // Two layers name the good pattern, which makes the save prove that it writes the entry once and
  // not once per layer.
  m["layers"] = Json::array({textured("a", goodDigits), textured("b", badDigits), textured("c", goodDigits),
                             textured("d", missingDigits)});
  const KestruneLoadResult loaded = load(archiveWith(
      m, {{"patterns/" + goodDigits + ".png", good}, {"patterns/" + badDigits + ".png", pattern(43)}}));
  ASSERT_EQ(loaded.document.layers.size(), 4u);
  for (const auto& layer : loaded.document.layers) {
    // Makes sure the text reader took these layers. A kept record would carry the entry bytes
    // itself, and the pattern store would not be tested.
    EXPECT_FALSE(dynamic_cast<const KeptLayerRecord*>(layer.get())) << layer->id;
  }
  const UserPatternStore::Bytes held = UserPatternStore::instance().bytesFor("user:" + goodDigits);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, good);
  EXPECT_FALSE(UserPatternStore::instance().bytesFor("user:" + badDigits));

  const Bytes saved = save(loaded.document);
  Scratch scratch;
  scratch.write("saved.kestrune", saved);
  // The listing has a line for each entry, repeats included, so a pattern written twice would be
  // counted twice.
  const Peer listing = runArchivePeer(KESTRUNE_UNZIP, {"-l", QString::fromStdString(scratch.path("saved.kestrune").string())});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  auto count = [&](const std::string& name) {
    std::size_t n = 0;
    // Moves on by one character after each hit and stops when nothing more is found.
    for (std::size_t at = listing.out.find(name); at != std::string::npos; at = listing.out.find(name, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("patterns/" + goodDigits + ".png"), 1u);
  // One hit for the folder as a whole: neither the pattern with the wrong bytes nor the missing
  // one was written.
  EXPECT_EQ(count("patterns/"), 1u);
  const PythonView view = pythonRead(saved);
  ASSERT_TRUE(view.data.count("patterns/" + goodDigits + ".png"));
  EXPECT_EQ(view.data.at("patterns/" + goodDigits + ".png"), good);
}

// Uses a plain TEST, since parsing text needs none of the folders and stores that the fixture
// prepares.
TEST(ManifestText, DepthLimitIsExact) {
  // Opens and closes the given number of arrays: two levels give [[]].
  const auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "[";
    for (int i = 0; i < levels; ++i) s += "]";
    return Bytes(s.begin(), s.end());
  };
  // 256 levels are the most that is accepted, and one more is refused.
  EXPECT_NO_THROW(parseManifestText(nested(256)));
  EXPECT_THROW(parseManifestText(nested(257)), KestruneArchiveFormatError);
}

}  // namespace
}  // namespace kestrune::project
