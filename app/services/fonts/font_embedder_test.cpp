/*
 * Runs the embedder against a fake system font channel and real font files, and checks which faces
 * it embeds, in what order, and why it refuses others. FontService sends its requests to
 * FakeSystemFonts, which answers with the files a test has listed and notes each family asked for.
 * The fixture's file reader counts reads and can fail on demand, so the tests see caching and
 * recovery as well as results. The embedded-font registry is shared by the process and is reset
 * before and after each test.
 */
#include "app/services/fonts/font_embedder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <new>

#include "app/core/fonts/font_embedding.h"
#include "app/services/font_service.h"
#include "app/services/fonts/embedded_font_registry.h"
#include "app/services/fonts/font_files_test.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using font_files::Bytes;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;
using Skip = NativeFontEmbedder::Skip;

// One row of the fake's answer. The defaults let a test list just path, index and weight.
struct SystemFace {
  std::string path;
  // The tests also pass -1, for a face whose index is not given; in a collection it is then found
  // by its PostScript name.
  int faceIndex = 0;
  int weight = 400;
  bool italic = false;
  std::string postScriptName = "PS";
};

// The executable's fonts channel played by a fake: the face files of each family.
class FakeSystemFonts {
 public:
  // The two messengers are the ends of one channel. The handler sits on the second end, and the
  // first is handed to FontService. The handler captures this, so the object must stay where it
  // was built.
  FakeSystemFonts() : pair_(toolkit::InProcessMessenger::createPair()), channel_(*pair_.second, "kestrune/fonts") {
    channel_.setMethodCallHandler([this](toolkit::MethodCall call, toolkit::MethodResult result) {
      // Any other method is answered as not implemented, so the fake covers just the call the
      // embedder needs.
      if (call.method != "getFontFaceFiles") return result.notImplemented();
      const std::string family = call.arguments.find(EncodableValue("family"))->asString();
      asked.push_back(family);
      EncodableList list;
      // An unknown family gets an empty list and a successful answer, not an error. That is how
      // "Nowhere" below ends as "file not found".
      for (const SystemFace& f : faces[family]) {
        list.push_back(EncodableMap{{"path", f.path},
                                    {"faceIndex", f.faceIndex},
                                    {"weight", f.weight},
                                    {"italic", f.italic},
                                    {"postScriptName", f.postScriptName}});
      }
      result.success(list);
    });
  }
  toolkit::BinaryMessenger* messenger() { return pair_.first.get(); }

  std::map<std::string, std::vector<SystemFace>> faces;
  // The families in the order they were asked for, with repeats, so a test can show that a family
  // was asked once or not at all.
  std::vector<std::string> asked;

 private:
  // Declared before channel_, whose constructor uses the second messenger; members are built in
  // the order of their declaration.
  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair_;
  toolkit::MethodChannel channel_;
};

// A family listed without faces adds nothing here, because an entry is made only by adding a face.
FontFaceUsage fontEmbedderUsageOf(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  FontFaceUsage usage;
  for (const auto& [family, faces] : entries)
    for (const auto& face : faces) usage.add(family, face);
  return usage;
}

// 1,073,741,824 bytes, used where a cap should play no part in the test.
constexpr std::int64_t kLarge = 1 << 30;

// Holds the fake, the service and the read counts, so several embedders made in one test share
// them.
class FontEmbedderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    registry().resetForTesting();
    sans = (font_files::kDejaVuDir / "DejaVuSans.ttf").string();
    bold = (font_files::kDejaVuDir / "DejaVuSans-Bold.ttf").string();
    sansBytes = font_files::readFile(sans);
    // An empty read means that the font package is not there. Stopping here gives a clear message
    // in place of many odd failures later.
    ASSERT_FALSE(sansBytes.empty()) << "fonts-dejavu-core is needed";
  }
  void TearDown() override { registry().resetForTesting(); }

  static EmbeddedFontRegistry& registry() { return EmbeddedFontRegistry::instance(); }
  // Writes the bytes under the given name in the test's own directory and returns the path, ready
  // to be listed as a system face.
  std::string placed(const std::string& name, const Bytes& bytes) {
    const fs::path path = fs::path(tmp.path().toStdString()) / name;
    font_files::writeFile(path, bytes);
    return path.string();
  }
  // An embedder over the fake that counts the reads of each file.
  std::unique_ptr<NativeFontEmbedder> embedder(std::int64_t faceCap = kLarge, std::int64_t documentCap = kLarge) {
    // The count goes up before anything can fail, so failed reads are counted too. std::bad_alloc
    // is not a std::system_error, so a file named "exhausted.ttf" takes the path that undoes the
    // whole family; other names are read for real.
    return std::make_unique<NativeFontEmbedder>(service, registry(), faceCap, documentCap, [this](const fs::path& path) {
      ++reads[path.string()];
      if (path.filename() == "exhausted.ttf") throw std::bad_alloc();
      return NativeFontEmbedder::readWholeFile(path);
    });
  }

  QTemporaryDir tmp;
  FakeSystemFonts fonts;
  // Must come after fonts, because its initializer uses the fake's messenger.
  FontService service{fonts.messenger()};
  std::map<std::string, int> reads;
  std::string sans;
  std::string bold;
  Bytes sansBytes;
};

