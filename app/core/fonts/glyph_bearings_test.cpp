/*
 * Tests the bearings of glyphs from the list of characters through unpacking, face choice and
 * registration to the measuring of font files. face() builds small fonts whose bearings follow
 * from their boxes, and tests that go through the shared GlyphBearings instance use a fixture that
 * resets it. Other tests pin the shipped table itself: its families, the order of their faces and
 * the letters they lack, checked against the built-in ink rows. The last test compares the parser
 * with FreeType on an installed font.
 */
#include "app/core/fonts/glyph_bearings.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app/core/fonts/bundled_bearings.h"
#include "app/core/fonts/font_fixtures_test.h"

namespace kestrune {
namespace {

using namespace font_fixtures;
namespace fs = std::filesystem;

// Resets on both sides of a test, so that neither an earlier test's registrations nor its own
// reach the next user of the shared instance.
class GlyphBearingsTest : public ::testing::Test {
 protected:
  void SetUp() override { GlyphBearings::instance().resetForTesting(); }
  void TearDown() override { GlyphBearings::instance().resetForTesting(); }
  GlyphBearings& bearings = GlyphBearings::instance();
};

// Only the left bearing of A varies with aLeft, which lets a test tell faces apart; its right one
// stays 600 - 560 = 40, or 0.04 em. U+1EA0 has 10 on both sides. The space has no outline and the
// grave accent no advance, so neither gets bearings.
FontSpec face(int weight, bool italic, int aLeft) {
  FontSpec spec;
  spec.weight = weight;
  spec.italic = italic;
  spec.glyphs = {{U'A', aLeft, 560, 700, 600}, {U' ', 0, 0, 0, 250, false}, {0x1EA0, 10, 590, 700, 600},
                 {U'`', -50, 100, 700, 0}};
  return spec;
}

// The ranges hold 94, 64, 6 and 90 characters, which puts their starts at 0, 94, 158 and 164 and
// makes 254 in all. Packed faces are read by these positions, so a shift here would give
// characters each other's bearings.
TEST(BearingCodePoints, RunThroughTheFourRanges) {
  const auto& cps = kBearingCodePoints;
  EXPECT_EQ(cps[0], U'!');
  EXPECT_EQ(cps[93], U'~');
  EXPECT_EQ(cps[94], 0xC0u);
  EXPECT_EQ(cps[157], 0xFFu);
  EXPECT_EQ(std::vector<char32_t>(cps.begin() + 158, cps.begin() + 164),
            (std::vector<char32_t>{0x110, 0x111, 0x1A0, 0x1A1, 0x1AF, 0x1B0}));
  EXPECT_EQ(cps[164], 0x1EA0u);
  EXPECT_EQ(cps[253], 0x1EF9u);
  EXPECT_EQ(kPackedFaceBytes, 1016u);
}

TEST(GlyphBearingsClosest, WeighsStyleAsTenThousand) {
  struct Case {
    std::vector<std::string> keys;
    int weight;
    bool italic;
    std::optional<std::string> chosen;
  };
  const std::vector<std::string> calSans = {"400", "500", "600", "700"};
  // When no key has the wanted style, the 10,000 is added to all of them and weight decides:
  // italic 650 is 10,050 from both "600" and "700". At 450, "bold" and "x00" both read as 400 and
  // are 50 away, against 450 for "900", and the earlier one wins.
  const Case cases[] = {
      {calSans, 650, true, "600"},  // 600 and 700 equally near: the first
      {calSans, 650, false, "600"},
      {calSans, 100, false, "400"},
      {{"400", "400i"}, 700, true, "400i"},
      {{"400", "400i"}, 700, false, "400"},
      {{"400", "700", "400i"}, 800, true, "400i"},  // 400 away, the others 10,100 or more
      {{"900", "bold", "x00"}, 450, false, "bold"},  // an unreadable weight counts as 400
      {{"300i"}, 900, false, "300i"},
      {{}, 400, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlyphBearings::closest(c.keys, c.weight, c.italic), c.chosen) << c.weight << (c.italic ? "i" : "");
  }
}

TEST(GlyphBearingsUnpack, ReadsLittleEndianTenThousandthsAndSkipsTheMark) {
  // Zero is a real bearing, not a missing one, so the untouched characters still get entries.
  QByteArray packed(qsizetype(kPackedFaceBytes), '\0');
  // Writes the low byte first, as unpack reads it. The conversion to uint16_t gives negative
  // values their two's complement bytes.
  auto put = [&](std::size_t at, int v) {
    packed[qsizetype(at)] = char(std::uint16_t(v) & 0xFF);
    packed[qsizetype(at + 1)] = char(std::uint16_t(v) >> 8);
  };
  put(0, 100), put(2, -200);           // '!'
  put(4, kMissingBearing), put(6, 5);  // '"': missing
  put(8, 7), put(10, kMissingBearing); // '#': missing
  // 1012 is 4 * 253, the group of the last code point.
  put(1012, 32767), put(1014, -32767); // U+1EF9
  const BearingsTable table = GlyphBearings::unpack(packed.toBase64().toStdString());
  // 254 characters less the two marked ones; a mark on either side drops the whole entry.
  EXPECT_EQ(table.size(), 252u);
  EXPECT_EQ(table.at(U'!'), (GlyphBearing{0.01, -0.02}));
  EXPECT_FALSE(table.count(U'"'));
  EXPECT_FALSE(table.count(U'#'));
  EXPECT_EQ(table.at(U'$'), (GlyphBearing{0.0, 0.0}));
  EXPECT_EQ(table.at(0x1EF9), (GlyphBearing{3.2767, -3.2767}));
  // A short text gives the code points it holds.
  EXPECT_EQ(GlyphBearings::unpack(packed.left(8).toBase64().toStdString()).size(), 1u);
}

TEST_F(GlyphBearingsTest, BuiltInFacesMatchTheShippedFiles) {
  struct Case {
    int weight;
    char32_t c;
    double left, right;
  };
  const Case cases[] = {{400, U'A', -0.017, -0.016}, {400, U'H', 0.053, 0.053}, {400, U'j', -0.089, 0.031},
                        {400, 0xE9, 0.015, 0.012},   {700, U'A', -0.02, -0.02},   {700, U'H', 0.05, 0.05}};
  for (const auto& c : cases) {
    const auto b = bearings.of("CalSans", c.c, false, c.weight);
    ASSERT_TRUE(b) << c.weight << " U+" << std::hex << std::uint32_t(c.c);
    // The expected figures are rounded to three decimals, hence a tolerance ten times the packed
    // unit of 0.0001.
    EXPECT_NEAR(b->left, c.left, 0.001) << c.weight << " U+" << std::hex << std::uint32_t(c.c);
    EXPECT_NEAR(b->right, c.right, 0.001) << c.weight << " U+" << std::hex << std::uint32_t(c.c);
  }
  // Neither the space nor U+4E00 is among the code points that have bearings.
  EXPECT_EQ(bearings.of("CalSans", U' ', false, 400), std::nullopt);
  EXPECT_EQ(bearings.of("CalSans", 0x4E00, false, 400), std::nullopt);
  EXPECT_EQ(bearings.of("calsans", U'A', false, 400), std::nullopt);  // built-in names are exact
  EXPECT_EQ(bearings.of("Arial", U'A', false, 400), std::nullopt);
  // Italic 650 takes "600", which differs from both neighbours.
  const auto semiBold = bearings.of("CalSans", U'A', true, 650);
  ASSERT_TRUE(semiBold);
  // "600" and "700" are equally near to 650, and the family lists "600" first.
  EXPECT_EQ(semiBold, bearings.of("CalSans", U'A', false, 600));
  EXPECT_NE(semiBold, bearings.of("CalSans", U'A', false, 700));
  // InstrumentSerif italic 700: "400i" (300 away) rather than "400" (10,300).
  EXPECT_EQ(bearings.of("InstrumentSerif", U'A', true, 700), bearings.of("InstrumentSerif", U'A', true, 400));
  // Shows that the two styles do differ, without which the equality above would prove nothing.
  EXPECT_NE(bearings.of("InstrumentSerif", U'A', true, 700), bearings.of("InstrumentSerif", U'A', false, 400));
}

TEST(BundledFontFaces, AreTheFortyOneFamiliesInTheirFaceOrder) {
  // The order inside a family is part of the behaviour, because the first of equally near faces
  // wins: NotoSerifDisplay at 500 takes "400", as it stands before "600".
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"CalSans", {"400", "500", "600", "700"}},
      {"Geist", {"400", "500", "600", "700"}},
      {"InstrumentSerif", {"400", "400i"}},
      {"ArchivoBlack", {"400"}},
      {"DMMono", {"400", "500"}},
      {"PlayfairDisplay", {"400", "700", "900"}},
      {"NotoSerifDisplay", {"400", "600", "100", "900"}},
      {"NotoSerifDisplayCondensed", {"300", "400", "600", "100"}},
      {"Prata", {"400"}},
      {"Montserrat", {"100", "300", "500", "700", "900"}},
      {"Unbounded", {"400", "700", "900"}},
      {"BigShouldersDisplay", {"100", "700", "900"}},
      {"Inter Tight", {"300", "400", "700", "900"}},
      {"Raleway", {"100", "400", "700"}},
      {"Josefin Sans", {"100", "300", "400", "700"}},
      {"AbrilFatface", {"400"}},
      {"Shrikhand", {"400"}},
      {"YesevaOne", {"400"}},
      {"GreatVibes", {"400"}},
      {"PermanentMarker", {"400"}},
      {"Baloo2", {"700"}},
      {"Fraunces", {"400", "700", "400i"}},
      {"CormorantGaramond", {"400", "600", "400i"}},
      {"Lora", {"400", "700", "400i"}},
      {"BeVietnamPro", {"400", "500", "600", "100", "900"}},
      {"PlusJakartaSans", {"400", "500", "700"}},
      {"SpaceGrotesk", {"400", "500", "700"}},
      {"BricolageGrotesque", {"400", "700"}},
      {"Manrope", {"400", "600"}},
      {"Poppins", {"400", "500", "600"}},
      {"Outfit", {"400", "500", "700"}},
      {"Alfa Slab One", {"400"}},
      {"Anton", {"400"}},
      {"Dancing Script", {"400", "700"}},
      {"Fredoka", {"500", "600"}},
      {"Righteous", {"400"}},
      {"Bebas Neue", {"400"}},
      {"Oswald", {"400", "600"}},
      {"Caveat", {"400", "700"}},
      {"Sora", {"400", "600"}},
      {"LibreBaskerville", {"400", "700"}},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> shipped;
  for (const BundledFontFace& face : bundledFontFaces()) {
    // A new group starts whenever the family changes, so a family whose faces were not next to
    // each other would show up twice and fail the comparison.
    if (shipped.empty() || shipped.back().first != face.family) shipped.push_back({face.family, {}});
    shipped.back().second.push_back(face.faceKey);
  }
  EXPECT_EQ(shipped, expected);
}

// Families whose ink row has no full Vietnamese set lack Vietnamese letters in every face
// (and a few other letters), as many as their shipped files lack; the others lack none.
TEST(BundledFontFaces, MarkTheLettersTheirFilesLack) {
  // The counts cover all 254 characters. AbrilFatface lacks 92 while the Vietnamese range has only
  // 90, so at least two of its missing characters lie elsewhere.
  const std::map<std::string, std::size_t> missingOf = {
      {"AbrilFatface", 92}, {"ArchivoBlack", 92}, {"Bebas Neue", 92},      {"Caveat", 80},
      {"DMMono", 88},       {"Fredoka", 96},      {"InstrumentSerif", 92}, {"LibreBaskerville", 68},
      {"Outfit", 92},       {"PermanentMarker", 96}, {"Poppins", 88},     {"Righteous", 92},
      {"Shrikhand", 94},    {"Sora", 90},
  };
  const auto& ink = FontInkExtents::builtIn();
  for (const BundledFontFace& face : bundledFontFaces()) {
    const BearingsTable table = GlyphBearings::unpack(face.packed);
    std::size_t missing = 0, missingVietnamese = 0;
    for (char32_t c : kBearingCodePoints) {
      if (table.count(c)) continue;
      ++missing;
      // U+1EA0..U+1EF9 is the last and highest range of the list, so the lower bound alone is
      // enough.
      if (c >= 0x1EA0) ++missingVietnamese;
    }
    const auto row = std::find_if(ink.begin(), ink.end(), [&](const auto& r) { return r.first == face.family; });
    ASSERT_NE(row, ink.end()) << face.family;
    const std::string name = std::string(face.family) + " " + face.faceKey;
    const auto expected = missingOf.find(face.family);
    // Ties two separately stored tables together: a family's ink row may claim full accents only
    // if it is absent from missingOf.
    EXPECT_EQ(row->second.fullAccents, expected == missingOf.end()) << name;
    if (expected == missingOf.end()) {
      // Only the Vietnamese count is checked for these families; `missing` is not compared.
      EXPECT_EQ(missingVietnamese, 0u) << name;
    } else {
      EXPECT_EQ(missing, expected->second) << name;
      EXPECT_GT(missingVietnamese, 0u) << name;
    }
    // A table that unpacked to nothing, or nearly so, would fail here for lack of basic letters.
    EXPECT_TRUE(table.count(U'A') && table.count(U'z')) << name;
  }
}

TEST_F(GlyphBearingsTest, RegisteredFacesReplaceTheBuiltInFamily) {
  // The two spellings lead to one family entry, which then holds the faces "700" and "400i".
  bearings.registerFont("calsans", makeFont(face(700, false, 40)));
  bearings.registerFont("CalSans", makeFont(face(400, true, 20)));
  struct Case {
    const char* family;
    char32_t c;
    bool italic;
    int weight;
    std::optional<GlyphBearing> expected;
  };
  // Upright 400 takes "700", 300 away, since the wrong style puts "400i" at 10,000. Italic 900
  // takes "400i" at 500 against 10,200 for "700". The last three rows show that nothing falls back
  // to the built-in CalSans.
  const Case cases[] = {
      {"CalSans", U'A', false, 400, GlyphBearing{0.04, 0.04}},  // only the registered faces count
      {"CALSANS", U'A', false, 100, GlyphBearing{0.04, 0.04}},
      {"CalSans", U'A', true, 900, GlyphBearing{0.02, 0.04}},
      {"CalSans", 0x1EA0, false, 700, GlyphBearing{0.01, 0.01}},
      {"CalSans", U'H', false, 700, std::nullopt},  // not in the file, though the built-in face has it
      {"CalSans", U' ', false, 700, std::nullopt},  // no outline
      {"CalSans", U'`', false, 700, std::nullopt},  // no advance
  };
  for (const auto& c : cases) EXPECT_EQ(bearings.of(c.family, c.c, c.italic, c.weight), c.expected) << c.family;
  // Other families keep their built-in faces.
  const BundledFontFace& geist = *std::find_if(bundledFontFaces().begin(), bundledFontFaces().end(),
                                               [](const BundledFontFace& f) { return std::string(f.family) == "Geist"; });
  EXPECT_EQ(bearings.of("Geist", U'A', false, 400), GlyphBearings::unpack(geist.packed).at(U'A'));

  // A second file of a face replaces the first; a file without OS/2 is the face "400".
  bearings.registerFont("CalSans", makeFont(face(700, false, 60)));
  // The left bearing moves from 0.04 to 0.06, which shows that the later file took over the table
  // under "700".
  EXPECT_EQ(bearings.of("CalSans", U'A', false, 700), (GlyphBearing{0.06, 0.04}));
  FontSpec plain = face(0, false, 80);
  plain.withOs2 = false;
  bearings.registerFont("Plain", makeFont(plain));
  EXPECT_EQ(bearings.of("Plain", U'A', false, 400), (GlyphBearing{0.08, 0.04}));
  // The only face answers however far it is: 500 for the weight plus 10,000 for the style.
  EXPECT_EQ(bearings.of("Plain", U'A', true, 900), (GlyphBearing{0.08, 0.04}));
}

TEST_F(GlyphBearingsTest, FilesWithoutTrueTypeOutlinesRegisterNothing) {
  // Taken before anything is registered, as the value that must survive each unusable file.
  const auto builtIn = bearings.of("Lora", U'A', false, 400);
  ASSERT_TRUE(builtIn);
  FontSpec cff = face(400, false, 10);
  cff.version = fontTag("OTTO");
  FontSpec noGlyphs = face(400, false, 10);
  // A font with nothing but a space has no bearings to offer. Storing an empty table for it would
  // hide the built-in Lora.
  noGlyphs.glyphs = {{U' ', 0, 0, 0, 250, false}};
  Bytes truncated = makeFont(face(400, false, 10));
  truncated.resize(truncated.size() / 2);
  // The loop does not reset between files, so a file that wrongly left an entry behind would also
  // fail the rounds after it.
  for (const Bytes& file : {makeFont(cff), makeFont(noGlyphs), truncated, Bytes{}}) {
    bearings.registerFont("Lora", file);
    EXPECT_EQ(bearings.of("Lora", U'A', false, 400), builtIn);
  }
}

TEST(ParseFaceStyle, ReadsWeightAndItalicOfTheFirstFace) {
  FontSpec noOs2;
  noOs2.withOs2 = false;
  FontSpec woff = face(300, true, 0);
  woff.version = fontTag("wOFF");  // the version is not looked at
  const Bytes bold = makeFont(face(700, false, 0));
  struct Case {
    const char* what;
    Bytes data;
    std::optional<FaceStyle> style;
    std::string key;
  };
  // Each row checks the style and the key made from it. Where no style can be read, the key is
  // "400", the same as for an upright face of regular weight.
  const Case cases[] = {
      {"bold", bold, FaceStyle{false, 700}, "700"},
      {"light italic", makeFont(face(300, true, 0)), FaceStyle{true, 300}, "300i"},
      {"any version", makeFont(woff), FaceStyle{true, 300}, "300i"},
      {"a collection", collection({fontTables(face(900, true, 0)), fontTables(face(100, false, 0))}),
       FaceStyle{true, 900}, "900i"},
      {"no OS/2", makeFont(noOs2), std::nullopt, "400"},
      {"seven bytes", Bytes(bold.begin(), bold.begin() + 7), std::nullopt, "400"},
      {"a short collection", Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       std::nullopt, "400"},
      {"cut", Bytes(bold.begin(), bold.begin() + 100), std::nullopt, "400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseFaceStyle(c.data), c.style) << c.what;
    EXPECT_EQ(GlyphBearings::keyOf(c.data), c.key) << c.what;
  }
}

TEST(ParseGlyphBearings, TakesTrueTypeOutlinesOnly) {
  // Three of the five get no entry: the space has no outline, the grave accent has no advance and
  // Z is not in the font.
  const std::vector<char32_t> wanted = {U'A', U' ', U'`', 0x1EA0, U'Z'};
  // With A from 50 to 560 in an advance of 600, the left bearing is 50 / 1000 and the right one 40
  // / 1000.
  const BearingsTable expected = {{U'A', {0.05, 0.04}}, {0x1EA0, {0.01, 0.01}}};
  FontSpec trueVersion = face(400, false, 50);
  trueVersion.version = fontTag("true");
  FontSpec cff = face(400, false, 50);
  // Here the file version matters, unlike in parseFaceStyle: "true" is measured, while "OTTO"
  // gives no table at all.
  cff.version = fontTag("OTTO");
  FontSpec noMetrics = face(400, false, 50);
  noMetrics.numberOfHMetrics = 0;
  FontSpec symbol = face(400, false, 50);
  symbol.cmapEncoding = 0;
  struct Case {
    const char* what;
    Bytes data;
    std::optional<BearingsTable> table;
  };
  const Case cases[] = {
      {"TrueType", makeFont(face(400, false, 50)), expected},
      {"a collection's first face", collection({fontTables(face(400, false, 50)), fontTables(face(700, false, 0))}),
       expected},
      {"the 'true' version", makeFont(trueVersion), expected},
      {"CFF", makeFont(cff), std::nullopt},
      {"no horizontal metrics", makeFont(noMetrics), std::nullopt},
      {"no usable map", makeFont(symbol), std::nullopt},
  };
  // Fonts that cannot be measured must give no table rather than an empty one; the optional keeps
  // the two apart.
  for (const auto& c : cases) EXPECT_EQ(parseGlyphBearings(c.data, wanted), c.table) << c.what;
}

// FreeType reads the boxes and advances of DejaVu Sans alike.
TEST(ParseGlyphBearings, MeasuresDejaVuSansAsFreeTypeDoes) {
  const fs::path file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(file)) GTEST_SKIP() << "DejaVu Sans is not installed";
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face ft = nullptr;
  // The face reads from `bytes` as it goes, so the buffer must live until FT_Done_Face.
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &ft), 0);
  BearingsTable expected;
  for (char32_t c : kBearingCodePoints) {
    const FT_UInt g = FT_Get_Char_Index(ft, c);
    if (g == 0 || FT_Load_Glyph(ft, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
    const auto& m = ft->glyph->metrics;
    // The same characters are left out as in the parser: those without an outline and those
    // without an advance.
    if (ft->glyph->outline.n_points == 0 || m.horiAdvance == 0) continue;
    const double em = ft->units_per_EM;
    // The right bearing is what the advance leaves after the left bearing and the ink. Both sides
    // divide whole font units by the em, so the tables can be compared exactly.
    expected[c] = {m.horiBearingX / em, (m.horiAdvance - m.horiBearingX - m.width) / em};
  }
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
  // Guards against a comparison of nearly empty tables; more than 240 of the 254 characters must
  // have been measured.
  EXPECT_GT(expected.size(), 240u);
  const auto table = parseGlyphBearings(bytes, kBearingCodePoints);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, expected);
}

}  // namespace
}  // namespace kestrune
