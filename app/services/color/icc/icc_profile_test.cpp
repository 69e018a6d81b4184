/*
 * Tests the profile reader and the content hash on three kinds of input: profiles lcms2 writes,
 * the built-in CMYK asset, and hand-built bytes whose counts, lengths and offsets can be set wrong
 * on purpose. The small tag builders feed buildProfile, which lays out the header and directory,
 * and the result goes through IccProfile::parse. One test also hands the lcms2 fixtures to outside
 * readers, so that the reader is not judged only against profiles it accepts itself. That test
 * needs iccdump on the path and a writable temporary directory.
 */
#include "app/services/color/icc/icc_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/color/icc/icc_test_profiles_test.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::buildProfile;
using testing::IccWriter;

// The resize cuts as well as pads: the signature and the zero word make 8 bytes, so a size of 7
// yields a tag one byte too short for the directory check.
Bytes tagOfSize(std::size_t size) {
  IccWriter w;
  w.sig("curv").u32(0);
  w.bytes.resize(size, 0);
  return w.bytes;
}

// The count is given apart from the text so that it can be false. A true one includes the closing
// NUL: "x" goes with 2.
Bytes descTag(const std::string& text, std::uint32_t count) {
  IccWriter w;
  w.sig("desc").u32(0).u32(count).sig(text).u8(0);
  return w.bytes;
}

// The length is in bytes, two per UTF-16 unit, and may disagree with the text. The seven 4-byte
// fields before the text make the default offset 28, counted from the tag's start.
Bytes mlucTag(const std::u16string& text, std::uint32_t length, std::uint32_t offset = 28) {
  IccWriter w;
  w.sig("mluc").u32(0).u32(1).u32(12).sig("enUS").u32(length).u32(offset);
  for (char16_t unit : text) w.u16(unit);
  return w.bytes;
}

std::string descriptionOf(const Bytes& tag) {
  const auto profile = IccProfile::parse(buildProfile("CMYK", "Lab ", {{"desc", tag}}));
  EXPECT_TRUE(profile);
  return profile ? profile->description() : "<no profile>";
}

