/*
 * Checks the font embedding functions against small fonts and collections built in memory by the
 * fixture helpers. Malformed input is made by patching single fields of a good file at computed
 * offsets, and the exact error text is compared, so a change to a message or to the order of the
 * checks shows up here. Most tests loop over a table of cases and print the case on failure. The
 * last one instead cuts a face from an installed collection and has fontconfig read it back.
 */
#include "app/core/fonts/font_embedding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "app/core/fonts/font_fixtures_test.h"

namespace kestrune {
namespace {

using namespace font_fixtures;
namespace fs = std::filesystem;

// The bytes of the text without a terminating zero, so "ttc" gives exactly 3 bytes.
Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Catches FontFormatError only: another exception type escapes and fails the test. A call that
// succeeds returns a text that matches no expected message.
std::string formatErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FontFormatError& e) {
    return e.what();
  }
  return "(no error)";
}

// A file that cannot be opened gives empty bytes rather than an error.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FontCollections, AreTheDataThatBeginWithTheirTag) {
  struct Case {
    Bytes data;
    bool collection;
  };
  // Four bytes are enough, so the bare tag counts as a collection although nothing follows it;
  // three bytes or another letter case do not.
  const Case cases[] = {
      {ascii("ttc"), false},
      {ascii("ttcf"), true},
      {collection({{nameTable({})}}), true},
      {sfnt({os2Table(4, 400, false)}), false},
      {ascii("TTCF"), false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFontCollection(c.data), c.collection) << c.data.size() << " bytes";
}

