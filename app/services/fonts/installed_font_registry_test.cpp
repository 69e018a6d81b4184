/*
 * Runs the registry against a data folder inside a temporary directory, writing an index and font
 * files, awaiting the read or the registration, and checking the resulting list, the index text,
 * the log and the text engine. The registry is a process-wide singleton that reads once, so the
 * fixture resets it around each test and the table-driven tests reset it again for each case. The
 * text engine cannot be reset in this way, so tests that register fonts use family names of their
 * own. Tests of the index alone get by with files of a few bytes, while those that expect faces to
 * load use DejaVu fonts.
 */
#include "app/services/fonts/installed_font_registry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/core/app_data_directory.h"
#include "app/core/fonts/font_ink_extents.h"
#include "app/services/fonts/font_files_test.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/font_loader.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using font_files::Bytes;
using toolkit::testing::await;

class InstalledFontRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The folders are redirected before AppDataDirectory is reset and before files() is first
    // used, because every path below is derived from AppDataDirectory::primary().
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    registry().resetForTesting();
    // An output stream does not create directories, so without this placeFile and writeIndex would
    // write nothing.
    fs::create_directories(files());
  }
  void TearDown() override {
    // Runs while tmp still exists, since members are destroyed only after TearDown. The singleton
    // forgets its paths into the folder before the folder goes away.
    registry().resetForTesting();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  static InstalledFontRegistry& registry() { return InstalledFontRegistry::instance(); }
  static fs::path fonts() { return AppDataDirectory::primary() / "fonts"; }
  static fs::path files() { return fonts() / "files"; }
  static fs::path index() { return fonts() / "installed.json"; }

  // The text overload exists beside the JSON one so that a test can write malformed input and
  // compare the index byte for byte afterwards.
  static void writeIndex(const std::string& text) { font_files::writeFile(index(), Bytes(text.begin(), text.end())); }
  static void writeIndex(const Json& json) { writeIndex(json.dump()); }
  static std::string indexText() {
    const Bytes b = font_files::readFile(index());
    return std::string(b.begin(), b.end());
  }
  static void placeFile(const std::string& name, const Bytes& bytes) { font_files::writeFile(files() / name, bytes); }

  // The size of 100 matches none of the small files placed by the tests; the registry keeps the
  // recorded number and does not compare it with the file.
  static Json face(const std::string& key, const std::string& fileName) {
    return Json{{"key", key}, {"fileName", fileName}, {"bytes", 100}};
  }
  // The date carries no UTC offset, so it is read as local time and written back as the same text
  // in any time zone. The keys stand in the order toJson uses, which lets rewritten entries be
  // compared as plain text.
  static Json font(const std::string& id, const std::string& family, Json faces) {
    return Json{{"id", id},
                {"family", family},
                {"provider", "google"},
                {"faces", std::move(faces)},
                {"installedAt", "2026-03-04T05:06:07.089"}};
  }

  QTemporaryDir tmp;
};