TEST(IccProfile, ReadsTheDirectoryColourSpacesAndDescriptionOfLcmsProfiles) {
  testing::CmykProfileOptions v2, v4;
  // The outer blanks must be gone from the expected "Press v2", which shows that parse trims.
  v2.description = "  Press v2 ";
  v4.version = 4.3;
  v4.description = "Press v4";
  v4.pcs = cmsSigXYZData;
  struct Case {
    Bytes bytes;
    std::string colorSpace, pcs, description, descType;
  };
  const Case cases[] = {
      {testing::makeCmykProfile(v2), "CMYK", "Lab ", "Press v2", "desc"},
      {testing::makeCmykProfile(v4), "CMYK", "XYZ ", "Press v4", "mluc"},
      {testing::makeRgbProfile(), "RGB ", "XYZ ", "sRGB built-in", "desc"},
      {testing::makeRgbProfile(4.3), "RGB ", "XYZ ", "sRGB built-in", "mluc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const auto profile = IccProfile::parse(c.bytes);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->colorSpace(), c.colorSpace);
    EXPECT_EQ(profile->pcs(), c.pcs);
    EXPECT_EQ(profile->description(), c.description);
    EXPECT_EQ(profile->bytes().size(), c.bytes.size());
    // Every entry lies where lcms2 put the tag: its data starts with the tag's type.
    const IccTagEntry* desc = profile->tag("desc");
    ASSERT_TRUE(desc);
    // Reading four characters here stays in bounds because parse accepts only entries of at least
    // 8 bytes that end inside the profile.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.bytes.data()) + desc->offset, 4), c.descType);
    // The sRGB profile is built from a matrix and curves, so LUT tags are expected of the CMYK
    // ones alone.
    if (c.colorSpace == "CMYK") {
      EXPECT_TRUE(profile->tag("A2B0") && profile->tag("B2A1"));
    }
  }
}

// Argyll's dumper reads version 2 profiles only (it refuses version 4 and knows no "mAB " or
// "mBA "), so the version 4 fixtures are checked by lcms2 reading their LUT tags back.
TEST(IccProfile, ThePeersReadEveryFixture) {
  testing::CmykProfileOptions v4, shaped, xyz;
  v4.version = 4.3;
  shaped.version = 4.3;
  shaped.shaped = true;
  xyz.pcs = cmsSigXYZData;
  const std::filesystem::path dir = ::testing::TempDir();
  int i = 0;
  for (const Bytes& bytes : {testing::makeCmykProfile(), testing::makeCmykProfile(xyz), testing::makeRgbProfile()}) {
    const std::filesystem::path file = dir / ("icc_fixture_" + std::to_string(i++) + ".icc");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before iccdump opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Error output is merged into the pipe so that the searches below see it too. The quotes allow
    // blanks in the temporary path.
    const std::string command = "iccdump -v 3 '" + file.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe. If
    // the shell finds no iccdump, its non-zero status fails here.
    EXPECT_EQ(pclose(pipe), 0) << file;
    EXPECT_NE(out.find("Color Space"), std::string::npos) << out.substr(0, 400);
    EXPECT_EQ(out.find("Unable to read"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_TRUE(IccProfile::parse(bytes)) << file;
    std::filesystem::remove(file);
  }
  for (const Bytes& bytes : {testing::makeCmykProfile(v4), testing::makeCmykProfile(shaped), testing::makeRgbProfile(4.3)}) {
    // savedProfile returns an empty vector when lcms2 reports no size, so a failed write shows up
    // here.
    ASSERT_FALSE(bytes.empty());
    cmsHPROFILE theirs = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_TRUE(theirs);
    if (cmsGetColorSpace(theirs) == cmsSigCmykData) {
      // The objects cmsReadTag returns belong to the open profile, so they are not freed here.
      for (cmsTagSignature sig : {cmsSigAToB0Tag, cmsSigBToA0Tag, cmsSigAToB1Tag, cmsSigBToA1Tag}) EXPECT_TRUE(cmsReadTag(theirs, sig));
    }
    cmsCloseProfile(theirs);
    EXPECT_TRUE(IccProfile::parse(bytes));
  }
}

TEST(IccProfile, ReadsTheBuiltInProfile) {
  const std::string text = rootAssetBundle()->loadString("assets/color/profiles/FOGRA39L_coated.icc");
  // The byte vector is a temporary that is gone after this statement. The profile stays usable
  // because parse keeps its own copy.
  const auto profile = IccProfile::parse(Bytes(text.begin(), text.end()));
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->colorSpace(), "CMYK");
  EXPECT_EQ(profile->pcs(), "Lab ");
  EXPECT_EQ(profile->description(), "FOGRA39L Coated");
  for (const char* tag : {"A2B0", "A2B1", "B2A0", "B2A1"}) EXPECT_TRUE(profile->tag(tag)) << tag;
}

TEST(IccProfile, DropsATwoBytePrefixAndCountsOffsetsFromTheProfile) {
  const Bytes plain = testing::makeCmykProfile();
  Bytes prefixed{0xAB, 0xCD};
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  const auto a = IccProfile::parse(plain);
  const auto b = IccProfile::parse(prefixed);
  ASSERT_TRUE(a && b);
  // Equal directories mean that the offsets were not shifted by the prefix.
  EXPECT_EQ(a->tags(), b->tags());
  // With both ends given, std::equal also compares the lengths.
  EXPECT_TRUE(std::equal(b->bytes().begin(), b->bytes().end(), plain.begin(), plain.end()));
  EXPECT_EQ(b->description(), "Test CMYK");
  const auto stripped = IccProfile::strip(prefixed);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->data(), prefixed.data() + 2);  // a view, not a copy
  EXPECT_EQ(IccProfile::strip(plain)->data(), plain.data());
}

TEST(IccProfile, RefusesDamagedHeadersAndDirectories) {
  // The tag takes 14 bytes, padded to 16, so the whole is 132 + 12 + 16 = 160 bytes. Its only
  // entry starts at 132, which puts the tag's offset at 136 and its size at 140, the positions the
  // cases below overwrite.
  const Bytes good = buildProfile("CMYK", "Lab ", {{"desc", descTag("x", 2)}});
  ASSERT_TRUE(IccProfile::parse(good));
  // Each call starts from a fresh copy of the good profile, so damage does not carry over between
  // cases.
  auto damaged = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Two tags need 132 + 24 = 156 bytes, but that case is cut to 152. The 257-tag case is
  // lengthened so that its directory fits and the length check is not what stops it. The tag past
  // the end claims 160 bytes from offset 144.
  const Case cases[] = {
      {"nothing", {}},
      {"131 bytes", Bytes(good.begin(), good.begin() + 131)},
      {"no acsp", damaged([](Bytes& b) { b[36] = 'x'; })},
      {"acsp at 38 but too short after the prefix",
       [&] {
         Bytes b(133, 0);
         b[38] = 'a', b[39] = 'c', b[40] = 's', b[41] = 'p';
         return b;
       }()},
      {"directory past the end", damaged([&](Bytes& b) { put32(b, 128, 2); b.resize(132 + 12 + 8); })},
      {"257 tags", damaged([&](Bytes& b) { put32(b, 128, 257); b.resize(132 + 12 * 257 + 64, 0); })},
      {"tag past the end", damaged([&](Bytes& b) { put32(b, 140, static_cast<std::uint32_t>(b.size())); })},
      // 0xFFFFFFF8 + 0x10 wraps to 8 in 32 bits.
      {"tag sum wrapping 32 bits", damaged([&](Bytes& b) { put32(b, 136, 0xFFFFFFF8u); put32(b, 140, 0x10); })},
      {"tag of 7 bytes", damaged([&](Bytes& b) { put32(b, 140, 7); })},
  };
  for (const Case& c : cases) EXPECT_FALSE(IccProfile::parse(c.bytes)) << c.what;
}

TEST(IccProfile, AcceptsTwoHundredFiftySixTagsAndTheLaterOfTwoEntries) {
  std::vector<std::pair<std::string, Bytes>> tags;
  for (int i = 0; i < 255; ++i) {
    const std::string number = std::to_string(i);
    // Padding keeps each signature at the four characters a directory entry has room for: 7
    // becomes "t007".
    tags.emplace_back("t" + std::string(3 - number.size(), '0') + number, tagOfSize(8));
  }
  tags.emplace_back("t000", tagOfSize(12));  // the same signature again, later
  const Bytes bytes = buildProfile("CMYK", "Lab ", tags);
  const auto profile = IccProfile::parse(bytes);
  ASSERT_TRUE(profile);
  // The file lists 256 entries, exactly kMaxTags, and the repeated "t000" folds into the first.
  ASSERT_EQ(profile->tags().size(), 255u);
  EXPECT_EQ(profile->tags().front().first, "t000");
  EXPECT_EQ(profile->tag("t000")->size, 12u);
  // The data starts at 132 + 12 * 256 = 3204, and the 255 tags of 8 bytes before the last one
  // bring it to 5244.
  EXPECT_EQ(profile->tag("t000")->offset, 132u + 12 * 256 + 8 * 255);
  // One tag shorter than 8 bytes refuses the whole profile, whoever reads it.
  tags.back().second = tagOfSize(7);
  EXPECT_FALSE(IccProfile::parse(buildProfile("CMYK", "Lab ", tags)));
}

TEST(IccProfile, DescriptionsOfVersionTwoAndFourTags) {
  // Ten characters and the NUL make 11.
  EXPECT_EQ(descriptionOf(descTag("  Coated  ", 11)), "Coated");
  EXPECT_EQ(descriptionOf(descTag("abc", 0)), "");
  EXPECT_EQ(descriptionOf(descTag("abc", 400)), "");  // the count reaches past the end
  {
    // One character per byte: 0xE9 is e acute.
    IccWriter w;
    w.sig("desc").u32(0).u32(5).sig("Caf").u8(0xE9).u8(0);
    EXPECT_EQ(descriptionOf(w.bytes), "Caf\xC3\xA9");
  }
  EXPECT_EQ(descriptionOf(mlucTag(u" Proof ", 14)), "Proof");
  EXPECT_EQ(descriptionOf(mlucTag(u"Proof", 9)), "Proo");  // an odd length gives floor(L / 2) units
  EXPECT_EQ(descriptionOf(mlucTag(u"Proof", 10, 400)), "");  // the record reaches past the end
  // Five plain units and a surrogate pair make 7 units, or 14 bytes.
  EXPECT_EQ(descriptionOf(mlucTag(u"Gr\u00FCn \U0001F3A8", 14)), "Gr\xC3\xBCn \xF0\x9F\x8E\xA8");
  EXPECT_EQ(descriptionOf(tagOfSize(40)), "");  // a type this reader does not know
  // A null entry returns before the bytes are looked at.
  EXPECT_EQ(IccProfile::descriptionText(Bytes(10, 0), nullptr), "");
  // A "desc" tag shorter than 12 bytes is not read.
  IccWriter shortDesc;
  shortDesc.sig("desc").u32(0);
  // At 8 bytes the tag passes the directory check, so the profile is accepted and only the
  // description is empty.
  EXPECT_EQ(descriptionOf(shortDesc.bytes), "");
}

TEST(IccContentHash, HashesTheProfileWithoutItsPrefix) {
  const Bytes profile = testing::makeCmykProfile();
  Bytes prefixed{0xAB, 0xCD};
  prefixed.insert(prefixed.end(), profile.begin(), profile.end());
  const std::string h = iccContentHash(profile);
  EXPECT_EQ(h.size(), 16u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(iccContentHash(prefixed), h);
  EXPECT_NE(iccContentHash(testing::makeCmykProfile(1)), h);
  // No profile at all: the raw bytes' FNV-1a; of nothing, the offset basis.
  EXPECT_EQ(iccContentHash({}), "cbf29ce484222325");
  const std::uint8_t a[] = {'a'};
  // One byte is too short to be a profile, so strip gives none and the input is hashed as it
  // stands. This value and the next are well-known FNV-1a results; multiplying before the XOR
  // would give others.
  EXPECT_EQ(iccContentHash(a), "af63dc4c8601ec8c");
  const std::uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(iccContentHash(foobar), "85944171f73967e8");
}

}  // namespace
}  // namespace kestrune
