/*
 * Tests the preference stores from typed reads up to crashes and competing writers. A
 * parameterised suite runs the same typed checks on the memory and the file store. The file tests
 * work in a temporary folder and mostly follow one pattern: prepare files on disk, construct a
 * store, since loading happens only there, then compare return values, a reopened store and the
 * exact list of files left in the folder. Further tests fork children that are killed while
 * writing, hold file locks and run two stores on one path.
 */
#include "toolkit/plugins/preferences.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "toolkit/core/logger.h"
#include "toolkit/testing/bound_by_permissions.h"

namespace toolkit {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so compare with known content rather than with
// emptiness.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes on return, so the text has reached the file before a test constructs a store
// on it.
void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Directory iteration has no fixed order; sorting lets tests compare the whole folder with an
// expected list.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test a folder of its own, which QTemporaryDir deletes when the fixture is destroyed.
class PreferencesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the test body be skipped, so no test runs with a bad path.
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
    // True selects the file store and false the memory store, matching the suffixes given at the
    // instantiation.
    if (GetParam()) {
      store_ = std::make_unique<JsonFilePreferences>(fs::path(dir_.path().toStdString()) / "p.json");
    } else {
      store_ = std::make_unique<InMemoryPreferences>();
    }
  }
  // Declared before store_, so the store is destroyed first and the folder after it.
  QTemporaryDir dir_;
  std::unique_ptr<KeyValuePreferences> store_;
};

