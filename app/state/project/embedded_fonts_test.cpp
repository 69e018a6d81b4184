// Staging the fonts a project file carries, against the bytes of a real font file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/state/project/kestrune_project_service.h"
#include "toolkit/core/logger.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Gives an empty vector when the file is missing; the test that uses it asserts on the size first.
Bytes dejaVu() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The digest also forms the entry name, so a row made here is consistent in itself. fsType is a
// Json value, which lets a row carry something other than a number.
Json row(const std::string& family, const std::string& face, const std::string& sha, Json fsType = 0) {
  return Json{{"family", family}, {"face", face}, {"file", "fonts/" + sha + ".ttf"}, {"fsType", fsType}, {"sha", sha}};
}

class EmbeddedFontsTest : public ::testing::Test {
 protected:
  // The lowest threshold lets every line reach the sink. The sink holds a pointer to this fixture,
  // so TearDown has to remove it before lines_ is destroyed.
  void SetUp() override {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
  }
  // Counts lines, not occurrences: a line that holds the part twice adds one.
  int linesWith(const std::string& part) const {
    int n = 0;
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // The reader plays three outcomes: stored bytes, nullopt for an absent entry, and a throw for an
  // unreadable one. Reads are counted first, so failed ones show up too.
  std::vector<EmbeddedFontFace> stage(const Json& rows) {
    return KestruneProjectService::stageEmbeddedFonts(rows, [this](const std::string& name) -> std::optional<Bytes> {
      ++reads_[name];
      if (name == "fonts/broken.ttf") throw KestruneArchiveFormatError("archive entry CRC mismatch");
      auto it = entries_.find(name);
      if (it == entries_.end()) return std::nullopt;
      return it->second;
    });
  }
  std::map<std::string, Bytes> entries_;
  std::map<std::string, int> reads_;
  std::vector<std::string> lines_;
};

TEST_F(EmbeddedFontsTest, RowsAreCheckedAndEachFileIsReadOnce) {
  const Bytes font = dejaVu();
  ASSERT_GT(font.size(), 1000u) << "fonts-dejavu-core is needed";
  const std::string sha = EmbeddedFontFace::shaOf(font);
  ASSERT_EQ(sha.size(), 12u);
  entries_["fonts/" + sha + ".ttf"] = font;
  entries_["fonts/0123456789ab.ttf"] = font;  // bytes that do not match the name

  const std::string longFamily(300, 'x');
  // Valid but for fsType being a string. The long family name pushes the dumped row past 200
  // characters, so the log has to shorten it.
  Json malformedLong = row(longFamily, "400", sha);
  malformedLong["fsType"] = "0";
  const Json rows = Json::array({
      row("DejaVu Sans", "400", sha),
      row("DejaVu Sans", "700i", sha, 8),      // editable embedding: staged, the file shared
      row("Locked", "400", sha, 2),            // restricted licence
      row("Bitmap", "400", sha, 0x0200),       // bitmap only
      row("Wrong", "400", "0123456789ab"),     // digest mismatch
      row("Gone", "400", "aaaaaaaaaaaa"),
      row("Gone", "700", "aaaaaaaaaaaa"),      // the absence is remembered, no second line
      row("Broken", "400", "broken"),
      Json{{"family", "F"}, {"face", "400"}, {"file", "fonts/other.ttf"}, {"fsType", 0}, {"sha", sha}},
      row("", "400", sha),
      malformedLong,
      "not an object",
  });
  const std::vector<EmbeddedFontFace> staged = stage(rows);

  // Twelve rows go in. Two are staged, two forbid embedding, one has the wrong digest, two name an
  // absent entry, one is unreadable and four are malformed.
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_EQ(staged[0].family, "DejaVu Sans");
  EXPECT_EQ(staged[0].face, "400");
  EXPECT_EQ(staged[1].face, "700i");
  EXPECT_EQ(staged[1].fsType, 8);
  EXPECT_EQ(*staged[0].bytes, font);
  // This compares the pointers, not the contents.
  EXPECT_EQ(staged[0].bytes, staged[1].bytes);  // one read, shared
  EXPECT_EQ(reads_["fonts/" + sha + ".ttf"], 1);
  EXPECT_EQ(reads_["fonts/aaaaaaaaaaaa.ttf"], 1);

  EXPECT_EQ(linesWith("Embedded font Locked 400 forbids embedding - skipped"), 1);
  EXPECT_EQ(linesWith("Embedded font Bitmap 400 forbids embedding - skipped"), 1);
  EXPECT_EQ(linesWith("Embedded font Wrong 400: sha mismatch - skipped"), 1);
  EXPECT_EQ(linesWith("Embedded font fonts/aaaaaaaaaaaa.ttf: entry missing - skipped"), 1);
  EXPECT_EQ(linesWith("Embedded font fonts/broken.ttf: unreadable - skipped ("), 1);
  EXPECT_EQ(linesWith("archive entry CRC mismatch)"), 1);
  // The four are the file name that does not match its digest, the empty family, the string fsType
  // and the element that is no object.
  EXPECT_EQ(linesWith("Embedded font row is malformed - skipped: "), 4);
  // The row opens with 11 characters before the name, so the cut keeps 189 of the 300 x's.
  const std::string cut = malformedLong.dump().substr(0, 200) + "...";
  EXPECT_EQ(linesWith("Embedded font row is malformed - skipped: " + cut), 1);
}

// Neither an object nor a string is searched for rows, so the reader is not called at all.
TEST_F(EmbeddedFontsTest, AValueThatIsNotAListStagesNothing) {
  EXPECT_TRUE(stage(Json::object()).empty());
  EXPECT_TRUE(stage(Json("fonts")).empty());
  EXPECT_TRUE(reads_.empty());
}

}  // namespace
}  // namespace kestrune::project
