/*
 * Checks how the ink extents of a font, meaning the heights its glyphs reach and how far they
 * overhang their advances, are measured, compared, merged and looked up by family. Most fonts are
 * built in memory: a case edits a fresh sample(), makeFont turns the FontSpec into bytes, and the
 * result of parseFontInkTop is compared with figures worked out from the glyph boxes. The
 * FontInkExtents tests share one process-wide instance, so they reset it before relying on its
 * generation or its built-in rows. The last test measures an installed font through FreeType and
 * expects the same numbers.
 */
#include "app/core/fonts/font_ink_extents.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/fonts/font_fixtures_test.h"

namespace kestrune {
namespace {

using namespace font_fixtures;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector rather than an error, so the caller checks
// first that the path exists.
Bytes fontInkExtentsReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint64_t tableOffset(const Bytes& font, const char* tag) {
  const FontBytes b(font);
  // The table count is the 16-bit value at byte 4. The 16-byte records start at byte 12, each with
  // its tag first and the table's offset 8 bytes in, so the third record is read at 44 and its
  // offset at 52.
  for (int i = 0; i < b.u16(4); ++i) {
    if (b.u32(12 + 16 * std::uint64_t(i)) == tagValue(tag)) return b.u32(12 + 16 * std::uint64_t(i) + 8);
  }
  // ADD_FAILURE does not stop the test; it runs on with offset 0, already marked as failed.
  ADD_FAILURE() << "no " << tag;
  return 0;
}

// Every Vietnamese letter U+1EA0..U+1EF9, plain boxes below the other accents' tops.
std::vector<Glyph> vietnamese(char32_t leaveOut = 0) {
  std::vector<Glyph> out;
  // The range holds 90 letters, and a leaveOut of 0 matches none of them. Each box ends at 520
  // within an advance of 560, so these letters add no overhang.
  for (char32_t c = 0x1EA0; c <= 0x1EF9; ++c)
    if (c != leaveOut) out.push_back({c, 20, 520, 900, 560});
  return out;
}

// Tests edit these glyphs by position: 0 is A, 1 is H, 2 is j, the Vietnamese letters start at 7
// and U+1EF9 is last. Inserting or reordering glyphs here silently changes what those cases test.
FontSpec sample() {
  FontSpec spec;
  spec.glyphs = {
      {U'A', -10, 610, 700, 600},
      {U'H', 50, 550, 720, 600},
      {U'j', -80, 200, 750, 280},
      {U' ', 0, 0, 0, 250, false},
      {0x00C9, 40, 560, 950, 600},    // É
      {0x0301, -300, -100, 980, 0},   // a combining accent: no advance, so no overhang
      {0x0100, 0, 700, 800, 600},     // Ā: ends 100 past its advance
  };
  auto v = vietnamese();
  spec.glyphs.insert(spec.glyphs.end(), v.begin(), v.end());
  return spec;
}

// The extents of sample() at 1000 units per em: j reaches 750, the combining accent 980 and the
// font's own yMax is 900. The side is the 100 by which Ā passes its advance, more than the 80 that
// j reaches to the left, and the cap height is the 720 of H.
const FontInkTop kSample{0.75, 0.98, 0.9, true, 0.1, 0.72};

TEST(FontInkTop, IsAValueWithItsTextForm) {
  const FontInkTop a{0.8, 1.0, 1.1, true, 0.25, 0.7};
  EXPECT_EQ(a.toString(), "FontInkTop(0.8, 1.0, 1.1, fullAccents: true, side: 0.25, capHeight: 0.7)");
  EXPECT_EQ(a, (FontInkTop{0.8, 1.0, 1.1, true, 0.25, 0.7}));
  EXPECT_EQ(hashValue(a), hashValue(FontInkTop{0.8, 1.0, 1.1, true, 0.25, 0.7}));
  // Each entry differs from `a` in exactly one field, so a field forgotten by the comparison or by
  // the hash fails on its own row.
  const FontInkTop changed[] = {{0.9, 1.0, 1.1, true, 0.25, 0.7}, {0.8, 1.1, 1.1, true, 0.25, 0.7},
                                {0.8, 1.0, 1.0, true, 0.25, 0.7}, {0.8, 1.0, 1.1, false, 0.25, 0.7},
                                {0.8, 1.0, 1.1, true, 0.2, 0.7},  {0.8, 1.0, 1.1, true, 0.25, 0.71}};
  for (const auto& c : changed) {
    EXPECT_NE(a, c) << c.toString();
    EXPECT_NE(hashValue(a), hashValue(c)) << c.toString();
  }
  // Merging takes the larger number field by field, whichever side it is on, but fullAccents holds
  // only when both sides have it: true with false gives false.
  EXPECT_EQ((FontInkTop{0.8, 1.2, 1.0, true, 0.1, 0.7}).maxWith({0.9, 1.0, 1.1, false, 0.2, 0.6}),
            (FontInkTop{0.9, 1.2, 1.1, false, 0.2, 0.7}));
  EXPECT_TRUE((FontInkTop{0, 0, 0, true, 0, 0}).maxWith({0, 0, 0, true, 0, 0}).fullAccents);
}

TEST(FontInkExtents, BuiltInRowsAnswerTheirExactName) {
  auto& extents = FontInkExtents::instance();
  // The instance outlives each test, and a family registered by another test would hide its
  // built-in row.
  extents.resetForTesting();
  EXPECT_EQ(extents.builtIn().size(), 44u);
  EXPECT_EQ(extents.builtIn().front().first, "PhosphorRegular");
  EXPECT_EQ(extents.builtIn().back().first, "LibreBaskerville");
  struct Case {
    const char* family;
    std::optional<FontInkTop> value;
  };
  // Built-in names must match in case, inner spaces and trailing spaces, unlike registered
  // families, which are found in any case.
  const Case cases[] = {
      {"Lora", FontInkTop{0.837, 1.178, 1.178, true, 0.126, 0.7}},
      {"Inter Tight", FontInkTop{0.962, 1.129, 1.129, true, 0.3848, 0.7275}},
      {"KestruneFont", FontInkTop{0.0, 0.0, 0.819, false, 0.0, 0.0}},
      {"Shrikhand", FontInkTop{0.8111, 0.966, 1.026, false, 0.206, 0.666}},
      {"lora", std::nullopt},
      {"InterTight", std::nullopt},
      {"Lora ", std::nullopt},
      {"Arial", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extents.of(c.family), c.value) << c.family;
}

TEST(FontInkExtents, RegisteredFilesHideTheRowAndWidenOneEntry) {
  auto& extents = FontInkExtents::instance();
  extents.resetForTesting();
  const Bytes regular = makeFont(sample());
  FontSpec boldSpec = sample();
  boldSpec.glyphs[0] = {U'A', -40, 640, 730, 600};  // taller and wider
  // U+1EF9 is the last glyph of sample(), so dropping it costs this face its full accents.
  boldSpec.glyphs.pop_back();                       // and missing U+1EF9
  const Bytes bold = makeFont(boldSpec);

  extents.registerFont("lora", regular);
  EXPECT_EQ(extents.generation(), 1);
  // The built-in row for Lora has an ASCII top of 0.837. Getting 0.75 shows that the registered
  // file replaces the row instead of being merged with it.
  EXPECT_EQ(extents.of("Lora"), kSample);
  EXPECT_EQ(extents.of("LORA"), kSample);

  extents.registerFont("Lora", bold);
  EXPECT_EQ(extents.generation(), 2);
  // Only fullAccents changes. The bold A reaches 730 and overhangs by 40, but j at 750 and Ā at
  // 100 are already larger in the merged entry.
  EXPECT_EQ(extents.of("Lora"), (FontInkTop{0.75, 0.98, 0.9, false, 0.1, 0.72}));

  // Nothing changes: the same file again, a narrower file, data that are no font.
  Bytes truncated = regular;
  truncated.resize(truncated.size() / 2);
  // The cast gives the braced list one element type: `regular` and `bold` are const while
  // `truncated` is not, and a list of mixed pointer types does not compile.
  for (const Bytes* again : {&regular, &bold, static_cast<const Bytes*>(&truncated)}) extents.registerFont("Lora", *again);
  EXPECT_EQ(extents.generation(), 2);
  extents.registerFont("Other", truncated);
  // A file that cannot be measured must not create an entry either, so an unknown family stays
  // without a value.
  EXPECT_EQ(extents.of("Other"), std::nullopt);
  EXPECT_EQ(extents.generation(), 2);
  extents.resetForTesting();
}

TEST(ParseFontInkTop, MeasuresTheGlyphsOfEachSet) {
  struct Case {
    const char* what;
    std::function<void(FontSpec&)> change;
    std::optional<FontInkTop> expected;
  };
  // Where glyphs cannot be measured, all three tops fall back to the font's yMax, 900 of 1000
  // units. fullAccents is then true and the side 0.25, while the cap height still comes from OS/2
  // and is 0 without that table.
  const double fontTop = 0.9;
  // Three outcomes are covered: measured glyphs, the fallback built on fontTop, and no value at
  // all when the head table, its units per em or the file version cannot be used. Index 7 + 40 is
  // U+1EC8, a letter in the middle of the Vietnamese range.
  const Case cases[] = {
      {"the sample", [](FontSpec&) {}, kSample},
      {"long loca offsets", [](FontSpec& s) { s.longLoca = true; }, kSample},
      {"a format 12 map", [](FontSpec& s) { s.cmap = CmapKind::format12; }, kSample},
      {"glyph id arrays", [](FontSpec& s) { s.cmap = CmapKind::format4RangeOffsets; }, kSample},
      {"a Unicode-platform map", [](FontSpec& s) { s.cmapPlatform = 0, s.cmapEncoding = 3; }, kSample},
      {"2000 units per em",
       [](FontSpec& s) { s.unitsPerEm = 2000; },
       FontInkTop{0.375, 0.49, 0.45, true, 0.05, 0.36}},
      {"one Vietnamese letter missing",
       [](FontSpec& s) { s.glyphs.erase(s.glyphs.begin() + 7 + 40); },
       FontInkTop{0.75, 0.98, 0.9, false, 0.1, 0.72}},
      {"no H: the OS/2 cap height",
       [](FontSpec& s) { s.glyphs[1].codePoint = 0xE000, s.capHeight = 690; },
       FontInkTop{0.75, 0.98, 0.9, true, 0.1, 0.69}},
      {"no H and OS/2 version 1",
       [](FontSpec& s) { s.glyphs[1].codePoint = 0xE000, s.os2Version = 1; },
       FontInkTop{0.75, 0.98, 0.9, true, 0.1, 0.0}},
      {"an H without ink",
       [](FontSpec& s) { s.glyphs[1].outline = false, s.capHeight = 690; },
       FontInkTop{0.75, 0.98, 0.9, true, 0.1, 0.69}},
      {"shared advances",
       // Every glyph after A takes A's 600, so the combining accent now overhangs by 300.
       [](FontSpec& s) { s.numberOfHMetrics = 2; },
       FontInkTop{0.75, 0.98, 0.9, true, 0.3, 0.72}},
      {"no ASCII ink",
       [](FontSpec& s) {
         // Moving A, H and j to private-use code points leaves the space as the only ASCII glyph,
         // and it has no outline. The side stays 0.1 because Ā still overhangs.
         for (int i : {0, 1, 2}) s.glyphs[std::size_t(i)].codePoint = 0xE000 + char32_t(i);
         s.capHeight = 0;
       },
       FontInkTop{0.0, 0.98, 0.9, true, 0.1, 0.0}},
      {"CFF outlines",
       [](FontSpec& s) { s.version = fontTag("OTTO"), s.leaveOut = {"glyf", "loca"}; },
       FontInkTop{fontTop, fontTop, fontTop, true, 0.25, 0.7}},
      {"no usable map",
       [](FontSpec& s) { s.cmapPlatform = 3, s.cmapEncoding = 0; },
       FontInkTop{fontTop, fontTop, fontTop, true, 0.25, 0.7}},
      {"no horizontal metrics", [](FontSpec& s) { s.numberOfHMetrics = 0; },
       FontInkTop{fontTop, fontTop, fontTop, true, 0.25, 0.7}},
      {"no OS/2, no maxp", [](FontSpec& s) { s.withOs2 = false, s.leaveOut = {"maxp"}; },
       FontInkTop{fontTop, fontTop, fontTop, true, 0.25, 0.0}},
      {"zero units per em", [](FontSpec& s) { s.unitsPerEm = 0; }, std::nullopt},
      {"no head", [](FontSpec& s) { s.leaveOut = {"head"}; }, std::nullopt},
      {"not a face", [](FontSpec& s) { s.version = fontTag("wOFF"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new sample for each case, since `change` edits it in place.
    FontSpec spec = sample();
    c.change(spec);
    const auto measured = parseFontInkTop(makeFont(spec));
    EXPECT_EQ(measured, c.expected) << c.what << ": " << (measured ? measured->toString() : "none");
  }
}

TEST(ParseFontInkTop, ReadsTheFirstFaceOfACollectionAndRefusesCutData) {
  const Bytes single = makeFont(sample());
  FontSpec second = sample();
  // A reader that took the second face, or merged both, would report a font top of 1.2 instead of
  // 0.9.
  second.fontYMax = 1200;
  EXPECT_EQ(parseFontInkTop(collection({fontTables(sample()), fontTables(second)})), kSample);
  // 40 bytes hold the 12-byte header and one whole directory record but end inside the second;
  // half the file cuts into the data.
  for (std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(40), single.size() / 2}) {
    EXPECT_EQ(parseFontInkTop(Bytes(single.begin(), single.begin() + std::ptrdiff_t(size))), std::nullopt) << size;
  }
  Bytes badLoca = single;
  // 12 + 16 * 5 + 8 = 100 is the offset field of the sixth directory record, so this line depends
  // on the order in which makeFont writes the tables.
  setU32(badLoca, 12 + 16 * 5 + 8, 0x7FFFFFF0);  // "loca" moved far past the end
  EXPECT_EQ(parseFontInkTop(badLoca), std::nullopt);
}

TEST(FontCmapLookup, TakesFormat12BeforeFormat4) {
  // Glyph 0 is the missing glyph, so these three get the ids 1, 2 and 3 in this order.
  const std::vector<Glyph> glyphs = {{U'A', 0, 1, 1, 1}, {U'C', 0, 1, 1, 1}, {0x1F600, 0, 1, 1, 1}};
  struct Case {
    const char* what;
    CmapKind kind;
    int platform, encoding;
    std::vector<std::pair<char32_t, std::uint32_t>> expect;  // empty: no lookup at all
  };
  // U+1F600 tells the formats apart: format 4 holds only 16-bit code points and answers 0, while
  // format 12 answers 3. The "both" case must therefore give the `full` answers.
  const std::vector<std::pair<char32_t, std::uint32_t>> bmp = {
      {U'A', 1}, {U'B', 0}, {U'C', 2}, {U'@', 0}, {U'D', 0}, {0x1F600, 0}, {0xFFFF, 0}};
  const std::vector<std::pair<char32_t, std::uint32_t>> full = {
      {U'A', 1}, {U'B', 0}, {U'C', 2}, {0x1F600, 3}, {0x1F601, 0}, {0x10FFFF, 0}};
  const Case cases[] = {
      {"format 4", CmapKind::format4, 3, 1, bmp},
      {"format 4 with glyph id arrays", CmapKind::format4RangeOffsets, 3, 1, bmp},
      {"format 12", CmapKind::format12, 3, 10, full},
      {"both", CmapKind::both, 3, 1, full},
      {"Unicode platform", CmapKind::format12, 0, 4, full},
      {"symbol encoding", CmapKind::format4, 3, 0, {}},
      {"Macintosh platform", CmapKind::format4, 1, 0, {}},
      {"no subtable", CmapKind::none, 3, 1, {}},
  };
  for (const auto& c : cases) {
    FontSpec spec;
    spec.glyphs = glyphs;
    spec.cmap = c.kind;
    spec.cmapPlatform = c.platform;
    spec.cmapEncoding = c.encoding;
    const Bytes font = makeFont(spec);
    const auto lookup = fontCmapLookup(font, tableOffset(font, "cmap"));
    // An assertion rather than an expectation, because the next line dereferences the lookup.
    ASSERT_EQ(lookup.has_value(), !c.expect.empty()) << c.what;
    for (const auto& [cp, glyph] : c.expect) EXPECT_EQ((*lookup)(cp), glyph) << c.what << " U+" << std::hex << std::uint32_t(cp);
  }
  const Bytes font = makeFont({});
  // Two bytes are left at this offset, too few for the 4-byte cmap header. Running off the data
  // throws, whereas a map without a usable subtable gives an empty optional.
  EXPECT_THROW(fontCmapLookup(font, font.size() - 2), FontRangeError);
}

// FreeType, which reads the same tables its own way, measures DejaVu Sans alike.
TEST(ParseFontInkTop, MeasuresDejaVuSansAsFreeTypeDoes) {
  const fs::path file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(file)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const Bytes bytes = fontInkExtentsReadFile(file);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  // FreeType reads from this buffer without copying it, so `bytes` has to outlive the face.
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
  const double em = face->units_per_EM;
  std::optional<long> asciiTop, accentTop;
  long side = 0;
  long hTop = 0;
  auto measure = [&](char32_t c, std::optional<long>& top) {
    const FT_UInt g = FT_Get_Char_Index(face, c);
    // Unscaled loading keeps the metrics in whole font units, so dividing by the em gives exactly
    // the doubles that the parser should give.
    if (g == 0 || FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return;
    if (face->glyph->outline.n_points == 0) return;
    const auto& m = face->glyph->metrics;
    top = std::max(top.value_or(m.horiBearingY), long(m.horiBearingY));
    if (c == U'H') hTop = m.horiBearingY;
    // Glyphs without an advance, such as combining accents, count for the tops above but not for
    // the side. Starting from 0 keeps the side from going negative when all ink lies inside the
    // advances.
    if (m.horiAdvance != 0) side = std::max({side, m.horiBearingX + m.width - m.horiAdvance, -m.horiBearingX});
  };
  for (char32_t c = 0x21; c <= 0x7E; ++c) measure(c, asciiTop);
  for (auto [from, to] : {std::pair<char32_t, char32_t>{0xC0, 0x24F}, {0x300, 0x36F}, {0x1E00, 0x1EFF}})
    for (char32_t c = from; c <= to; ++c) measure(c, accentTop);
  bool fullAccents = true;
  // Only the character map is asked here; a mapped letter counts whether or not it has ink.
  for (char32_t c = 0x1EA0; c <= 0x1EF9; ++c) fullAccents = fullAccents && FT_Get_Char_Index(face, c) != 0;
  const FontInkTop expected{double(*asciiTop) / em, double(*accentTop) / em, double(face->bbox.yMax) / em,
                            fullAccents, double(side) / em, double(hTop) / em};
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  EXPECT_EQ(parseFontInkTop(bytes), expected);
}

}  // namespace
}  // namespace kestrune
