// How the exporter puts a finished still on disk.
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/services/showcase/showcase_exporter.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a missing export shows up as a mismatch.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ShowcaseExporterFile : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
  // Lists the direct children of out, so outside.txt beside it and folders nested deeper are not
  // counted.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(dir.path().toStdString()) / "out")) out.push_back(e.path());
    return out;
  }
  void SetUp() override { fs::create_directories(at("out")); }
  QTemporaryDir dir;
};

TEST_F(ShowcaseExporterFile, ALinkInTheFolderIsReplacedNotFollowed) {
  std::ofstream(at("outside.txt")) << "keep me";
  // The link's target lies outside out: writing through the link would overwrite "keep me".
  fs::create_symlink(at("outside.txt"), at("out/frame.png"));
  showcaseWriteFileReplacing(at("out/frame.png").string(), {'P', 'N', 'G'});
  EXPECT_EQ(contents(at("outside.txt")), "keep me");
  EXPECT_FALSE(fs::is_symlink(at("out/frame.png")));
  EXPECT_EQ(contents(at("out/frame.png")), "PNG");
  EXPECT_EQ(entries().size(), 1u);  // no temporary file left behind
}

TEST_F(ShowcaseExporterFile, AnExistingFileIsReplacedAndAFailureLeavesItAsItWas) {
  std::ofstream(at("out/frame.png")) << "old";
  showcaseWriteFileReplacing(at("out/frame.png").string(), {'n', 'e', 'w'});
  EXPECT_EQ(contents(at("out/frame.png")), "new");
  // The target is a folder: the rename fails, nothing else changes.
  fs::create_directories(at("out/taken.png/inside"));
  EXPECT_THROW(
      {
        try {
          showcaseWriteFileReplacing(at("out/taken.png").string(), {'x'});
        } catch (const std::runtime_error& e) {
          // rfind with start 0 can match only at the beginning, so this checks the prefix and
          // leaves the system's error text open. The rethrow lets EXPECT_THROW see the exception.
          EXPECT_EQ(std::string(e.what()).rfind("Cannot write " + at("out/taken.png").string() + ": ", 0), 0u);
          throw;
        }
      },
      std::runtime_error);
  EXPECT_TRUE(fs::is_directory(at("out/taken.png/inside")));
  // The two entries are frame.png from the first half and the folder taken.png; a leftover
  // temporary file would make three.
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_THROW(showcaseWriteFileReplacing(at("missing/frame.png").string(), {'x'}), std::runtime_error);
}

TEST_F(ShowcaseExporterFile, ANameOfTheLongestLengthStillWrites) {
  // 251 + 4 = 255 characters, the usual limit for one file name on Linux, so a temporary name
  // longer than the target's would not fit.
  const std::string name = std::string(251, 'n') + ".png";
  showcaseWriteFileReplacing(at("out/" + name).string(), {'o', 'k'});
  EXPECT_EQ(contents(at("out/" + name)), "ok");
}

}  // namespace
}  // namespace kestrune