TEST(FsType, IsReadFromTheOs2TableOfASingleFont) {
  Bytes truncated = sfnt({os2Table(4, 400, false, 8)});
  truncated.resize(truncated.size() - 40);  // the OS/2 table runs past the end
  struct Case {
    const char* what;
    Bytes data;
    std::optional<int> fsType;
  };
  // The ten-byte and nine-byte tables sit on either side of the length limit: the value 4 lies in
  // bytes 8 and 9, and without byte 9 there is nothing to read. The truncated file gives no value
  // rather than an exception, because readFsType catches the error.
  const Case cases[] = {
      {"restricted licence", sfnt({nameTable({}), os2Table(4, 400, false, 0x0002)}), 0x0002},
      {"CFF outlines", sfnt({os2Table(3, 400, false, 0x0008)}, fontTag("OTTO")), 0x0008},
      {"ten-byte OS/2", sfnt({{"OS/2", {0, 4, 1, 0x90, 0, 0, 0, 0, 0, 4}}}), 4},
      {"nine-byte OS/2", sfnt({{"OS/2", {0, 4, 1, 0x90, 0, 0, 0, 0, 0}}}), std::nullopt},
      {"no OS/2", sfnt({nameTable({})}), std::nullopt},
      {"a collection", collection({{os2Table(4, 400, false, 0x0002)}}), std::nullopt},
      {"not a font", ascii("wOFF0000000000000000"), std::nullopt},
      {"truncated", truncated, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readFsType(c.data), c.fsType) << c.what;
}

TEST(PostScriptNames, FindTheFaceOfACollection) {
  // Macintosh Roman bytes whose last one is above 0x7F. It decodes to U+FFFD, so the name is found
  // below with that character and not with the UTF-8 form of 0xE9.
  const Bytes e9 = {'C', 'a', 'f', 0xE9};
  // The face without a name table stands before the one that holds "Third-Bold", so finding that
  // name at 2 also shows that such a face is passed over yet still counted.
  const Bytes ttc = collection({
      {nameTable({{3, 1, 0x409, 4, utf16("Full Name")}, {3, 1, 0x409, 6, utf16("First-Regular")}})},
      {os2Table(4, 700, false)},  // no name table
      {nameTable({{3, 1, 0x409, 6, Bytes{0, 'O', 0, 'd', 0}},  // odd length: skipped
                  {3, 0, 0x409, 6, utf16("Symbol-Name")},      // symbol encoding: skipped
                  {1, 0, 0, 6, e9},
                  {3, 1, 0x409, 6, utf16("Third-Bold")}})},
      {nameTable({{3, 1, 0x409, 6, utf16("Third-Bold")}})},
  });
  struct Case {
    std::string name;
    std::optional<int> face;
  };
  // "Full Name" is present only under name id 4, which is not searched, and "first-regular"
  // differs in case from a stored name, so neither is found.
  const Case cases[] = {
      {"First-Regular", 0},
      {"Third-Bold", 2},  // the first face that has it
      {"Caf\xEF\xBF\xBD", 2},
      {"Caf\xC3\xA9", std::nullopt},
      {"Od", std::nullopt},
      {"Symbol-Name", std::nullopt},
      {"Full Name", std::nullopt},
      {"first-regular", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(faceIndexForPostScriptName(ttc, c.name), c.face) << c.name;
}

TEST(PostScriptNames, SurrogatePairsDecodeAndMalformedDataFail) {
  Bytes pair = utf16("A");
  for (std::uint8_t b : {0xD8, 0x3D, 0xDE, 0x00}) pair.push_back(b);  // U+1F600
  const Bytes ttc = collection({{nameTable({{3, 1, 0x409, 6, pair}})}});
  // Also covers the four-byte branch of appendUtf8: 0x1F600 splits into F0, 9F, 98 and 80.
  EXPECT_EQ(faceIndexForPostScriptName(ttc, "A\xF0\x9F\x98\x80"), 0);

  EXPECT_EQ(formatErrorOf([] { faceIndexForPostScriptName(sfnt({nameTable({})}), "X"); }), "Not a font collection");
  // One face with one name table at 44: its record's string offset moved past the end.
  Bytes cut = collection({{nameTable({{3, 1, 0x409, 6, utf16("Name")}})}});
  // The table starts at 44 = 12 + 4 + 12 + 16: collection header, one face offset, face header and
  // one table record. Its first name record follows at 6, with the string offset at byte 10 of
  // that record. The strings begin at 6 + 12 = 18, and the four letters take 8 bytes.
  setU16(cut, 44 + 6 + 10, 0x4000);
  EXPECT_EQ(formatErrorOf([&] { faceIndexForPostScriptName(cut, "Name"); }),
            "Font data truncated: need 8 bytes at " + std::to_string(44 + 18 + 0x4000) + ", have " +
                std::to_string(cut.size()));
  Bytes manyFaces = collection({{nameTable({})}});
  // Four bytes for each of 0x40000000 faces make exactly 2^32, which would be 0 in 32 bits and
  // pass the check.
  setU32(manyFaces, 8, 0x40000000);
  EXPECT_EQ(formatErrorOf([&] { faceIndexForPostScriptName(manyFaces, "X"); }),
            "Font data truncated: need 4294967296 bytes at 12, have " + std::to_string(manyFaces.size()));
}

TEST(FaceIndex, ComesFromTheFaceOrItsPostScriptName) {
  const Bytes ttc = collection({{nameTable({{3, 1, 0x409, 6, utf16("A-Regular")}})},
                                {nameTable({{3, 1, 0x409, 6, utf16("A-Bold")}})}});
  const Bytes single = sfnt({nameTable({{3, 1, 0x409, 6, utf16("A-Bold")}})});
  struct Case {
    NativeFontFace face;
    const Bytes* data;
    std::optional<int> index;
  };
  // The collection has just two faces, so index 3 shows that a known index is not compared with
  // the data. The single font gives 0 even for a name it does not hold, since names are searched
  // only in collections.
  const Case cases[] = {
      {{"/f.ttc", 3, 400, false, "A-Regular"}, &ttc, 3},  // a known index is taken as it is
      {{"/f.ttc", -1, 700, false, "A-Bold"}, &ttc, 1},
      {{"/f.ttc", -1, 700, false, "Missing"}, &ttc, std::nullopt},
      {{"/f.ttf", -1, 700, false, "Other"}, &single, 0},
      {{"/f.ttf", 0, 700, false, "A-Bold"}, &single, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveFaceIndex(c.face, *c.data), c.index) << c.face.toString();
}

TEST(NearestFace, PrefersTheStyleThenTheNearestHeavierWeight) {
  // Each face gets its own name, so the name alone tells which one was chosen, even between two of
  // equal weight and style.
  auto face = [](int weight, bool italic, const char* name) { return NativeFontFace{"/f", 0, weight, italic, name}; };
  const std::vector<NativeFontFace> upright = {face(400, false, "R"), face(600, false, "S"), face(600, false, "S2")};
  const std::vector<NativeFontFace> italics = {face(300, true, "LI"), face(800, true, "XBI")};
  const std::vector<NativeFontFace> mixed = {face(400, false, "R"), face(700, false, "B"), face(300, true, "LI")};
  struct Case {
    const std::vector<NativeFontFace>* faces;
    int weight;
    bool italic;
    std::optional<std::string> chosen;
  };
  const std::vector<NativeFontFace> none;
  // For weight 500 the upright faces are 100 away on both sides, so 600 wins, and "S" stays ahead
  // of the equal "S2". For 560 in the mixed list, 400 is 160 away and 700 only 140. Among the
  // italics, 500 is 200 from 300 and 300 from 800, while 600 is nearer to 800.
  const Case cases[] = {
      {&upright, 500, false, "S"},  // equal distance: the heavier, and the first of that weight
      {&upright, 450, false, "R"},
      {&upright, 900, false, "S"},
      {&italics, 500, false, "LI"},  // no upright face: the nearest italic one
      {&italics, 600, false, "XBI"},
      {&mixed, 700, true, "LI"},  // the style first, however far its weight
      {&mixed, 560, false, "B"},
      {&none, 400, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chosen = nearestFace(*c.faces, c.weight, c.italic);
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->postScriptName) : std::nullopt, c.chosen)
        << c.weight << (c.italic ? "i" : "");
  }
}

TEST(ExtractCollectionFace, LaysTheTablesOutAfterTheDirectory) {
  // Five bytes force padding while the eight of the next table need none. The checksums are
  // arbitrary, which shows that they are copied and not computed.
  const Table a{"abcd", {1, 2, 3, 4, 5}, 0x11111111};
  const Table b{"efgh", {6, 7, 8, 9, 10, 11, 12, 13}, 0x22222222};
  // The wanted face is the second, so its tables lie at other offsets in the collection than in
  // the result, and each record has to be rewritten.
  const Bytes ttc = collection({{Table{"zero", {9}, 7}}, {a, b}});
  const Bytes face = extractCollectionFace(ttc, 1);
  // The directory takes 12 + 2 * 16 = 44 bytes. The first table starts there and its 5 bytes are
  // padded to 8, so the second starts at 52 and ends at 60.
  ASSERT_EQ(face.size(), 60u);
  Bytes expected = zeros(60);
  setU32(expected, 0, 0x00010000);
  setU16(expected, 4, 2);
  // The three search fields are expected as the collection's face header holds them. Computing
  // them from two tables would give 0x20, 1 and 0 instead.
  setU16(expected, 6, 0x10);
  setU16(expected, 8, 0x01);
  setU16(expected, 10, 0x20);
  setU32(expected, 12, tagValue("abcd"));
  setU32(expected, 16, 0x11111111);
  setU32(expected, 20, 44);
  setU32(expected, 24, 5);
  setU32(expected, 28, tagValue("efgh"));
  setU32(expected, 32, 0x22222222);
  setU32(expected, 36, 52);
  setU32(expected, 40, 8);
  // Bytes 49 to 51 are left as zeros, so the comparison covers the padding too.
  std::copy(a.data.begin(), a.data.end(), expected.begin() + 44);
  std::copy(b.data.begin(), b.data.end(), expected.begin() + 52);
  EXPECT_EQ(face, expected);
}

TEST(ExtractCollectionFace, RefusesMalformedCollections) {
  const Bytes ttc = collection({{Table{"abcd", {1, 2, 3}}}, {Table{"efgh", {4}}}});
  Bytes notSfnt = ttc;
  setU32(notSfnt, 48, 0);  // the second face's header (after the first's 28 bytes at 20)
  Bytes tableOutside = ttc;
  setU32(tableOutside, 20 + 12 + 8, 0x10000);  // the offset in the first face's table record
  Bytes overlapping = collection({{Table{"abcd", zeros(40)}, Table{"efgh", zeros(40)}}});
  // Each record is valid by itself, as offset 0 with the full length lies inside the data. Only
  // the sum of both lengths and the 44-byte directory exceeds the file.
  for (int i = 0; i < 2; ++i) {  // both records name the whole file
    setU32(overlapping, 16 + 12 + 16 * std::size_t(i) + 8, 0);
    setU32(overlapping, 16 + 12 + 16 * std::size_t(i) + 12, std::uint32_t(overlapping.size()));
  }
  const std::string size = std::to_string(overlapping.size());
  struct Case {
    const char* what;
    Bytes data;
    int face;
    std::string error;
  };
  // The bare tag passes the collection test and fails at the face count, read at offset 8. With no
  // faces at all the upper end of the printed range is -1.
  const Case cases[] = {
      {"not a collection", sfnt({Table{"abcd", {1}}}), 0, "Not a font collection"},
      {"the tag alone", ascii("ttcf"), 0, "Font data truncated: need 4 bytes at 8, have 4"},
      {"face past the end", ttc, 2, "Face 2 out of range (0..1)"},
      {"negative face", ttc, -1, "Face -1 out of range (0..1)"},
      {"no faces", collection({}), 0, "Face 0 out of range (0..-1)"},
      {"not an sfnt", notSfnt, 1, "Collection face is not an sfnt"},
      {"table outside the data", tableOutside, 0,
       "Font data truncated: need 3 bytes at 65536, have " + std::to_string(tableOutside.size())},
      {"tables claiming more than the file", overlapping, 0,
       "Face 0 claims " + std::to_string(12 + 32 + 2 * overlapping.size()) + " bytes in a " + size + "-byte collection"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatErrorOf([&] { extractCollectionFace(c.data, c.face); }), c.error) << c.what;
}

// 16,500 records that each name the whole file add up to more than 4 GiB: summed in 32 bits
// they would wrap to a size the file seems to hold.
TEST(ExtractCollectionFace, SumsTableSizesWithoutWrappingAround) {
  constexpr std::size_t kTables = 16500;
  // One face: 12 bytes of collection header, 4 for its offset, 12 for the face header and then the
  // records, 264028 bytes in all. The face header is therefore at 16, its table count at 20 and
  // the first record at 28.
  Bytes ttc = zeros(12 + 4 + 12 + 16 * kTables);
  setU32(ttc, 0, tagValue("ttcf"));
  setU32(ttc, 8, 1);
  setU32(ttc, 12, 16);
  setU32(ttc, 16, 0x00010000);
  setU16(ttc, 20, kTables);
  const std::uint64_t directory = 12 + 16 * std::uint64_t(kTables);
  // The directory is part of the claimed size, so the lengths have to supply 4294967296 - 264012 =
  // 4294703284 bytes. A 32-bit sum would end at 0 and pass the size check.
  const std::uint64_t wanted = (std::uint64_t(1) << 32) - directory;  // sums to 2^32 exactly
  std::uint64_t left = wanted;
  for (std::size_t i = 0; i < kTables; ++i) {
    // No record may be longer than the file, or readRecord would refuse it before the sum is made.
    // So 16266 records take the full 264028 bytes, the next takes the remaining 23836 and the last
    // 233 are empty.
    const std::uint64_t length = std::min<std::uint64_t>(left, ttc.size());
    left -= length;
    setU32(ttc, 28 + 16 * i + 8, 0);
    setU32(ttc, 28 + 16 * i + 12, std::uint32_t(length));
  }
  // Fails if the table count is lowered until the records can no longer add up to the wanted size.
  ASSERT_EQ(left, 0u) << "the fixture cannot reach 4 GiB";
  EXPECT_EQ(formatErrorOf([&] { extractCollectionFace(ttc, 0); }),
            "Face 0 claims 4294967296 bytes in a " + std::to_string(ttc.size()) + "-byte collection");
}

// A face cut out of a real collection is a font that fontconfig reads as that face.
TEST(ExtractCollectionFace, CutsAFaceFontconfigAccepts) {
  const fs::path source = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
  if (!fs::exists(source)) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
  const Bytes ttc = readFile(source);
  ASSERT_TRUE(isFontCollection(ttc));
  EXPECT_EQ(faceIndexForPostScriptName(ttc, "WenQuanYiZenHeiMono"), 1);
  // The index is -1, so it has to come from the name search.
  EXPECT_EQ(resolveFaceIndex({source.string(), -1, 400, false, "WenQuanYiZenHeiSharp"}, ttc), 2);
  const Bytes face = extractCollectionFace(ttc, 1);
  EXPECT_LT(face.size(), ttc.size());
  EXPECT_FALSE(isFontCollection(face));
  EXPECT_TRUE(readFsType(face).has_value());  // its OS/2 table is found at its new place

  // The process id keeps test processes that run at the same time from writing to one file.
  const fs::path file = fs::temp_directory_path() / ("kestrune_face_" + std::to_string(::getpid()) + ".ttf");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before fc-query opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(face.data()), std::streamsize(face.size()));
  const std::string command = "fc-query --format='%{family[0]}|%{postscriptname}|%{index}' '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // The file can go only after pclose, which waits for fc-query to finish. Removing it before the
  // checks below cleans up even when they fail.
  fs::remove(file);
  EXPECT_EQ(status, 0);
  // The index is 0 although the face was number 1 in the collection, because the new file holds a
  // single face.
  EXPECT_EQ(out, "WenQuanYi Zen Hei Mono|WenQuanYiZenHeiMono|0");
}

}  // namespace
}  // namespace kestrune
