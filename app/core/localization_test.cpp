/*
 * Tests dictionary lookup, placeholder filling, asset reading and language file names, along with
 * the file-backed asset bundle. The fixture installs a small Vietnamese dictionary into the
 * process-wide service before each of its tests and puts empty English back afterwards, so no
 * other test inherits it. Coroutines are run to their end with await, and log lines are captured
 * through the logger's shared sink.
 */
#include "app/core/localization.h"

#include <QCoroTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::testing::await;

std::shared_ptr<const AssetBundle> testBundle() {
  return std::make_shared<FileAssetBundle>(VELLICOR_TESTDATA_DIR);
}

class LocalizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entries feed LookupTable: a text, an empty text, a value that is not text, and a context
    // map that has a translation and an empty one.
    LocalizationService::install({std::make_shared<const json>(toolkit::parseJsonText<json>(R"({
      "Save": "Lưu", "Empty": "", "Open": 3,
      "Menu": {"Save": "Lưu lại", "Close": ""},
      "Photo by %1$@ on %2$@": "Ảnh của %1$@ trên %2$@"})")), "vi"});
  }
  // install() replaces the null dictionary with an empty object, so lookups return their keys
  // again.
  void TearDown() override { LocalizationService::install({nullptr, "en"}); }
};

TEST_F(LocalizationTest, LookupTable) {
  struct Case {
    std::string key;
    std::optional<std::string> context;
    std::string want;
  };
  // "Close" in "Menu" passes through every step: the context text is empty, the top level has no
  // such key, and the key itself comes back.
  const Case cases[] = {
      {"Save", std::nullopt, "Lưu"},
      {"Save", "Menu", "Lưu lại"},
      {"Close", "Menu", "Close"},       // empty translation in the context
      {"Save", "Nowhere", "Lưu"},       // unknown context falls back to the top level
      {"Empty", std::nullopt, "Empty"}, // empty translation shows English
      {"Open", std::nullopt, "Open"},   // not a text
      {"Missing", std::nullopt, "Missing"},
      {"Menu", std::nullopt, "Menu"},   // a context is not a translation
  };
  for (const auto& c : cases) EXPECT_EQ(LocalizationService::stringFor(c.key, c.context), c.want) << c.key;
  EXPECT_EQ(localized("Photo by %1$@ on %2$@", {"An", "Pexels"}), "Ảnh của An trên Pexels");
}