// The usage lists the families and the weights in descending order, so the ascending result shows
// that the embedder sorts both.
TEST_F(FontEmbedderTest, SystemFacesAreEmbeddedInCodeUnitOrder) {
  fonts.faces["DejaVu Sans"] = {{sans, 0, 400}, {bold, 0, 700}};
  fonts.faces["Another"] = {{sans, 0, 400}};
  auto e = embedder();
  // Two families and three faces come from two files. "Another" sorts first and takes the regular
  // file, which "DejaVu Sans" needs again for its 400 face.
  const auto result = await(e->resolve(fontEmbedderUsageOf({{"DejaVu Sans", {"700", "400"}}, {"Another", {"400"}}})));
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].family, "Another");
  EXPECT_EQ(result[1].face, "400");
  EXPECT_EQ(result[2].face, "700");
  EXPECT_EQ(*result[2].bytes, font_files::readFile(bold));
  EXPECT_EQ(result[2].sha, EmbeddedFontFace::shaOf(font_files::readFile(bold)));
  EXPECT_EQ(result[1].fsType, *readFsType(sansBytes));
  EXPECT_TRUE(e->skipped().empty());
  // Each family's faces are asked for once; each file is read once.
  EXPECT_EQ(fonts.asked, (std::vector<std::string>{"Another", "DejaVu Sans"}));
  // The regular file serves two families within one resolve, and the second use comes from the
  // cache.
  EXPECT_EQ(reads[sans], 1);
}

// Both faces lie in one file. The first has no index and is found by its name at position 0; the
// second gives index 1 directly.
TEST_F(FontEmbedderTest, FacesOfOneCollectionAreCutFromOneRead) {
  // This font is optional on a test machine, so the test is skipped without it, unlike the DejaVu
  // files, which SetUp demands.
  if (!fs::exists(font_files::kZenHei)) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
  const std::string ttc = font_files::kZenHei.string();
  const Bytes collection = font_files::readFile(ttc);
  fonts.faces["Zen Probe"] = {{ttc, -1, 400, false, "WenQuanYiZenHei"}, {ttc, 1, 700, false, "WenQuanYiZenHeiMono"}};
  auto e = embedder();
  const auto result = await(e->resolve(fontEmbedderUsageOf({{"Zen Probe", {"400", "700"}}})));
  EXPECT_EQ(reads[ttc], 1);
  ASSERT_EQ(result.size(), 2u) << (e->skipped().empty() ? "" : e->skipped().front().reason);
  EXPECT_EQ(*result[0].bytes, extractCollectionFace(collection, 0));
  EXPECT_EQ(*result[1].bytes, extractCollectionFace(collection, 1));
  // The cut pieces must stand alone: the first is no longer a collection, and the second has its
  // own readable fsType.
  EXPECT_FALSE(isFontCollection(*result[0].bytes));
  EXPECT_TRUE(readFsType(*result[1].bytes));
}

// The same file is tried with a cap of exactly its size, which lets it in, and with one byte less,
// which refuses it.
TEST_F(FontEmbedderTest, TheFaceCapIsInclusive) {
  fonts.faces["Capped"] = {{sans, 0, 400}};
  const auto size = std::int64_t(sansBytes.size());
  auto exact = embedder(size, kLarge);
  EXPECT_EQ(await(exact->resolve(fontEmbedderUsageOf({{"Capped", {"400"}}}))).size(), 1u);
  toolkit::testing::CapturedLog log;
  auto under = embedder(size - 1, kLarge);
  EXPECT_TRUE(await(under->resolve(fontEmbedderUsageOf({{"Capped", {"400"}}}))).empty());
  EXPECT_EQ(under->skipped(), (std::vector<Skip>{{"Capped", "too large"}}));
  EXPECT_TRUE(log.contains("Font embed: Capped 400 is " + std::to_string(size) + " bytes, over the " +
                           std::to_string(size - 1) + "-byte face cap - skipped"));
}