TEST_P(PreferencesContractTest, TypesStayDistinct) {
  ASSERT_TRUE(store_->setBool("b", true));
  ASSERT_TRUE(store_->setInt("i", 1));
  ASSERT_TRUE(store_->setDouble("d", 1.0));
  ASSERT_TRUE(store_->setString("s", "1"));
  ASSERT_TRUE(store_->setStringList("l", {"1"}));

  // An empty optional never equals a plain value, so these comparisons also prove that the value
  // is present.
  EXPECT_EQ(store_->getBool("b"), true);
  EXPECT_EQ(store_->getInt("i"), 1);
  EXPECT_EQ(store_->getDouble("d"), 1.0);
  EXPECT_EQ(store_->getString("s"), "1");
  EXPECT_EQ(store_->getStringList("l"), std::vector<std::string>{"1"});

  // Every other type reads as nothing.
  EXPECT_FALSE(store_->getInt("b"));
  // The stored 1, 1.0 and "1" could all be converted to one another; the store has to refuse
  // instead.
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
  // A key has one slot, not one per type: the string has replaced the 5.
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
  // The int64 extremes would lose digits if they passed through a double on the way to or from the
  // file.
  const std::int64_t big = std::numeric_limits<std::int64_t>::min();
  {
    // The first store is gone before the second opens, so what is read back can only come from the
    // file.
    JsonFilePreferences first(file_);
    ASSERT_TRUE(first.setBool("kestrel_flag", false));
    ASSERT_TRUE(first.setInt("int_min", big));
    ASSERT_TRUE(first.setInt("int_max", std::numeric_limits<std::int64_t>::max()));
    ASSERT_TRUE(first.setDouble("whole", 2.0));
    ASSERT_TRUE(first.setDouble("third", 1.0 / 3.0));
    // NaN and the infinities have no JSON number form and take the text route through encodeDouble
    // and decodeDouble.
    ASSERT_TRUE(first.setDouble("nan", std::numeric_limits<double>::quiet_NaN()));
    ASSERT_TRUE(first.setDouble("neg_inf", -std::numeric_limits<double>::infinity()));
    // Non-ASCII letters, quotes and a newline exercise JSON escaping in both directions.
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
  // NaN is not equal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*second.getDouble("nan")));
  EXPECT_EQ(second.getDouble("neg_inf"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(second.getString("text"), "Grüße \"quoted\"\n");
  EXPECT_EQ(second.getString("empty"), "");
  EXPECT_EQ(second.getStringList("list"), (std::vector<std::string>{"a", "", "ü"}));
  // A stored empty list must come back as an empty list, which differs from the empty optional of
  // a missing key.
  EXPECT_EQ(second.getStringList("empty_list"), std::vector<std::string>{});
  EXPECT_FALSE(second.containsKey("gone"));
  // No temporary files are left behind, and only the user may read the file.
  EXPECT_EQ(filesIn(folder_), std::vector<fs::path>{file_});
  // The mask drops bits outside rwx for user, group and others; what remains must be exactly 0600.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PreferencesFileTest, TextThatIsNotUtf8IsRefusedNotAltered) {
  JsonFilePreferences store(file_);
  ASSERT_TRUE(store.setString("good", "ok"));
  // In UTF-8, E9 opens a three-byte sequence, and here the string ends right after it.
  EXPECT_FALSE(store.setString("bad", "caf\xE9"));
  // FF never occurs in UTF-8; one bad item refuses the whole list, "fine" included.
  EXPECT_FALSE(store.setStringList("list", {"fine", "\xFF"}));
  EXPECT_FALSE(store.setBool("key\xC3", true));
  EXPECT_FALSE(store.containsKey("bad"));
  // The refused setters must not have touched the file, so the one good key is still there after
  // reopening.
  JsonFilePreferences reopened(file_);
  EXPECT_EQ(reopened.keys(), std::vector<std::string>{"good"});
}

TEST_F(PreferencesFileTest, MissingFolderIsCreatedOnFirstWrite) {
  const fs::path nested = folder_ / "a" / "b" / "prefs.json";
  JsonFilePreferences store(nested);
  // Opening a store under a missing folder is a normal first run; the folders appear only when
  // persist creates them.
  EXPECT_TRUE(store.keys().empty());
  ASSERT_TRUE(store.setString("k", "v"));
  EXPECT_EQ(JsonFilePreferences(nested).getString("k"), "v");
}

struct DamagedCase {
  const char* name;
  const char* content;
};

// The file fixture is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class DamagedFileTest : public PreferencesFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFileTest, ReadsEmptyAndIsKeptAside) {
  const std::string damaged = GetParam().content;
  writeText(file_, damaged);
  std::vector<std::string> lines;
  // The sink refers to the local vector, so it is taken out again right after the constructor,
  // before later messages or the end of the test.
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  JsonFilePreferences store(file_);
  Logger::setSink({});

  EXPECT_TRUE(store.keys().empty());
  // Exactly one message: the bytes were set aside at the first attempt, without a second
  // complaint.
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

// The first three contents are not JSON, the next two lack the expected shape, and version 2
// differs from the supported 1. The last three fail in decodeValue, for example 1.5 tagged as an
// int.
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
  // The path is free again because the first damaged file was renamed. The two starts can fall
  // within one second, so the kept names must differ by more than the time in seconds.
  writeText(file_, "second damage");
  { JsonFilePreferences b(file_); }
  std::vector<std::string> kept;
  // Compares contents rather than names, since the names depend on the clock.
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
  // put installs its changed copy only after persist returns true, so the refused value is not
  // visible in memory either.
  EXPECT_FALSE(store.getBool("k"));
}

TEST_F(PreferencesFileTest, ReadOnlyFolderMakesSettersFail) {
  // Root is not held back by permission bits, so the folder mode below would prove nothing there;
  // when the helper returns true this body has nothing more to do.
  if (toolkit::testing::rerunTestBoundByPermissions()) return;
  fs::create_directories(folder_ / "ro");
  {
    JsonFilePreferences store(folder_ / "ro" / "preferences.json");
    ASSERT_TRUE(store.setInt("k", 1));
  }
  // Read and search rights still let the store load the file, but no temporary can be created and
  // nothing renamed in the folder.
  fs::permissions(folder_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  JsonFilePreferences store(folder_ / "ro" / "preferences.json");
  EXPECT_FALSE(store.setInt("k", 2));
  // The failed write keeps the loaded 1, not the attempted 2.
  EXPECT_EQ(store.getInt("k"), 1);
  // Gives write permission back so that the temporary folder can be deleted.
  fs::permissions(folder_ / "ro", fs::perms::owner_all);
}

// The file's value of "big", read as JSON without a store (a store's start would tidy the
// folder); none when the file is missing.
std::optional<std::string> bigValueOnDisk(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  const nlohmann::json doc = nlohmann::json::parse(readText(file));  // throws for a torn file
  return doc.at("entries").at("big").at("value").get<std::string>();
}

TEST_F(PreferencesFileTest, KilledWritesLeaveOneReusedTemporaryThatTheNextStartRemoves) {
  // Children write a 4 MiB value over and over and are killed in the middle of a write: by
  // the file size limit (SIGXFSZ once 1 MiB of the temporary is written) or by SIGKILL once
  // the temporary has appeared. Each child's own start removes what the last one left.
  const fs::path partial = file_.string() + ".partial";
  // Each value is 4194304 copies of one letter, and the letter moves on with the round, so
  // successive writes differ in content but not in size.
  const auto valueOf = [](int round) { return std::string(std::size_t{4} << 20, char('a' + round % 26)); };
  {
    JsonFilePreferences store(file_);
    // A whole file exists before the first kill, so each round has a value to find.
    ASSERT_TRUE(store.setString("big", valueOf(0)));
  }
  int leftBehind = 0;
  for (int round = 1; round <= 12; ++round) {
    // Odd rounds use the size limit and even rounds SIGKILL, which makes six of each in twelve
    // rounds.
    const bool bySizeLimit = round % 2 == 1;
    // A temporary that is there already would be taken for the child's: a start removes it.
    if (!bySizeLimit) JsonFilePreferences tidy(file_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // SIGXFSZ dumps core by default; a limit of zero avoids a large core file for each such
      // round.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      // Constructed before the size limit applies, so loading and removing the previous leftover
      // are done under normal conditions.
      JsonFilePreferences store(file_);
      if (bySizeLimit) {
        const rlimit oneMiB{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &oneMiB);
      }
      // Never ends by itself: the child must die by a signal and must not return into the test
      // runner it shares with the parent.
      for (int k = 0;; ++k) store.setString("big", valueOf(round + k));
    }
    int status = 0;
    if (!bySizeLimit) {
      // Waits for the event (the temporary is being filled), however slow the machine.
      std::error_code ec;
      // For a missing file file_size sets ec and returns the largest value, not 0, so both
      // conditions are needed to wait for a file that exists and has bytes.
      while (fs::file_size(partial, ec) == 0 || ec) {
        // With WNOHANG, 0 means still running. Without this check a child that died early would
        // leave the loop waiting forever.
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child ended before it wrote";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::kill(child, SIGKILL);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    EXPECT_EQ(WTERMSIG(status), bySizeLimit ? SIGXFSZ : SIGKILL) << "round " << round;
    // The file is an old or a new copy, whole; beside it at most the one temporary.
    const std::optional<std::string> value = bigValueOnDisk(file_);
    ASSERT_TRUE(value);
    // Old and new values have the same length, so any other size would mean a partly written file
    // got into place.
    EXPECT_EQ(value->size(), std::size_t{4} << 20);
    std::vector<fs::path> expected{file_};
    // A SIGKILL can also land just after the rename, when no temporary exists, so even rounds may
    // leave nothing.
    if (fs::exists(partial)) {
      ++leftBehind;
      expected.push_back(partial);
    }
    EXPECT_EQ(filesIn(folder_), expected) << "round " << round;
  }
  // The size limit ends every such child in the middle of its write.
  EXPECT_GE(leftBehind, 6);
  JsonFilePreferences store(file_);
  EXPECT_EQ(filesIn(folder_), std::vector<fs::path>{file_});
  // Removing the leftover must not disturb the last complete value.
  EXPECT_EQ(store.getString("big"), bigValueOnDisk(file_));
  ASSERT_TRUE(store.setString("big", "small"));
  EXPECT_EQ(filesIn(folder_), std::vector<fs::path>{file_});
}

TEST_F(PreferencesFileTest, AStartRemovesOnlyTheTemporariesOfItsFileThatNoWriterHolds) {
  // A process that is gone: a child that ended and was reaped.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  // _exit skips exit handlers and stream flushing, which belong to the parent's copy of the test
  // program.
  if (gone == 0) ::_exit(0);
  // Reaping matters: until then the ended child still holds its process id and could pass for a
  // running one.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string live = std::to_string(::getpid());
  // Three of these ten must go: the dead process's "-0" and "-17" and this file's ".partial". The
  // rest name a running process (this one or 1), lack a numeric ending, or belong to another file.
  for (const std::string& name : std::vector<std::string>{"preferences.json.tmp-" + dead + "-0", "preferences.json.tmp-" + dead + "-17",
                                 "preferences.json.partial", "preferences.json.tmp-" + live + "-2",
                                 "preferences.json.tmp-1-0", "preferences.json.tmp-" + dead + "-x",
                                 "preferences.json.tmp-" + dead, "other.json.tmp-" + dead + "-0", "other.json.partial",
                                 "preferences.json.bak"}) {
    writeText(folder_ / name, "left");
  }
  // Valid content, so the start does not also rename the file aside and change the expected list.
  writeText(file_, R"({"version": 1, "entries": {}})");
  { JsonFilePreferences store(file_); }
  std::vector<fs::path> kept;
  for (const std::string& name : std::vector<std::string>{"other.json.partial", "other.json.tmp-" + dead + "-0", "preferences.json",
                                 "preferences.json.bak", "preferences.json.tmp-" + dead, "preferences.json.tmp-" + dead + "-x",
                                 "preferences.json.tmp-" + live + "-2", "preferences.json.tmp-1-0"}) {
    kept.push_back(folder_ / name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(filesIn(folder_), kept);

  // A temporary a writer holds (its lock taken) stays; once let go, the next start removes it.
  const fs::path partial = folder_ / "preferences.json.partial";
  writeText(partial, "being written");
  const int held = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // flock belongs to the open file, not to the process, so this lock also stops the store that
  // opens the file separately in this same process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  { JsonFilePreferences store(file_); }
  EXPECT_TRUE(fs::exists(partial));
  ::close(held);
  { JsonFilePreferences store(file_); }
  EXPECT_FALSE(fs::exists(partial));
  // A symbolic link at the temporary's name is neither followed nor removed.
  fs::create_symlink(folder_ / "preferences.json.bak", partial);
  // The link is still in place when the setter runs, so the write is refused rather than sent
  // through it to the ".bak" file.
  JsonFilePreferences store(file_);
  EXPECT_TRUE(fs::is_symlink(partial));
  EXPECT_FALSE(store.setBool("k", true));
  EXPECT_EQ(readText(folder_ / "preferences.json.bak"), "left");
}

TEST_F(PreferencesFileTest, TwoStoresWritingTheFileAtOnceNeverTearIt) {
  // Two writers of one file (two stores here, two processes in the field) share the one
  // temporary: its lock keeps each write whole.
  JsonFilePreferences a(file_);
  // Each store has its own mutex, so nothing in memory orders their writes; only the lock on the
  // shared temporary does.
  JsonFilePreferences b(file_);
  std::atomic<int> failed{0};
  const auto writeMany = [&failed](JsonFilePreferences& store, char c) {
    // Each write is 262144 bytes of one letter, and the atomic counter adds 1 for each setter that
    // returns false.
    for (int i = 0; i < 40; ++i) failed += !store.setString("big", std::string(std::size_t{256} << 10, c));
  };
  // std::thread copies its arguments, and a store holding a mutex cannot be copied, hence
  // std::ref.
  std::thread first(writeMany, std::ref(a), 'a');
  std::thread second(writeMany, std::ref(b), 'b');
  first.join();
  second.join();
  // Meeting the other writer's lock must not count as a failure: all 80 writes have to succeed.
  EXPECT_EQ(failed.load(), 0);
  const std::optional<std::string> value = bigValueOnDisk(file_);
  ASSERT_TRUE(value);
  // Either writer may come last, but the letters must not be mixed.
  EXPECT_TRUE(*value == std::string(std::size_t{256} << 10, 'a') || *value == std::string(std::size_t{256} << 10, 'b'));
  EXPECT_EQ(filesIn(folder_), std::vector<fs::path>{file_});
}

TEST_F(PreferencesFileTest, UnreadableFileIsNeverOverwritten) {
  // A folder at the file's path cannot be read as a file; the store must not replace it.
  fs::create_directories(file_);
  writeText(file_ / "inside", "keep");
  // The path exists, so the failed read is not taken for a first run; the store turns writing off
  // and does not rename the folder aside.
  JsonFilePreferences store(file_);
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(store.setBool("k", true));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(readText(file_ / "inside"), "keep");
}

TEST(PreferencesAccessorTest, TestingOverrideReplacesAndRestores) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // Set before anything here can create the default store, because its path is taken once, on
  // first use.
  setenv("VELLICOR_FOLDERS_ROOT", root.path().toUtf8().constData(), 1);
  auto fake = std::make_shared<InMemoryPreferences>();
  setPreferencesForTesting(fake);
  ASSERT_TRUE(preferences().setString("k", "v"));
  EXPECT_EQ(fake->getString("k"), "v");
  // The accessor hands out the very object that was set, not a copy.
  EXPECT_EQ(&preferences(), fake.get());
  setPreferencesForTesting(nullptr);
  EXPECT_NE(&preferences(), fake.get());
  // The value went to the override alone, so the default store does not know the key.
  EXPECT_FALSE(preferences().containsKey("k"));
  unsetenv("VELLICOR_FOLDERS_ROOT");
}

}  // namespace
}  // namespace toolkit