TEST_F(InstalledFontRegistryTest, TheIndexIsCleanedOfMissingFilesAndRewrittenInItsKeyOrder) {
  struct Case {
    const char* name;
    std::string index;                  // the index as written
    std::vector<std::string> present;   // files in fonts/files
    std::vector<std::string> families;  // installed afterwards
    std::optional<std::string> after;   // the index text afterwards (none: unchanged)
  };
  // Built in local time, as the registry does it, so that the expected text does not depend on the
  // time zone of the machine.
  const std::string epoch = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toString(Qt::ISODateWithMs).toStdString();
  // Each rewritten result also shows the normalisation. In the Beta case the missing gone.ttf
  // triggers the rewrite, and on the way 12.9 becomes 12, the empty "sourceUrl" disappears, and
  // the provider and date get their defaults. In the Gamma case every listed file exists, so the
  // index keeps its odd entries untouched.
  const std::vector<Case> cases = {
      {"every face file missing", Json::array({font("a", "Alpha", Json::array({face("400", "a.ttf")}))}).dump(),
       {}, {}, "[]"},
      {"a root object", R"({"id": "a"})", {"a.ttf"}, {}, std::nullopt},
      {"not JSON at all", "[{", {"a.ttf"}, {}, std::nullopt},
      {"one of two faces missing",
       Json::array({font("a", "Alpha", Json::array({face("400", "a4.ttf"), face("700", "a7.ttf")}))}).dump(),
       {"a7.ttf"},
       {"Alpha"},
       R"([{"id":"a","family":"Alpha","provider":"google","faces":[{"key":"700","fileName":"a7.ttf","bytes":100}],)"
       R"("installedAt":"2026-03-04T05:06:07.089"}])"},
      {"no provider and no date, rewritten with the defaults",
       R"([{"id":"b","family":"Beta","faces":[{"key":"400","fileName":"b.ttf","sourceUrl":"","bytes":12.9},)"
       R"({"key":"700","fileName":"gone.ttf"}]}])",
       {"b.ttf"},
       {"Beta"},
       R"([{"id":"b","family":"Beta","provider":"unknown","faces":[{"key":"400","fileName":"b.ttf","bytes":12}],)"
       R"("installedAt":")" + epoch + R"("}])"},
      {"entries and faces the rules ignore do not dirty the index",
       R"([1, {"id": null, "family": "X"}, {"id": "c", "family": "Gamma", "faces": [7, {"key": "400"},)"
       R"( {"key": "400", "fileName": "c.ttf", "bytes": null}]}, {"id": "d", "family": "Delta", "faces": {}}])",
       {"c.ttf"},
       {"Gamma"},
       std::nullopt},
      {"a file name that leaves the folder counts as missing",
       Json::array({font("e", "Epsilon", Json::array({face("400", "../installed.json"), face("700", "e.ttf")}))}).dump(),
       {"e.ttf"},
       {"Epsilon"},
       R"([{"id":"e","family":"Epsilon","provider":"google","faces":[{"key":"700","fileName":"e.ttf","bytes":100}],)"
       R"("installedAt":"2026-03-04T05:06:07.089"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset ensureLoaded would return the result of the previous case.
    registry().resetForTesting();
    // Files left by an earlier case could make a face count as present.
    fs::remove_all(files());
    fs::create_directories(files());
    writeIndex(c.index);
    // Three bytes are enough, because the read only checks that the file exists and never opens
    // it.
    for (const std::string& name : c.present) placeFile(name, {1, 2, 3});
    await(registry().ensureLoaded());
    EXPECT_TRUE(registry().loaded());
    EXPECT_EQ(registry().installedFamilies(), c.families);
    // Where no new text is given, the index must still be exactly what the case wrote, including
    // the unparsable one.
    EXPECT_EQ(indexText(), c.after.value_or(c.index));
  }
}

// The read creates the fonts folder even without an index, but must not leave an empty index
// behind.
TEST_F(InstalledFontRegistryTest, AMissingIndexGivesAnEmptyRegistryAndWritesNothing) {
  await(registry().ensureLoaded());
  EXPECT_TRUE(registry().installed().empty());
  EXPECT_FALSE(fs::exists(index()));
  EXPECT_TRUE(fs::is_directory(fonts()));
}

TEST_F(InstalledFontRegistryTest, AValueOfTheWrongTypeMakesTheIndexUnreadable) {
  const Json good = face("400", "a.ttf");
  struct Case {
    const char* name;
    Json entry;
    // True when the entry must throw and so empty the registry. The false cases show errors that
    // are never reached, because the face or entry was already skipped, or that have a default,
    // such as the unparsable date.
    bool unreadable;
    std::size_t installed = 0;
  };
  const auto withFace = [](Json f) { return Json::array({std::move(f)}); };
  const std::vector<Case> cases = {
      {"id a number", Json{{"id", 1}, {"family", "A"}, {"faces", withFace(good)}}, true},
      {"family a number, even without faces", Json{{"id", "a"}, {"family", 1}}, true},
      {"provider a number", Json{{"id", "a"}, {"family", "A"}, {"provider", 3}, {"faces", withFace(good)}}, true},
      {"installedAt a number", Json{{"id", "a"}, {"family", "A"}, {"installedAt", 3}, {"faces", withFace(good)}}, true},
      {"key a number", Json{{"id", "a"}, {"family", "A"}, {"faces", withFace(Json{{"key", 400}})}}, true},
      {"fileName a number", Json{{"id", "a"}, {"family", "A"}, {"faces", withFace(Json{{"fileName", 4}})}}, true},
      {"bytes a text beside key and fileName",
       Json{{"id", "a"}, {"family", "A"}, {"faces", withFace(Json{{"key", "400"}, {"fileName", "a.ttf"}, {"bytes", "9"}})}},
       true},
      {"provider a number on an entry without a valid face",
       Json{{"id", "a"}, {"family", "A"}, {"provider", 3}, {"faces", withFace(Json{{"key", "400"}})}}, false},
      {"bytes a text on a face without a file name",
       Json{{"id", "a"}, {"family", "A"}, {"faces", Json::array({Json{{"key", "400"}, {"bytes", "9"}}, good})}}, false, 1},
      {"an unparsable date", Json{{"id", "a"}, {"family", "A"}, {"installedAt", "yesterday"}, {"faces", withFace(good)}},
       false, 1},
  };
  // Placed once for all cases, so no face is ever missing and a changed index could not be blamed
  // on the cleanup.
  placeFile("a.ttf", {1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry().resetForTesting();
    const std::string text = Json::array({c.entry}).dump();
    writeIndex(text);
    // Created anew in each round so that a warning from an earlier case does not count for this
    // one.
    toolkit::testing::CapturedLog log;
    await(registry().ensureLoaded());
    EXPECT_EQ(log.contains("InstalledFontRegistry: index unreadable, starting clean: "), c.unreadable);
    EXPECT_EQ(registry().installed().size(), c.installed);
    EXPECT_EQ(indexText(), text);  // untouched either way
  }
  registry().resetForTesting();
  // Checks the value behind the last case above: the entry survives and its date falls back to the
  // epoch.
  writeIndex(Json::array({Json{{"id", "a"}, {"family", "A"}, {"installedAt", "yesterday"}, {"faces", Json::array({good})}}}));
  await(registry().ensureLoaded());
  EXPECT_EQ(registry().byFamily("A")->installedAt, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
}

TEST_F(InstalledFontRegistryTest, SizesAreReadThroughACheckedConversion) {
  // 12.9 and -3.5 are cut towards zero, 1e300 and -1e300 are out of range, and 2^63 is one more
  // than the largest signed 64-bit value. It arrives as an unsigned integer and so takes a
  // different branch from the floating-point cases.
  const std::vector<std::pair<Json, std::int64_t>> cases = {
      {12, 12}, {12.9, 12}, {-3.5, -3}, {1e300, 0}, {-1e300, 0}, {Json(std::uint64_t(1) << 63), 0}, {nullptr, 0}};
  for (const auto& [bytes, expected] : cases) {
    const auto face = InstalledFace::fromJson(Json{{"key", "400"}, {"fileName", "a.ttf"}, {"bytes", bytes}});
    ASSERT_TRUE(face) << bytes.dump();
    EXPECT_EQ(face->bytes, expected) << bytes.dump();
  }
}

TEST_F(InstalledFontRegistryTest, LookupsIgnoreCaseAndTheListSortsByCodeUnits) {
  placeFile("x.ttf", {1});
  // All faces share one file, which the registry allows, as it checks each name on its own. The
  // index order differs from the sorted order, so the list cannot pass by accident.
  writeIndex(Json::array({font("z", "zeta Sans", Json::array({face("400", "x.ttf")})),
                          font("m", "Mixed Case", Json::array({face("400", "x.ttf"), face("700i", "x.ttf")})),
                          font("q", "Zeta Serif", Json::array({face("400", "x.ttf")}))}));
  await(registry().ensureLoaded());
  EXPECT_TRUE(registry().isInstalled("MIXED CASE"));
  // Only the whole family name matches, not its beginning.
  EXPECT_FALSE(registry().isInstalled("Mixed"));
  EXPECT_EQ(registry().byFamily("mixed case")->family, "Mixed Case");
  EXPECT_EQ(registry().byFamily("mixed case")->faceKeys(), (std::vector<std::string>{"400", "700i"}));
  EXPECT_EQ(registry().byFamily("mixed case")->identity(), "google:m");
  // Capital M (0x4D) and Z (0x5A) come before small z (0x7A). Ignoring case would put "zeta Sans"
  // before "Zeta Serif".
  EXPECT_EQ(registry().installedFamilies(), (std::vector<std::string>{"Mixed Case", "Zeta Serif", "zeta Sans"}));
}

TEST_F(InstalledFontRegistryTest, CallsMadeDuringTheFirstReadWaitForIt) {
  placeFile("a.ttf", {1});
  writeIndex(Json::array({font("a", "Alpha", Json::array({face("400", "a.ttf")}))}));
  toolkit::Completer<void> gate("slow data folder");
  // Holds the first read at the point where it resolves the data folder, so that both callers are
  // waiting at the same time.
  AppDataDirectory::setResolveDelayForTesting([gate]() -> QCoro::Task<void> {
    auto waiting = gate.future();
    co_await std::move(waiting);
  });
  std::vector<std::size_t> seen;
  const auto caller = [&]() -> QCoro::Task<void> {
    auto loading = registry().ensureLoaded();
    co_await std::move(loading);
    // Records the number of fonts and not just the return, because a caller that did not wait for
    // the read would see 0.
    seen.push_back(registry().installed().size());
  };
  toolkit::detach(caller(), "first");
  toolkit::detach(caller(), "second");
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  // Already true while the read is still held, as the flag marks the start of the read; the empty
  // list below shows that no caller has got past its wait.
  EXPECT_TRUE(registry().loaded());
  EXPECT_TRUE(seen.empty());
  gate.complete();
  // The limit of 200 rounds turns a lost wake-up into a failed expectation instead of an endless
  // loop.
  for (int i = 0; i < 200 && seen.size() < 2; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 1}));
  AppDataDirectory::setResolveDelayForTesting({});
}

TEST_F(InstalledFontRegistryTest, RegistrationLoadsEachFaceOnceAndMeasuresIt) {
  const Bytes regular = font_files::dejaVu("DejaVuSans.ttf");
  const Bytes bold = font_files::dejaVu("DejaVuSans-Bold.ttf");
  ASSERT_FALSE(regular.empty()) << "fonts-dejavu-core is needed";
  placeFile("r.ttf", regular);
  placeFile("b.ttf", bold);
  const std::string family = "Installed Probe Sans";
  writeIndex(Json::array({font("probe", family, Json::array({face("400", "r.ttf"), face("700", "b.ttf")}))}));
  int told = 0;
  const std::size_t listener = registry().addListener([&] { ++told; });
  await(registry().ensureLoaded());
  EXPECT_TRUE(registry().isInstalled(family));
  // Reading the index alone neither loads nor measures anything; that is left to
  // loadAndRegisterAll.
  EXPECT_FALSE(registry().isLiveInEngine(family));  // not registered yet
  EXPECT_FALSE(FontInkExtents::instance().of(family));
  await(registry().loadAndRegisterAll());
  // The lower-case spelling has to find the family that was registered as "Installed Probe Sans".
  EXPECT_TRUE(registry().isLiveInEngine("installed probe sans"));
  EXPECT_EQ(told, 1);
  const auto faces = toolkit::FontLoader::faces(family);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(toolkit::FontLoader::resolve(family, 700, false)->weight, 700);
  EXPECT_TRUE(FontInkExtents::instance().of(family));
  // A second call loads nothing again: the family is live under the same identity.
  await(registry().loadAndRegisterAll());
  // Loading again would give four faces. The listener is still told a second time, since that
  // depends only on a font being installed.
  EXPECT_EQ(toolkit::FontLoader::faces(family).size(), 2u);
  EXPECT_EQ(told, 2);
  // The listener holds a reference to the local counter and the registry outlives this test, so it
  // must be removed here.
  registry().removeListener(listener);
}

TEST_F(InstalledFontRegistryTest, AFailedRegistrationIsLoggedAndTriedAgain) {
  // The file exists, so the entry passes the read and fails only when the text engine is given its
  // bytes.
  placeFile("bad.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  placeFile("ok.ttf", font_files::dejaVu("DejaVuSansMono.ttf"));
  writeIndex(Json::array({font("bad", "Installed Probe Broken", Json::array({face("400", "bad.ttf")})),
                          font("ok", "Installed Probe Mono", Json::array({face("400", "ok.ttf")}))}));
  toolkit::testing::CapturedLog log;
  await(registry().loadAndRegisterAll());
  EXPECT_EQ(log.count("InstalledFontRegistry: failed to register Installed Probe Broken: "), 1);
  EXPECT_FALSE(registry().isLiveInEngine("Installed Probe Broken"));
  EXPECT_TRUE(registry().isLiveInEngine("Installed Probe Mono"));  // the others still register
  // The installer repairs the file: the next pass registers the family.
  placeFile("bad.ttf", font_files::dejaVu("DejaVuSerif.ttf"));
  // The index is not read again. The broken family was never marked live, so its file is opened
  // afresh, while the Mono family is skipped and keeps its single face.
  await(registry().loadAndRegisterAll());
  EXPECT_TRUE(registry().isLiveInEngine("Installed Probe Broken"));
  EXPECT_EQ(toolkit::FontLoader::faces("Installed Probe Mono").size(), 1u);
}

TEST_F(InstalledFontRegistryTest, AFamilyLiveUnderAnotherIdentityCannotRenderUntilRestart) {
  placeFile("a.ttf", font_files::dejaVu("DejaVuSerif.ttf"));
  placeFile("b.ttf", font_files::dejaVu("DejaVuSerif-Bold.ttf"));
  const std::string family = "Installed Probe Serif";
  writeIndex(Json::array({font("first", family, Json::array({face("400", "a.ttf")}))}));
  await(registry().loadAndRegisterAll());
  ASSERT_TRUE(registry().isLiveInEngine(family));
  // A new index read in the same process (the text engine keeps what it loaded).
  registry().resetForTesting(true);
  // Same family, but a different id and provider, so the identity differs from the live one in
  // both parts.
  Json other = font("second", family, Json::array({face("700", "b.ttf")}));
  other["provider"] = "fontshare";
  writeIndex(Json::array({other}));
  toolkit::testing::CapturedLog log;
  await(registry().loadAndRegisterAll());
  EXPECT_TRUE(log.contains("InstalledFontRegistry: \"Installed Probe Serif\" is already live in this process as "
                           "google:first, so fontshare:second cannot render until restart."));
  EXPECT_TRUE(registry().isInstalled(family));
  EXPECT_FALSE(registry().isLiveInEngine(family));
  // Still one face: the bold file was never handed to the engine, although the font counts as
  // installed.
  EXPECT_EQ(toolkit::FontLoader::faces(family).size(), 1u);
}

TEST_F(InstalledFontRegistryTest, AFontWhoseFilesWentAwayAfterTheReadStillGoesLive) {
  placeFile("a.ttf", {1});
  writeIndex(Json::array({font("gone", "Installed Probe Gone", Json::array({face("400", "a.ttf")}))}));
  await(registry().ensureLoaded());
  // Removed between the read and the registration; had it gone earlier, the read would have
  // dropped the font from the index.
  fs::remove(files() / "a.ttf");
  await(registry().loadAndRegisterAll());
  // Live here means recorded under its identity, not that a face was loaded, as the empty face
  // list below shows.
  EXPECT_TRUE(registry().isLiveInEngine("Installed Probe Gone"));
  EXPECT_TRUE(toolkit::FontLoader::faces("Installed Probe Gone").empty());
}

}  // namespace
}  // namespace kestrune
