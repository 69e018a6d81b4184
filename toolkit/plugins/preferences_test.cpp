#include "toolkit/plugins/preferences.h"

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace {
namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class PreferencesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = fs::path(dir_.path().toStdString());
    file_ = folder_ / "preferences.json";
  }
  QTemporaryDir dir_;
  fs::path folder_;
  fs::path file_;
};

// The same typed behaviour must hold for both stores.
class PreferencesContractTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      store_ = std::make_unique<JsonFilePreferences>(fs::path(dir_.path().toStdString()) / "p.json");
    } else {
      store_ = std::make_unique<InMemoryPreferences>();
    }
  }
  QTemporaryDir dir_;
  std::unique_ptr<KeyValuePreferences> store_;
};

TEST_P(PreferencesContractTest, TypesStayDistinct) {
  ASSERT_TRUE(store_->setBool("b", true));
  ASSERT_TRUE(store_->setInt("i", 1));
  ASSERT_TRUE(store_->setDouble("d", 1.0));
  ASSERT_TRUE(store_->setString("s", "1"));
  ASSERT_TRUE(store_->setStringList("l", {"1"}));

  EXPECT_EQ(store_->getBool("b"), true);
  EXPECT_EQ(store_->getInt("i"), 1);
  EXPECT_EQ(store_->getDouble("d"), 1.0);
  EXPECT_EQ(store_->getString("s"), "1");
  EXPECT_EQ(store_->getStringList("l"), std::vector<std::string>{"1"});

  // Every other type reads as nothing.
  EXPECT_FALSE(store_->getInt("b"));
  EXPECT_FALSE(store_->getBool("i"));
  EXPECT_FALSE(store_->getDouble("i"));
  EXPECT_FALSE(store_->getInt("d"));
  EXPECT_FALSE(store_->getString("d"));
  EXPECT_FALSE(store_->getStringList("s"));
  EXPECT_FALSE(store_->getString("l"));
  EXPECT_FALSE(store_->getString("missing"));
}

TEST_P(PreferencesContractTest, OverwriteChangesTypeAndRemoveForgets) {
  ASSERT_TRUE(store_->setInt("k", 5));
  ASSERT_TRUE(store_->setString("k", "five"));
  EXPECT_FALSE(store_->getInt("k"));
  EXPECT_EQ(store_->getString("k"), "five");

  EXPECT_TRUE(store_->containsKey("k"));
  EXPECT_TRUE(store_->remove("k"));
  EXPECT_FALSE(store_->containsKey("k"));
  EXPECT_FALSE(store_->getString("k"));
  EXPECT_TRUE(store_->remove("never-set"));
}