// Families are handled in name order, not in the order of the usage below. Alpha fills the cap to
// the last byte, Beta has the same hash and adds nothing to the total, and Gamma's different file
// then no longer fits.
TEST_F(FontEmbedderTest, TheDocumentCapCountsDistinctBytesOnce) {
  // Two families resolving to the same file share it: the second face costs nothing.
  fonts.faces["Alpha"] = {{sans, 0, 400}};
  fonts.faces["Beta"] = {{sans, 0, 400}};
  fonts.faces["Gamma"] = {{bold, 0, 700}};
  const auto size = std::int64_t(sansBytes.size());
  toolkit::testing::CapturedLog log;
  auto e = embedder(kLarge, size);
  const auto result = await(e->resolve(fontEmbedderUsageOf({{"Gamma", {"700"}}, {"Beta", {"400"}}, {"Alpha", {"400"}}})));
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].family, "Alpha");
  EXPECT_EQ(result[1].family, "Beta");
  EXPECT_EQ(result[0].sha, result[1].sha);
  // The shared copy takes its fsType from the first one and is not parsed again, so the two must
  // agree.
  EXPECT_EQ(result[1].fsType, result[0].fsType);
  EXPECT_EQ(e->skipped(), (std::vector<Skip>{{"Gamma", "too large"}}));
  EXPECT_TRUE(log.contains("Font embed: Gamma 700 would take the document past " + std::to_string(size) +
                           " bytes of fonts - skipped"));
}

// Each family meets one rule, and one embedder handles them together, which also shows that a
// refusal does not disturb its neighbours. Of eight families two are embedded and six are skipped.
TEST_F(FontEmbedderTest, RefusalsAreLoggedWithTheirReasons) {
  // The variants differ from the regular font in their declared permission. 0x0002 and 0x0200 are
  // the two bits that forbid embedding; 0x0008 shares no bit with them and is let through.
  const std::string restricted = placed("restricted.ttf", font_files::withFsType(sansBytes, 0x0002));
  const std::string bitmap = placed("bitmap.ttf", font_files::withFsType(sansBytes, 0x0200));
  const std::string editable = placed("editable.ttf", font_files::withFsType(sansBytes, 0x0008));
  // Without an OS/2 table there is no fsType to read, which counts as "restricted" and not as
  // "unreadable".
  const std::string noOs2 = placed("noos2.ttf", font_files::withoutOs2(sansBytes));
  // Six bytes that begin with the collection tag "ttcf" and then break off, so parsing runs out of
  // data. The file itself can be read, which sets this case apart from "Gone".
  const std::string broken = placed("broken.ttc", {'t', 't', 'c', 'f', 0, 1});
  fonts.faces["Restricted"] = {{restricted, 0, 400}};
  fonts.faces["Bitmap"] = {{bitmap, 0, 400}};
  fonts.faces["Editable"] = {{editable, 0, 400}};
  fonts.faces["No Os2"] = {{noOs2, 0, 400}};
  fonts.faces["Broken"] = {{broken, 0, 400}};
  // This path is listed by the system but no file is written there, so the read itself fails.
  fonts.faces["Gone"] = {{(fs::path(tmp.path().toStdString()) / "gone.ttf").string(), 0, 400}};
  fonts.faces["Lost"] = {{sans, -1, 400}};  // a single file: face 0
  toolkit::testing::CapturedLog log;
  auto e = embedder();
  const auto result = await(e->resolve(fontEmbedderUsageOf({{"Restricted", {"400"}}, {"Bitmap", {"400"}}, {"Editable", {"400"}},
                                                {"No Os2", {"400"}}, {"Broken", {"400"}}, {"Gone", {"400"}},
                                                {"Nowhere", {"400"}}, {"Lost", {"400"}}})));
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].family, "Editable");
  EXPECT_EQ(result[0].fsType, 8);
  EXPECT_EQ(result[1].family, "Lost");
  // The reasons are sorted by family. A malformed file and a missing one share the reason
  // "unreadable"; just the log lines tell them apart.
  EXPECT_EQ(e->skipped(), (std::vector<Skip>{{"Bitmap", "restricted"},
                                             {"Broken", "unreadable"},
                                             {"Gone", "unreadable"},
                                             {"No Os2", "restricted"},
                                             {"Nowhere", "file not found"},
                                             {"Restricted", "restricted"}}));
  EXPECT_TRUE(log.contains("Font embed: Restricted 400 forbids embedding (fsType 0x2) - skipped"));
  EXPECT_TRUE(log.contains("Font embed: Bitmap 400 forbids embedding (fsType 0x200) - skipped"));
  EXPECT_TRUE(log.contains("Font embed: No Os2 400 has no OS/2 fsType - skipped"));
  // The text stops before the byte counts, which are details of the parser.
  EXPECT_TRUE(log.contains("Font embed: " + broken + " is malformed (Font data truncated: need "));
  EXPECT_TRUE(log.contains("Font embed: cannot read " + (fs::path(tmp.path().toStdString()) / "gone.ttf").string()));
  EXPECT_TRUE(log.contains("Font embed: no installed file for Nowhere 400"));
}

