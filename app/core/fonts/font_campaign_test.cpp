// Mutated font files read by the embedder and the metrics parsers in worker processes: none
// may crash, hang or read a byte outside the data. Each case's bytes end where an
// inaccessible page begins, so a read past the end stops the worker with a fault that the
// campaign names.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/fonts/font_embedding.h"
#include "app/core/fonts/font_fixtures_test.h"
#include "app/core/fonts/glyph_bearings.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune {
namespace {

using namespace font_fixtures;
using toolkit::testing::CampaignOptions;
using toolkit::testing::CampaignReport;
using toolkit::testing::CaseRandom;

// The bytes copied to the end of a readable mapping that an inaccessible page follows.
class GuardedBytes {
 public:
  explicit GuardedBytes(const Bytes& bytes) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    readable_ = (bytes.size() + page - 1) / page * page + page;
    size_ = readable_ + page;
    void* base = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::uint8_t*>(base);
    ::mprotect(base_ + readable_, page, PROT_NONE);
    data_ = base_ + readable_ - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    view_ = FontData(data_, bytes.size());
  }
  ~GuardedBytes() { ::munmap(base_, size_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  FontData view() const { return view_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t readable_ = 0, size_ = 0;
  FontData view_;
};

struct Source {
  const char* name;
  Bytes bytes;
};

// Offsets of the counts and offsets that steer the readers: the table records, the face
// offsets of a collection and the fields of head, maxp, hhea, cmap and name.
std::vector<std::size_t> steeringFields(const Bytes& b) {
  std::vector<std::size_t> out;
  const FontBytes f(b);
  std::vector<std::uint64_t> headers = {0};
  if (b.size() > 12 && f.u32(0) == fontTag("ttcf")) {
    out.insert(out.end(), {8});
    headers.clear();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(f.u32(8), 4); ++i) {
      out.push_back(12 + 4 * i);
      headers.push_back(f.u32(12 + 4 * i));
    }
  }
  for (std::uint64_t h : headers) {
    out.push_back(h + 4);
    for (int i = 0; i < f.u16(h + 4); ++i) {
      const std::uint64_t rec = h + 12 + 16 * std::uint64_t(i);
      out.insert(out.end(), {rec + 8, rec + 12});
      const std::uint32_t tag = f.u32(rec), at = f.u32(rec + 8);
      if (tag == fontTag("head")) out.insert(out.end(), {at + 18, at + 42, at + 50});
      if (tag == fontTag("maxp")) out.push_back(at + 4);
      if (tag == fontTag("hhea")) out.push_back(at + 34);
      if (tag == fontTag("name")) out.insert(out.end(), {at + 2, at + 4, at + 14, at + 16});
      if (tag == fontTag("cmap")) {
        out.push_back(at + 2);
        for (int k = 0; k < f.u16(at + 2); ++k) {
          const std::uint64_t sub = at + f.u32(at + 4 + 8 * std::uint64_t(k) + 4);
          out.insert(out.end(), {at + 4 + 8 * std::uint64_t(k) + 4, sub + 6, sub + 12, sub + 16});
        }
      }
    }
  }
  return out;
}

Bytes mutate(const Bytes& good, std::uint64_t seed) {
  CaseRandom random(seed);
  const std::vector<std::size_t> fields = steeringFields(good);
  return toolkit::testing::mutateBytes(good, random, [&fields](const Bytes&) { return fields; }, true);
}

std::vector<Source> sources() {
  FontSpec sample;
  for (char32_t c = 0x21; c < 0x7F; c += 3) sample.glyphs.push_back({c, -int(c % 7), 500 + int(c), 700, 560});
  for (char32_t c = 0x1EA0; c <= 0x1EF9; c += 5) sample.glyphs.push_back({c, 10, 520, 900, 560});
  FontSpec wide = sample;
  wide.longLoca = true;
  wide.cmap = CmapKind::both;
  FontSpec arrays = sample;
  arrays.cmap = CmapKind::format4RangeOffsets;
  arrays.numberOfHMetrics = 3;
  std::vector<Table> named = fontTables(sample);
  named.push_back(nameTable({{3, 1, 0x409, 6, utf16("Sample-Regular")}, {1, 0, 0, 6, {'S', 0xE9}}}));
  std::vector<Table> boldNamed = fontTables(wide);
  boldNamed.push_back(nameTable({{3, 1, 0x409, 6, utf16("Sample-Bold")}}));
  std::vector<Source> out = {
      {"format 4 font", makeFont(sample)},
      {"format 12 font", makeFont(wide)},
      {"glyph id array font", makeFont(arrays)},
      {"named font", sfnt(named)},
      {"collection", collection({named, boldNamed})},
  };
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  Bytes dejavu((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!dejavu.empty()) out.push_back({"DejaVu Sans Mono", std::move(dejavu)});
  return out;
}

// Every reader over one file. The embedder may fail only with its format errors; the
// metrics parsers never fail.
std::uint64_t readEverything(FontData data) {
  std::uint64_t produced = 0;
  (void)isFontCollection(data);
  (void)readFsType(data);
  try {
    if (isFontCollection(data)) {
      (void)faceIndexForPostScriptName(data, "Sample-Bold");
      (void)resolveFaceIndex({"/f.ttc", -1, 700, false, "Sample-Regular"}, data);
      produced += extractCollectionFace(data, 1).size();
    }
  } catch (const FontFormatError&) {
  }
  if (const auto ink = parseFontInkTop(data)) produced += sizeof(*ink);
  if (const auto table = parseGlyphBearings(data, kBearingCodePoints)) produced += table->size();
  (void)parseFaceStyle(data);
  (void)GlyphBearings::keyOf(data);
  return produced;
}

TEST(FontCampaign, MutatedFilesNeverCrashHangOrReadOutsideTheirBytes) {
  const std::vector<Source> all = sources();
  for (const Source& s : all) {
    const GuardedBytes guarded(s.bytes);
    EXPECT_TRUE(parseFontInkTop(guarded.view())) << s.name;
    EXPECT_TRUE(parseGlyphBearings(guarded.view(), kBearingCodePoints)) << s.name;
  }
  constexpr std::size_t kCases = 3000;
  constexpr std::uint64_t kSeed = 0xf0a7'0000;
  auto caseOf = [&](std::size_t i) { return mutate(all[i % all.size()].bytes, kSeed + i); };
  CampaignOptions options;
  options.caseCount = kCases;
  options.workers = 2;
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    const GuardedBytes guarded(caseOf(i));
    return readEverything(guarded.view());
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_EQ(report.casesRun, kCases);
  std::string faults;
  for (const auto& f : report.faults)
    faults += std::string(all[f.index % all.size()].name) + " seed " + std::to_string(kSeed + f.index) + ": " + f.what + "\n";
  EXPECT_TRUE(report.faults.empty()) << faults;
  // What a case allocates is bounded by its data, which are small here.
  constexpr std::uint64_t kFixedBytes = std::uint64_t{64} << 20;
  EXPECT_TRUE(report.withinBound(kFixedBytes)) << report.boundExceededBy(kFixedBytes);
}

}  // namespace
}  // namespace kestrune
