// What opening a crafted project may cost: a family file that inflates from megabytes to
// gigabytes, media entries that share their bytes, media that declare more than the file
// holds. Each is refused before it takes memory or disk out of proportion to the file; the
// memory of the bombs is measured in a child process.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/core/sha1.h"
#include "app/services/vellicor/crafted_vellicor_test.h"
#include "app/services/vellicor/vellicor_archive.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace vellicor_testing;
using toolkit::testing::await;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

Bytes baseProject() {
  std::ifstream in(fs::path(VELLICOR_TESTDATA_DIR) / "base_min.vellicor", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The archive checks and the family file's bytes, as an open takes them.
Bytes openProjectBytes(const Bytes& file) {
  const VellicorArchive archive = readVellicorArchive(project::ZipSource::viewBytes(file));
  return readVellicorProject(archive);
}

std::string refusalOf(const Bytes& file) {
  try {
    openProjectBytes(file);
  } catch (const VellicorFileException& e) {
    return e.what();
  }
  return "opened";
}

TEST(VellicorOpenBounds, TheBaseProjectOpens) {
  const Bytes base = baseProject();
  ASSERT_FALSE(base.empty());
  const Bytes family = openProjectBytes(base);
  EXPECT_EQ(family.size(), 266u);
  EXPECT_EQ(vellicorProjectBudget(base.size()), kVellicorInflateFloorBytes);
  EXPECT_EQ(vellicorProjectBudget(100 * kMiB), 800 * kMiB);
  EXPECT_EQ(vellicorProjectBudget(std::uint64_t{1} << 40), std::uint64_t{2} << 30);
}

TEST(VellicorOpenBounds, DeflateBombsAreRefusedWithinABoundedPeak) {
  // 2 GiB of zeros deflated to about 2 MB, once declaring its size and once declaring the
  // size of the real family file (266 bytes): the first is over what the file can honestly
  // hold, the second stops as soon as it passes what it declares.
  const Bytes base = baseProject();
  const std::vector<Bytes> bombs = {withDeflateBomb(base, 2048, (std::uint64_t{2} << 30) - 1),
                                    withDeflateBomb(base, 2048, 266)};
  ASSERT_LT(bombs[0].size(), 3 * kMiB);
  const char* const says[] = {"archive entry is too large \"project.kestrune\"", "expanded beyond its limit \"project.kestrune\" (max 266 bytes)"};
  toolkit::testing::CampaignOptions options;
  options.caseCount = bombs.size();
  options.workers = int(bombs.size());  // one process each, so each peak is its own
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    const std::string refusal = refusalOf(bombs[i]);
    if (refusal.rfind("VellicorFileException(broken: project: ", 0) != 0 || refusal.find(says[i]) == std::string::npos) {
      throw std::runtime_error(refusal);
    }
    return 0;
  };
  const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
  EXPECT_EQ(report.casesRun, bombs.size());
  for (const auto& f : report.faults) ADD_FAILURE() << "bomb " << f.index << ": " << f.what;
  // The bombs themselves are in the parent already; the children take little more.
  EXPECT_LE(report.peakRiseBytes, toolkit::testing::campaignMemoryBound(0, 32 * kMiB)) << (report.peakRiseBytes >> 20) << " MiB";
}

TEST(VellicorOpenBounds, MediaEntriesThatShareTheirBytesAreRefusedBeforeAnythingIsWritten) {
  // 100 entries of 256 KiB each in a file of about 280 KB: extracted, they would write
  // 26 MB of media from it.
  const Bytes overlapping = withOverlappingMedia(baseProject(), 100, 256 * 1024);
  ASSERT_LT(overlapping.size(), 300 * 1024u);
  {
    // Every entry reads as a stored entry of its own: only their ranges give them away.
    project::ZipReader reader(project::ZipSource::viewBytes(overlapping));
    reader.decodeEntries();
    ASSERT_EQ(reader.entries().size(), 102u);
    for (const project::ZipEntry& entry : reader.entries()) EXPECT_NO_THROW(reader.dataRange(entry)) << entry.name;
  }
  EXPECT_EQ(refusalOf(overlapping), "VellicorFileException(broken: entries overlap)");
}

TEST(VellicorOpenBounds, MediaThatDeclareMoreThanTheFileHoldsAreRefused) {
  const std::vector<RawEntry> base = entriesOf(baseProject());
  const Bytes picture(1000, 7);
  RawEntry liar("media/" + std::string(40, 'a') + ".png", picture);
  liar.declaring(std::uint64_t{1} << 30);
  const Bytes file = buildRawZip({base[0], base[1], liar}).bytes;
  EXPECT_EQ(refusalOf(file), "VellicorFileException(broken: media larger than the file)");
}

TEST(VellicorOpenBounds, AFailedExtractionRemovesTheMediaItWroteAndKeepsWhatWasThere) {
  QTemporaryDir dir;
  const fs::path media = fs::path(dir.path().toStdString()) / "media";
  const std::vector<RawEntry> base = entriesOf(baseProject());
  const Bytes a(5000, 'a'), b(7000, 'b'), c(3000, 'c');
  const std::string tokenA = Sha1::hexOf(std::string_view(reinterpret_cast<const char*>(a.data()), a.size())) + ".png";
  const std::string tokenB = Sha1::hexOf(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())) + ".mp4";
  const std::string wrong = std::string(40, '0') + ".jpg";  // its bytes do not hash to it
  const Bytes file = buildRawZip({base[0], base[1], RawEntry("media/" + tokenA, a), RawEntry("media/" + tokenB, b),
                                  RawEntry("media/" + wrong, c)})
                         .bytes;
  // One of the files is there already, from an earlier open.
  fs::create_directories(media);
  {
    std::ofstream(media / tokenA, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
  }
  const VellicorArchive archive = readVellicorArchive(project::ZipSource::viewBytes(file));
  EXPECT_THROW(await(extractVellicorMedia(archive, media)), VellicorFileException);
  EXPECT_TRUE(fs::exists(media / tokenA)) << "a file that was there stays";
  EXPECT_FALSE(fs::exists(media / tokenB)) << "a file this open wrote goes";
  EXPECT_FALSE(fs::exists(media / wrong));
  EXPECT_EQ(std::distance(fs::directory_iterator(media), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kestrune