TEST_P(PreferencesContractTest, KeysAreSorted) {
  store_->setBool("zeta", false);
  store_->setBool("alpha", false);
  store_->setInt("mid", 0);
  EXPECT_EQ(store_->keys(), (std::vector<std::string>{"alpha", "mid", "zeta"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, PreferencesContractTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "JsonFile" : "InMemory"; });

TEST_F(PreferencesFileTest, ValuesSurviveARestart) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::min();
  {
    JsonFilePreferences first(file_);
    ASSERT_TRUE(first.setBool("kestrel_flag", false));
    ASSERT_TRUE(first.setInt("int_min", big));
    ASSERT_TRUE(first.setInt("int_max", std::numeric_limits<std::int64_t>::max()));
    ASSERT_TRUE(first.setDouble("whole", 2.0));
    ASSERT_TRUE(first.setDouble("third", 1.0 / 3.0));
    ASSERT_TRUE(first.setDouble("nan", std::numeric_limits<double>::quiet_NaN()));
    ASSERT_TRUE(first.setDouble("neg_inf", -std::numeric_limits<double>::infinity()));
    ASSERT_TRUE(first.setString("text", "Grüße \"quoted\"\n"));
    ASSERT_TRUE(first.setString("empty", ""));
    ASSERT_TRUE(first.setStringList("list", {"a", "", "ü"}));
    ASSERT_TRUE(first.setStringList("empty_list", {}));
    ASSERT_TRUE(first.setInt("gone", 3));
    ASSERT_TRUE(first.remove("gone"));
  }
  JsonFilePreferences second(file_);
  EXPECT_EQ(second.getBool("kestrel_flag"), false);
  EXPECT_EQ(second.getInt("int_min"), big);
  EXPECT_EQ(second.getInt("int_max"), std::numeric_limits<std::int64_t>::max());
  // A whole-numbered double stays a double, not an int.
  EXPECT_EQ(second.getDouble("whole"), 2.0);
  EXPECT_FALSE(second.getInt("whole"));
  EXPECT_EQ(second.getDouble("third"), 1.0 / 3.0);
  ASSERT_TRUE(second.getDouble("nan"));
  EXPECT_TRUE(std::isnan(*second.getDouble("nan")));
  EXPECT_EQ(second.getDouble("neg_inf"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(second.getString("text"), "Grüße \"quoted\"\n");
  EXPECT_EQ(second.getString("empty"), "");
  EXPECT_EQ(second.getStringList("list"), (std::vector<std::string>{"a", "", "ü"}));
  EXPECT_EQ(second.getStringList("empty_list"), std::vector<std::string>{});
  EXPECT_FALSE(second.containsKey("gone"));
  // No temporary files are left behind, and only the user may read the file.
  EXPECT_EQ(filesIn(folder_), std::vector<fs::path>{file_});
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PreferencesFileTest, TextThatIsNotUtf8IsRefusedNotAltered) {
  JsonFilePreferences store(file_);
  ASSERT_TRUE(store.setString("good", "ok"));
  EXPECT_FALSE(store.setString("bad", "caf\xE9"));
  EXPECT_FALSE(store.setStringList("list", {"fine", "\xFF"}));
  EXPECT_FALSE(store.setBool("key\xC3", true));
  EXPECT_FALSE(store.containsKey("bad"));
  JsonFilePreferences reopened(file_);
  EXPECT_EQ(reopened.keys(), std::vector<std::string>{"good"});
}

TEST_F(PreferencesFileTest, MissingFolderIsCreatedOnFirstWrite) {
  const fs::path nested = folder_ / "a" / "b" / "prefs.json";
  JsonFilePreferences store(nested);
  EXPECT_TRUE(store.keys().empty());
  ASSERT_TRUE(store.setString("k", "v"));
  EXPECT_EQ(JsonFilePreferences(nested).getString("k"), "v");
}

struct DamagedCase {
  const char* name;
  const char* content;
};

class DamagedFileTest : public PreferencesFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFileTest, ReadsEmptyAndIsKeptAside) {
  const std::string damaged = GetParam().content;
  writeText(file_, damaged);
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  JsonFilePreferences store(file_);
  Logger::setSink({});

  EXPECT_TRUE(store.keys().empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("damaged"), std::string::npos) << lines[0];

  // The damaged bytes now live under a ".corrupt-" name, unchanged.
  auto files = filesIn(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].filename().string().find("preferences.json.corrupt-"), std::string::npos);
  EXPECT_EQ(readText(files[0]), damaged);

  // Writing afterwards makes a fresh file and leaves the kept copy alone.
  ASSERT_TRUE(store.setBool("k", true));
  EXPECT_EQ(readText(files[0]), damaged);
  EXPECT_EQ(JsonFilePreferences(file_).getBool("k"), true);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, DamagedFileTest,
    ::testing::Values(DamagedCase{"Truncated", "{\"version\":1,\"entries\":{\"a\":{\"type\":\"bool\",\"va"},
                      DamagedCase{"Empty", ""}, DamagedCase{"Binary", "\x01\x02\xff\xfe"},
                      DamagedCase{"NotAnObject", "[1,2,3]"},
                      DamagedCase{"NoEntries", "{\"version\":1}"},
                      DamagedCase{"FutureVersion", "{\"version\":2,\"entries\":{}}"},
                      DamagedCase{"UnknownType", "{\"version\":1,\"entries\":{\"a\":{\"type\":\"date\",\"value\":1}}}"},
                      DamagedCase{"TypeMismatch", "{\"version\":1,\"entries\":{\"a\":{\"type\":\"int\",\"value\":1.5}}}"},
                      DamagedCase{"ListOfNumbers",
                                  "{\"version\":1,\"entries\":{\"a\":{\"type\":\"stringList\",\"value\":[1]}}}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesFileTest, SecondDamagedFileDoesNotReplaceTheFirstKeptCopy) {
  writeText(file_, "first damage");
  { JsonFilePreferences a(file_); }
  writeText(file_, "second damage");
  { JsonFilePreferences b(file_); }
  std::vector<std::string> kept;
  for (const auto& f : filesIn(folder_)) kept.push_back(readText(f));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first damage", "second damage"}));
}

TEST_F(PreferencesFileTest, UnwritableFolderMakesSettersFail) {
  // A regular file where the folder should be cannot be written, even by root.
  writeText(folder_ / "blocker", "x");
  JsonFilePreferences store(folder_ / "blocker" / "preferences.json");
  EXPECT_FALSE(store.setBool("k", true));
  EXPECT_FALSE(store.setStringList("l", {"a"}));
  // A failed write leaves no half-made value behind.
  EXPECT_FALSE(store.containsKey("k"));
  EXPECT_FALSE(store.getBool("k"));
}

TEST_F(PreferencesFileTest, ReadOnlyFolderMakesSettersFail) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::create_directories(folder_ / "ro");
  {
    JsonFilePreferences store(folder_ / "ro" / "preferences.json");
    ASSERT_TRUE(store.setInt("k", 1));
  }
  fs::permissions(folder_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  JsonFilePreferences store(folder_ / "ro" / "preferences.json");
  EXPECT_FALSE(store.setInt("k", 2));
  EXPECT_EQ(store.getInt("k"), 1);
  fs::permissions(folder_ / "ro", fs::perms::owner_all);
}

TEST_F(PreferencesFileTest, UnreadableFileIsNeverOverwritten) {
  // A folder at the file's path cannot be read as a file; the store must not replace it.
  fs::create_directories(file_);
  writeText(file_ / "inside", "keep");
  JsonFilePreferences store(file_);
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(store.setBool("k", true));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(readText(file_ / "inside"), "keep");
}

TEST(PreferencesAccessorTest, TestingOverrideReplacesAndRestores) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  setenv("VELLICOR_FOLDERS_ROOT", root.path().toUtf8().constData(), 1);
  auto fake = std::make_shared<InMemoryPreferences>();
  setPreferencesForTesting(fake);
  ASSERT_TRUE(preferences().setString("k", "v"));
  EXPECT_EQ(fake->getString("k"), "v");
  EXPECT_EQ(&preferences(), fake.get());
  setPreferencesForTesting(nullptr);
  EXPECT_NE(&preferences(), fake.get());
  EXPECT_FALSE(preferences().containsKey("k"));
  unsetenv("VELLICOR_FOLDERS_ROOT");
}

}  // namespace
}  // namespace toolkit