TEST(FillPlaceholders, Table) {
  struct Case {
    std::string text;
    std::vector<LocalizedArg> args;
    std::string want;
  };
  // "%0$@" stays because numbering starts at 1, "%3$@" because one argument was given, and "%1$ "
  // because no '@' follows the '$'.
  const Case cases[] = {
      {"%2$@ before %1$@", {"a", "b"}, "b before a"},
      {"%@ and %@", {"x"}, "x and %@"},
      {"%0$@ stays", {"x"}, "%0$@ stays"},
      {"%@", {}, "%@"},
      {"%1$@ s · %2$@ fps · %3$@ x %4$@", {3, 30, 1920, 1080}, "3 s · 30 fps · 1920 x 1080"},
      {"%@ %1$@ %@", {"a", "b"}, "a a b"},  // numbered placeholders do not move the counter
      {"%3$@", {"a"}, "%3$@"},
      {"100% sure %", {"a"}, "100% sure %"},
      {"%1$ %1$@", {"a"}, "%1$ a"},
      {"Download at %@", {1.5}, "Download at 1.5"},
      {"%@", {2.0}, "2.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fillPlaceholders(c.text, c.args), c.want) << c.text;
}

TEST_F(LocalizationTest, RunInEnglishHoldsAcrossAwaitsForItsOwnWorkOnly) {
  std::string before, after, uiMeanwhile;
  // A QCoro task starts at once, so `before` is already set and the body is waiting in its sleep
  // when runInEnglish returns. The lambda refers to locals of this test, so the task has to finish
  // before they go away.
  auto task = LocalizationService::runInEnglish([&](Localizer l10n) -> QCoro::Task<void> {
    before = localized("Save", {}, std::nullopt, l10n);
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    after = localized("Save", {}, std::nullopt, l10n);
  });
  // This lookup happens while the English work is suspended. It stays Vietnamese because the
  // English localizer is handed over as a value and the installed dictionary is untouched.
  uiMeanwhile = localized("Save");
  await(std::move(task));
  EXPECT_EQ(before, "Save");
  EXPECT_EQ(after, "Save");
  EXPECT_EQ(uiMeanwhile, "Lưu");
  // A callable that returns a plain value is called directly, without a coroutine.
  EXPECT_EQ(LocalizationService::runInEnglish([](Localizer l) { return l.stringFor("Save"); }), "Save");
}

TEST(ReadAsset, ReadsDictionaryAndFallsBackToEnglish) {
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  auto ok = await(LocalizationService::readAsset("languages/sample.json", testBundle(), "vi"));
  EXPECT_EQ(ok.languageCode, "vi");
  EXPECT_EQ(ok.dictionary->at("Save"), "Lưu");
  // The asset carries only the map under "dictionary", so keys that stand beside it in the file
  // must not appear.
  EXPECT_FALSE(ok.dictionary->contains("meta"));
  // A file without a usable map counts as loaded: the requested code is kept, the dictionary is
  // empty and nothing is logged.
  auto noMap = await(LocalizationService::readAsset("languages/no_map.json", testBundle(), "vi"));
  EXPECT_EQ(noMap.languageCode, "vi");
  EXPECT_TRUE(noMap.dictionary->empty());
  EXPECT_TRUE(lines.empty());
  // Both names fail to decode, and each failure logs one warning, which gives the two lines
  // expected below.
  for (const char* bad : {"languages/list.json", "languages/missing.json"}) {
    auto r = await(LocalizationService::readAsset(bad, testBundle(), "vi"));
    EXPECT_EQ(r.languageCode, "en");
    EXPECT_TRUE(r.dictionary->empty());
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("LocalizationService: could not load languages/list.json - "), std::string::npos);
  // With no path, readAsset answers English before it touches the bundle.
  auto none = await(LocalizationService::readAsset(std::nullopt, testBundle(), "vi"));
  EXPECT_EQ(none.languageCode, "en");
  // The captured sink refers to the local `lines`, so it is replaced before that vector is
  // destroyed.
  toolkit::Logger::setSink({});
}

TEST(ShippedDictionary, IsAnObjectWithADictionary) {
  FileAssetBundle bundle(std::string(VELLICOR_TESTDATA_DIR) + "/../../..");
  const auto json = toolkit::parseJsonText<nlohmann::json>(bundle.loadString("assets/languages/vietnamese.json"));
  ASSERT_TRUE(json.at("dictionary").is_object());
  // Lookups use strings as translations and objects as contexts; a value of another type could
  // never be shown.
  for (const auto& [key, value] : json.at("dictionary").items()) {
    ASSERT_TRUE(value.is_string() || value.is_object()) << key;
  }
}

TEST(FileAssetBundle, RefusesKeysOutsideItsFolder) {
  FileAssetBundle bundle(VELLICOR_TESTDATA_DIR);
  EXPECT_THROW(bundle.loadString("../localization_test.cpp"), std::runtime_error);
  EXPECT_THROW(bundle.loadString("/etc/passwd"), std::runtime_error);
}

TEST(FileAssetBundle, ReadsEveryByteOfEmptySmallAndLargeFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path root = dir.path().toStdString();
  // 300 KiB plus 7 bytes avoids a round block size, so the last part of a chunked read is a
  // partial one.
  std::string large(300 * 1024 + 7, '\0');
  // The pattern repeats every 251 bytes, a prime, so a lost, repeated or swapped block of a
  // power-of-two size changes the content.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char((i * 131) % 251);
  // The explicit length 3 keeps the zero byte and the "b" after it; a plain literal would stop at
  // the zero.
  const std::pair<const char*, std::string> files[] = {{"empty.bin", ""}, {"three.bin", std::string("a\0b", 3)},
                                                       {"large.bin", large}};
  for (const auto& [name, bytes] : files) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the bundle reads it.
    std::ofstream(root / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  FileAssetBundle bundle(root);
  for (const auto& [name, bytes] : files) EXPECT_EQ(bundle.loadString(name), bytes) << name;
  EXPECT_THROW(bundle.loadString("missing.bin"), std::runtime_error);
}

TEST(LanguageScopedFileName, Table) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"tree-0123456789abcdef.json", "vi", "tree-0123456789abcdef.vi.json"},
      {"tree.json", "en", "tree.json"},
      {".hidden", "vi", ".hidden.vi"},
      {"plain", "vi", "plain.vi"},
      {"a.b.c", "vi", "a.b.vi.c"},
  };
  for (const auto& [name, code, want] : cases) EXPECT_EQ(languageScopedFileName(name, code), want);
}

}  // namespace
}  // namespace kestrune
