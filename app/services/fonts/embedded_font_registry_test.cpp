/*
 * Exercises the registry against the real text engine with font files, watching its records, the
 * engine's face list and the captured log. The registry is one shared instance, cleared before and
 * after each test, but the engine keeps what it loaded. Each test therefore uses family names of
 * its own; a reused name would bring earlier faces into the counts. Each call is awaited to its
 * end before anything is checked.
 */
#include "app/services/fonts/embedded_font_registry.h"

#include <gtest/gtest.h>

#include "app/core/fonts/font_face_key.h"
#include "app/core/fonts/font_ink_extents.h"
#include "app/core/fonts/glyph_bearings.h"
#include "app/services/fonts/font_files_test.h"
#include "toolkit/canvas/font_loader.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using font_files::Bytes;
using toolkit::testing::await;

EmbeddedFontFace faceOf(const std::string& family, const std::string& key, const Bytes& bytes, int fsType) {
  return EmbeddedFontFace::make(family, key, std::make_shared<const Bytes>(bytes), fsType);
}

// Answers that no family is available here, which sends each accepted face on to the engine unless
// its bytes are already loaded.
const auto nothingLocal = [](const std::string&) { return false; };

class EmbeddedFontRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry().resetForTesting();
    sans = font_files::dejaVu("DejaVuSans.ttf");
    serif = font_files::dejaVu("DejaVuSerif.ttf");
    // A fatal failure in SetUp keeps the test body from running, so a machine without the font
    // package reports this message and not a string of misleading failures.
    ASSERT_FALSE(sans.empty()) << "fonts-dejavu-core is needed";
  }
  void TearDown() override { registry().resetForTesting(); }
  static EmbeddedFontRegistry& registry() { return EmbeddedFontRegistry::instance(); }

  Bytes sans;
  Bytes serif;
};

