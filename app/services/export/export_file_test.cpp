// How an export puts its file on disk.
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/export/export_service.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a test's comparison fails instead of
// an exception ending it.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExportFile : public ::testing::Test {
 protected:
  using Bytes = std::vector<std::uint8_t>;
  fs::path at(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
  // Lists the out folder alone, so files beside it do not count. Names that begin with a dot are
  // listed too, so a leftover .export-*.part shows up in the size checks.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(dir.path().toStdString()) / "out")) out.push_back(e.path());
    return out;
  }
  void SetUp() override { fs::create_directories(at("out")); }
  QTemporaryDir dir;
};

TEST_F(ExportFile, ALinkInTheFolderIsReplacedNotFollowed) {
  // The unnamed stream closes at the end of the statement, so the text is written out before
  // anything below reads it.
  std::ofstream(at("outside.txt")) << "keep me";
  fs::create_symlink(at("outside.txt"), at("out/frame.png"));
  writeFileReplacing(at("out/frame.png").string(), {'P', 'N', 'G'});
  EXPECT_EQ(contents(at("outside.txt")), "keep me");
  EXPECT_FALSE(fs::is_symlink(at("out/frame.png")));
  EXPECT_EQ(contents(at("out/frame.png")), "PNG");
  EXPECT_EQ(entries().size(), 1u);  // no temporary file left behind
}

TEST_F(ExportFile, AnExistingFileIsReplacedAndAFailureLeavesItAsItWas) {
  std::ofstream(at("out/frame.png")) << "old";
  writeFileReplacing(at("out/frame.png").string(), {'n', 'e', 'w'});
  EXPECT_EQ(contents(at("out/frame.png")), "new");
  // The target is a folder: the rename fails, nothing else changes.
  fs::create_directories(at("out/taken.png/inside"));
  EXPECT_THROW(
      {
        try {
          writeFileReplacing(at("out/taken.png").string(), {'x'});
        } catch (const std::runtime_error& e) {
          // rfind at position 0 tests for the prefix alone. The system's reason after it is left
          // open, as its wording depends on the platform.
          EXPECT_EQ(std::string(e.what()).rfind("Cannot write " + at("out/taken.png").string() + ": ", 0), 0u);
          // Passed on so that EXPECT_THROW still sees it.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_TRUE(fs::is_directory(at("out/taken.png/inside")));
  // frame.png and the taken.png folder; a third entry would be a leftover temporary file.
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_THROW(writeFileReplacing(at("missing/frame.png").string(), {'x'}), std::runtime_error);
}

TEST_F(ExportFile, ANameOfTheLongestLengthStillWrites) {
  // 251 + 4 characters make 255, the usual limit for one name on Linux file systems. A temporary
  // name made by adding to this one would be too long.
  const std::string name = std::string(251, 'n') + ".png";
  writeFileReplacing(at("out/" + name).string(), {'o', 'k'});
  EXPECT_EQ(contents(at("out/" + name)), "ok");
}

TEST_F(ExportFile, PiecesGoInAsTheyComeAndAFailingProducerLeavesWhatWasThere) {
  std::ofstream(at("out/frame.png")) << "old";
  writeFileReplacing(at("out/frame.png").string(), [](const toolkit::ByteSink& sink) {
    // The empty piece in the middle must neither end the file nor count as a failed write.
    const Bytes pieces[] = {{'o', 'n'}, {}, {'e', ' ', 't'}, {'w', 'o'}};
    for (const Bytes& piece : pieces) sink(piece.data(), piece.size());
  });
  EXPECT_EQ(contents(at("out/frame.png")), "one two");

  struct Case {
    const char* name;
    bool wroteFirst;  // the producer had written part of its file before it failed
  };
  for (const Case c : {Case{"before any byte", false}, Case{"half way", true}}) {
    SCOPED_TRACE(c.name);
    try {
      writeFileReplacing(at("out/frame.png").string(), [&](const toolkit::ByteSink& sink) {
        if (c.wroteFirst) sink(reinterpret_cast<const std::uint8_t*>("half"), 4);
        // A logic_error, because the writer's own failures are runtime_error: catching this type
        // shows that the producer's exception was not wrapped.
        throw std::logic_error("the encoder stopped");
      });
      ADD_FAILURE() << "a failed producer wrote the file";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "the encoder stopped");  // the producer's own failure, as it was
    }
    EXPECT_EQ(contents(at("out/frame.png")), "one two");
    EXPECT_EQ(entries().size(), 1u);  // the temporary file is gone
  }
}

}  // namespace
}  // namespace kestrune
