/*
 * Exercises the file storage against real files in a temporary directory, then the in-memory
 * variant and the process-wide accessor. The fixture gives each test a folder path that does not
 * exist yet, and tests prepare the disk themselves when they need a link, a wide mode or damaged
 * contents. Results are checked both through the storage interface and by looking at modes and
 * files directly. Tests that capture log lines install a sink on the shared Logger and must reset
 * it before the captured vector goes out of scope.
 */
#include "toolkit/plugins/secure_storage.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace {
namespace fs = std::filesystem;

// Uses lstat so that a link would report its own mode. The mask removes the type bits: 0100600
// becomes 0600.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string secureStorageReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileSecureStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Neither "nested" nor "secure" exists yet, so the first storage call has to create the parent
    // as well.
    folder_ = fs::path(dir_.path().toStdString()) / "nested" / "secure";
  }
  QTemporaryDir dir_;
  fs::path folder_;
};

TEST_F(FileSecureStorageTest, RoundTripAcrossObjectsWithTightModes) {
  {
    FileSecureStorage storage(folder_);
    EXPECT_FALSE(storage.read("token"));
    EXPECT_TRUE(storage.readAll().empty());
    // Holds a two-byte UTF-8 character and quotation marks, so the value must survive both the
    // encoding check and JSON escaping.
    storage.write("token", "s3cr\xC3\xA9t \"x\"");
    // An empty value must stay distinct from an absent key, which the reads below confirm.
    storage.write("id", "");
    storage.write("token2", "other");
    storage.remove("token2");
    storage.remove("never-there");
  }
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(folder_ / "values.json"), 0600u);

  // A second object shares no memory with the first, so whatever it returns came from the file.
  FileSecureStorage again(folder_);
  EXPECT_EQ(again.read("token"), "s3cr\xC3\xA9t \"x\"");
  EXPECT_EQ(again.read("id"), "");
  EXPECT_TRUE(again.containsKey("id"));
  EXPECT_FALSE(again.containsKey("token2"));
  EXPECT_EQ(again.readAll(), (std::map<std::string, std::string>{{"id", ""}, {"token", "s3cr\xC3\xA9t \"x\""}}));
  // Only the value file lives in the folder: no temporary copies are left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(FileSecureStorageTest, WideModesOfExistingFolderAndFileAreNarrowed) {
  {
    FileSecureStorage storage(folder_);
    storage.write("k", "v");
  }
  ::chmod(folder_.c_str(), 0755);
  ::chmod((folder_ / "values.json").c_str(), 0644);
  // A read is enough to narrow both modes, because loading secures the folder and the file before
  // opening it.
  FileSecureStorage storage(folder_);
  EXPECT_EQ(storage.read("k"), "v");
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(folder_ / "values.json"), 0600u);
}

// The link leads to a real, usable folder, so only the link check can cause the refusal. The empty
// target shows that nothing was written through it first.
TEST_F(FileSecureStorageTest, SymbolicLinkFolderIsRefused) {
  const fs::path real = fs::path(dir_.path().toStdString()) / "elsewhere";
  fs::create_directories(real);
  fs::create_directories(folder_.parent_path());
  fs::create_directory_symlink(real, folder_);
  FileSecureStorage storage(folder_);
  EXPECT_THROW(storage.write("k", "v"), SecureStorageError);
  EXPECT_TRUE(fs::is_empty(real));
}

TEST_F(FileSecureStorageTest, UnwritablePlaceThrowsWithoutTheValue) {
  fs::create_directories(folder_.parent_path());
  // A regular file takes the folder's place, so preparing the folder fails on its type. Unlike a
  // permission-based setup, this also fails for root.
  std::ofstream(folder_) << "a file where the folder should be";
  FileSecureStorage storage(folder_);
  try {
    storage.write("k", "the-secret-value");
    FAIL() << "write must fail";
  } catch (const SecureStorageError& e) {
    EXPECT_EQ(std::string(e.what()).find("the-secret-value"), std::string::npos);
  }
  EXPECT_THROW(storage.read("k"), SecureStorageError);
}

TEST_F(FileSecureStorageTest, DamagedFileIsKeptAsideAndValuesNeverLogged) {
  {
    FileSecureStorage storage(folder_);
    storage.write("k", "v");
  }
  // The text stops inside a string, so it does not parse. Truncating keeps the existing file and
  // its 0600 mode, which the check on the kept copy relies on.
  std::ofstream(folder_ / "values.json", std::ios::trunc) << "{\"version\":1,\"values\":{\"k\":\"hidden-value";
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  FileSecureStorage storage(folder_);
  EXPECT_TRUE(storage.readAll().empty());
  storage.write("k", "fresh-value");
  Logger::setSink({});

  // Without at least one line the loop below would pass without checking anything.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("hidden-value"), std::string::npos) << line;
    EXPECT_EQ(line.find("fresh-value"), std::string::npos) << line;
  }
  int kept = 0;
  for (const auto& e : fs::directory_iterator(folder_)) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (e.path().filename().string().rfind("values.json.corrupt-", 0) == 0) {
      ++kept;
      EXPECT_EQ(secureStorageReadText(e.path()), "{\"version\":1,\"values\":{\"k\":\"hidden-value");
      EXPECT_EQ(modeOf(e.path()), 0600u);
    }
  }
  // Only the first load meets the damaged file. The write that follows finds no file and creates a
  // new one, so one copy is kept.
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(storage.read("k"), "fresh-value");
}

TEST_F(FileSecureStorageTest, TextThatIsNotUtf8IsRefused) {
  FileSecureStorage storage(folder_);
  storage.write("k", "v");
  // The byte E9 opens a three-byte UTF-8 sequence but nothing follows it, so serialising fails.
  // The old value must remain because the file is replaced only after that step.
  EXPECT_THROW(storage.write("k", "caf\xE9"), SecureStorageError);
  EXPECT_EQ(storage.read("k"), "v");
}

TEST(InMemorySecureStorageTest, UnavailableStoreFailsEveryCall) {
  InMemorySecureStorage storage;
  storage.write("k", "v");
  EXPECT_EQ(storage.read("k"), "v");
  storage.setUnavailable(true);
  EXPECT_THROW(storage.read("k"), SecureStorageError);
  EXPECT_THROW(storage.write("k", "w"), SecureStorageError);
  EXPECT_THROW(storage.remove("k"), SecureStorageError);
  EXPECT_THROW(storage.containsKey("k"), SecureStorageError);
  EXPECT_THROW(storage.readAll(), SecureStorageError);
  storage.setUnavailable(false);
  // The value written before the outage is still there, and the rejected write of "w" and the
  // rejected remove left no trace.
  EXPECT_EQ(storage.read("k"), "v");
}

TEST(SecureStorageAccessorTest, TestingOverrideReplacesAndRestores) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // Set before the default store is first requested in this test, since that store fixes its
  // folder on creation.
  setenv("VELLICOR_FOLDERS_ROOT", root.path().toUtf8().constData(), 1);
  auto fake = std::make_shared<InMemorySecureStorage>();
  setSecureStorageForTesting(fake);
  secureStorage().write("k", "v");
  EXPECT_EQ(fake->read("k"), "v");
  setSecureStorageForTesting(nullptr);
  // Compares addresses: after the reset the accessor must return an object other than the fake.
  EXPECT_NE(&secureStorage(), fake.get());
  EXPECT_FALSE(secureStorage().containsKey("k"));
  unsetenv("VELLICOR_FOLDERS_ROOT");
}

}  // namespace
}  // namespace toolkit