// The faces run in key order, so 400 is accepted from the bold file before 700 hits the failing
// one. The accepted face must then go as well.
TEST_F(FontEmbedderTest, AFamilyThatFailsPartWayLosesAllItsFaces) {
  const std::string exhausted = placed("exhausted.ttf", sansBytes);
  fonts.faces["Failing"] = {{bold, 0, 400}, {exhausted, 0, 700}};
  fonts.faces["Later"] = {{bold, 0, 400}};
  const auto boldSize = std::int64_t(font_files::readFile(bold).size());
  toolkit::testing::CapturedLog log;
  // Room for the bold file once: "Later" fits only when the failed family's bytes are given back.
  auto e = embedder(kLarge, boldSize);
  // After Failing's first face the total equals the cap. The failure sets it back to 0 and forgets
  // the hash, so Later is charged for the same bold file and fits exactly. If only the hash were
  // forgotten, Later would be refused as "too large".
  const auto result = await(e->resolve(fontEmbedderUsageOf({{"Failing", {"400", "700"}}, {"Later", {"400"}}})));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].family, "Later");
  EXPECT_EQ(e->skipped(), (std::vector<Skip>{{"Failing", "unreadable"}}));
  // The failure is logged once for the family, not once for each face.
  EXPECT_EQ(log.count("Font embed: Failing failed ("), 1);
}

// The face is registered as "Carried" and asked for as "carried", so the registry must match
// without regard to case.
TEST_F(FontEmbedderTest, FacesEmbeddedInAnOpenedDocumentAreUsedWithoutAskingTheSystem) {
  const Bytes serif = font_files::dejaVu("DejaVuSerif.ttf");
  await(registry().registerFaces({EmbeddedFontFace::make("Carried", "700i", std::make_shared<const Bytes>(serif), 0)},
                                 [](const std::string&) { return true; }));
  auto e = embedder();
  const auto result = await(e->resolve(fontEmbedderUsageOf({{"carried", {"700i"}}})));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(*result[0].bytes, serif);
  // The result has the spelling of the usage, since that is the name the saved text refers to.
  EXPECT_EQ(result[0].family, "carried");
  // No question to the system and no file read: the registered bytes were enough.
  EXPECT_TRUE(fonts.asked.empty());
  EXPECT_TRUE(reads.empty());
}

TEST_F(FontEmbedderTest, FaceKeysReadAsWeightAndStyle) {
  // "i" is an italic key with no weight, and "7x0" begins with a digit but is not a number as a
  // whole; both fall back to 400.
  const std::vector<std::tuple<std::string, int, bool>> cases = {
      {"400", 400, false}, {"700i", 700, true}, {"abc", 400, false}, {"i", 400, true}, {"", 400, false}, {"7x0", 400, false}};
  for (const auto& [key, weight, italic] : cases) {
    EXPECT_EQ(NativeFontEmbedder::parseFaceKey(key), std::make_pair(weight, italic)) << key;
  }
  // A key that does not read as a weight looks for the face nearest to 400.
  fonts.faces["Weights"] = {{bold, 0, 700}, {sans, 0, 400}};
  auto e = embedder();
  const auto result = await(e->resolve(fontEmbedderUsageOf({{"Weights", {"regular"}}})));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(*result[0].bytes, sansBytes);
}

// Needs no fixture, because the filter works on its two arguments alone.
TEST(SystemFontUsage, KeepsOnlySystemFamiliesWithFaces) {
  FontFaceUsage usage;
  usage.add("Sys", "400");
  usage.add("Sys", "700i");
  usage.add("Cat", "400");
  usage.add("Bun", "400");
  // Has a "system" dependency but no faces, so there is nothing to embed for it.
  usage.entryFor("Empty");
  usage.add("Unknown", "400");
  // "Unknown" has no row here on purpose: a family without a known source is not taken for a
  // system font.
  const std::vector<FontDependency> deps = {{"Bun", std::nullopt, "bundled", {}},
                                            {"Cat", std::string("cat"), "catalog", {"400"}},
                                            {"Empty", std::nullopt, "system", {}},
                                            {"Sys", std::nullopt, "system", {}}};
  const FontFaceUsage kept = systemFontUsage(usage, deps);
  // Of the five families just "Sys" passes both conditions, and it keeps both of its faces.
  ASSERT_EQ(kept.entries().size(), 1u);
  EXPECT_EQ(kept.entries()[0], (FontFaceUsage::Entry{"Sys", {"400", "700i"}}));
}

}  // namespace
}  // namespace kestrune