TEST_F(EmbeddedFontRegistryTest, TheDeclaredAndTheActualFsTypeMustBothPermitEmbedding) {
  struct Case {
    const char* family;
    int declared;
    std::optional<std::uint16_t> actual;  // none: bytes with no readable fsType
    std::string line;                     // empty: accepted
  };
  // The log line prints declared then actual in decimal: 0x0008 against 0x0002 reads "fsType 8/2",
  // and 0x0200 reads 512. Liar and Bitmap are refused for the actual value alone, Declared for the
  // declared one alone, and Nothing because no value can be read at all.
  const std::vector<Case> cases = {
      {"Embedded Probe Editable", 0x0008, 0x0008, ""},
      {"Embedded Probe Liar", 0x0008, 0x0002, "Embedded font Embedded Probe Liar 400: embedding not permitted (fsType 8/2) - skipped"},
      {"Embedded Probe Bitmap", 0x0000, 0x0200, "Embedded font Embedded Probe Bitmap 400: embedding not permitted (fsType 0/512) - skipped"},
      {"Embedded Probe Declared", 0x0002, 0x0000, "Embedded font Embedded Probe Declared 400: embedding not permitted (fsType 2/0) - skipped"},
      {"Embedded Probe Nothing", 0x0000, std::nullopt, "Embedded font Embedded Probe Nothing 400: embedding not permitted (fsType 0/null) - skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // The six bytes stop right after a font collection's tag and two zeros, so there is no table
    // from which an fsType could be read.
    const Bytes bytes = c.actual ? font_files::withFsType(sans, *c.actual) : Bytes{'t', 't', 'c', 'f', 0, 0};
    toolkit::testing::CapturedLog log;
    await(registry().registerFaces({faceOf(c.family, "400", bytes, c.declared)}, nothingLocal));
    const bool accepted = c.line.empty();
    EXPECT_EQ(registry().fonts().count(familyMatchKey(c.family)), accepted ? 1u : 0u);
    // The engine is asked as well as the registry, since a refused face must be turned away before
    // the load, not just left out of the records.
    EXPECT_EQ(toolkit::FontLoader::faces(c.family).size(), accepted ? 1u : 0u);
    if (!accepted) {
      EXPECT_EQ(log.count(c.line), 1) << (log.lines.empty() ? "" : log.lines.front());
    }
  }
}

TEST_F(EmbeddedFontRegistryTest, OpeningTheSameDocumentTwiceLoadsAndLogsNothingTheSecondTime) {
  const std::vector<EmbeddedFontFace> document = {faceOf("Embedded Probe Twice", "400", sans, 0),
                                                  faceOf("Embedded Probe Twice", "700", font_files::dejaVu("DejaVuSans-Bold.ttf"), 0)};
  await(registry().registerFaces(document, nothingLocal));
  ASSERT_EQ(toolkit::FontLoader::faces("Embedded Probe Twice").size(), 2u);
  // Looked up in lower case although the face was registered in mixed case, so this also covers
  // case-blind matching of the family.
  EXPECT_TRUE(FontInkExtents::instance().of("embedded probe twice"));
  EXPECT_TRUE(GlyphBearings::instance().of("Embedded Probe Twice", U'H', false, 700));
  const int generation = FontInkExtents::instance().generation();
  // Starts capturing after the first call, so that the log holds only what the second one writes.
  toolkit::testing::CapturedLog log;
  await(registry().registerFaces(document, nothingLocal));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(toolkit::FontLoader::faces("Embedded Probe Twice").size(), 2u);
  // An unchanged generation shows that the second call did not register the ink extents anew.
  EXPECT_EQ(FontInkExtents::instance().generation(), generation);
  EXPECT_EQ(registry().fonts().at("embedded probe twice").size(), 2u);
  EXPECT_EQ(registry().shaCache().at("embedded probe twice|400"), document[0].sha);
  // Two keys, because the regular and the bold file differ in contents and so in sha.
  EXPECT_EQ(registry().loadedKeys(), (std::set<std::string>{"embedded probe twice|" + document[0].sha,
                                                            "embedded probe twice|" + document[1].sha}));
}

// The second face spells the family in capitals, which the match key folds onto the first. The log
// line keeps the incoming spelling and names the sha of the refused copy, not of the one kept.
TEST_F(EmbeddedFontRegistryTest, ADifferentCopyOfAFaceInUseIsRefusedAndTheFirstKept) {
  const EmbeddedFontFace first = faceOf("Embedded Probe Clash", "400", sans, 0);
  const EmbeddedFontFace second = faceOf("EMBEDDED PROBE CLASH", "400", serif, 0);
  await(registry().registerFaces({first}, nothingLocal));
  toolkit::testing::CapturedLog log;
  await(registry().registerFaces({second}, nothingLocal));
  EXPECT_EQ(log.count("Embedded font EMBEDDED PROBE CLASH 400: a different copy (" + second.sha +
                      ") is already in use this session - kept the first"),
            1);
  EXPECT_EQ(*registry().fonts().at("embedded probe clash").at("400"), sans);
  EXPECT_EQ(toolkit::FontLoader::faces("Embedded Probe Clash").size(), 1u);
}

TEST_F(EmbeddedFontRegistryTest, AFamilyAvailableHereIsRecordedButNotLoadedNorMeasured) {
  const EmbeddedFontFace face = faceOf("Embedded Probe Local", "400", sans, 0);
  std::vector<std::string> asked;
  await(registry().registerFaces({face}, [&](const std::string& family) {
    asked.push_back(family);
    return true;
  }));
  // One question for one face, in the document's own spelling and not the lower-cased key.
  EXPECT_EQ(asked, (std::vector<std::string>{"Embedded Probe Local"}));
  EXPECT_EQ(*registry().fonts().at("embedded probe local").at("400"), sans);
  EXPECT_TRUE(registry().loadedKeys().empty());
  EXPECT_TRUE(toolkit::FontLoader::faces("Embedded Probe Local").empty());
  EXPECT_FALSE(FontInkExtents::instance().of("Embedded Probe Local"));
}

TEST_F(EmbeddedFontRegistryTest, IdenticalBytesUnderTwoFaceKeysLoadOnceAndRecordBoth) {
  await(registry().registerFaces({faceOf("Embedded Probe Same", "400", sans, 0), faceOf("Embedded Probe Same", "500", sans, 0)},
                                 nothingLocal));
  EXPECT_EQ(toolkit::FontLoader::faces("Embedded Probe Same").size(), 1u);
  EXPECT_EQ(registry().fonts().at("embedded probe same").size(), 2u);
  // The loaded key is made of family and sha without the face key, so both faces give the same
  // one.
  EXPECT_EQ(registry().loadedKeys().size(), 1u);
}

// The bytes get past the fsType check and fail only in the load. Putting the good face second
// proves that the exception ends one loop pass and not the whole call.
TEST_F(EmbeddedFontRegistryTest, BytesTheEngineRefusesAreSkippedWithoutBeingRecorded) {
  const EmbeddedFontFace broken = faceOf("Embedded Probe Broken", "400", font_files::os2Only(), 0);
  const EmbeddedFontFace good = faceOf("Embedded Probe After", "400", serif, 0);
  toolkit::testing::CapturedLog log;
  await(registry().registerFaces({broken, good}, nothingLocal));
  // The expected text stops at the bracket because the engine's own error message follows it.
  EXPECT_EQ(log.count("Embedded font Embedded Probe Broken 400: engine refused it - skipped ("), 1);
  EXPECT_FALSE(registry().fonts().count("embedded probe broken"));
  EXPECT_FALSE(registry().shaCache().count("embedded probe broken|400"));
  EXPECT_TRUE(registry().fonts().count("embedded probe after"));  // the next face still goes in
}

TEST_F(EmbeddedFontRegistryTest, TheShaOfAFaceIsRecordedOnFirstUse) {
  const std::string sha = registry().recordedSha("Embedded Probe Sha", "400", sans);
  EXPECT_EQ(sha, EmbeddedFontFace::shaOf(sans));
  EXPECT_EQ(sha.size(), 12u);
  // The serif bytes have another sha, so getting the first one back shows that the cache answered,
  // and that it did so across a change of case.
  EXPECT_EQ(registry().recordedSha("embedded probe sha", "400", serif), sha);  // recorded, not recomputed
}

}  // namespace
}  // namespace kestrune
