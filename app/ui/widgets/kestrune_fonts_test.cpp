#include "app/ui/widgets/kestrune_fonts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/core/fonts/bundled_bearings.h"
#include "app/core/fonts/glyph_bearings.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/canvas/font_loader.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {
namespace {

QRawFont rawFont(const char* family) {
  QFont f(QString::fromUtf8(family));
  f.setPixelSize(16);
  return QRawFont::fromFont(f);
}

TEST(BundledFonts, HoldEveryGlyphTheKitDraws) {
  ASSERT_TRUE(testing::bundledFontsLoaded());
  const QRawFont phosphor = rawFont(kPhosphorFontFamily);
  ASSERT_EQ(phosphor.familyName(), kPhosphorFontFamily);
  for (char32_t cp : glyphs::kPhosphorCodePoints) EXPECT_TRUE(phosphor.supportsCharacter(uint(cp))) << std::hex << uint32_t(cp);
  const QRawFont own = rawFont(kKestruneFontFamily);
  ASSERT_EQ(own.familyName(), kKestruneFontFamily);
  for (char32_t cp : glyphs::kKestruneFontCodePoints) EXPECT_TRUE(own.supportsCharacter(uint(cp))) << std::hex << uint32_t(cp);
  EXPECT_FALSE(own.supportsCharacter(uint('A')));  // an icon font only

  const QRawFont brand = rawFont(kBrandFontFamily);
  ASSERT_EQ(brand.familyName(), kBrandFontFamily);
  for (QChar c : QString::fromUtf8(kBrandWord)) EXPECT_TRUE(brand.supportsCharacter(c));
  for (const char* family : {kUiFontFamily, kMonoFontFamily}) {
    const QRawFont ui = rawFont(family);
    EXPECT_EQ(ui.familyName(), family);
    // Tabular figures: every digit as wide as the others.
    const auto zero = ui.advancesForGlyphIndexes(ui.glyphIndexesForString("0"));
    for (QChar d : QString("123456789")) {
      EXPECT_DOUBLE_EQ(ui.advancesForGlyphIndexes(ui.glyphIndexesForString(d)).at(0).x(), zero.at(0).x()) << family;
    }
  }
}

QByteArray bundledFile(const std::string& name) {
  QFile f(QString::fromStdString((*bundledFontsFolder() / name).string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The face key of a loaded face, as the glyph metrics name it.
std::string keyOf(const toolkit::LoadedFontFace& face) { return std::to_string(face.weight) + (face.italic ? "i" : ""); }

FontData dataOf(const QByteArray& bytes) {
  return FontData(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

// Each of the 99 faces ships, is registered under its family and measures as its packed
// bearings say.
TEST(BundledFonts, EveryTextFaceLoadsAndMeasures) {
  ASSERT_TRUE(testing::bundledFontsLoaded());
  ASSERT_EQ(bundledFontFaces().size(), 99u);
  for (const BundledFontFace& face : bundledFontFaces()) {
    const std::string name = std::string(face.family) + " " + face.faceKey;
    const QByteArray bytes = bundledFile(face.file);
    ASSERT_FALSE(bytes.isEmpty()) << name;
    const QRawFont raw(bytes, 16);
    ASSERT_TRUE(raw.isValid()) << name;
    const auto loaded = toolkit::FontLoader::faces(face.family);
    EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [&](const toolkit::LoadedFontFace& f) { return keyOf(f) == face.faceKey; }))
        << name << " is not loaded as " << face.family;

    const auto ink = parseFontInkTop(dataOf(bytes));
    ASSERT_TRUE(ink) << name;
    EXPECT_NE(ink->side, 0.25) << name << " measured as a font without outlines";
    const auto measured = parseGlyphBearings(dataOf(bytes), kBearingCodePoints);
    ASSERT_TRUE(measured) << name;
    const BearingsTable packed = GlyphBearings::unpack(face.packed);
    ASSERT_EQ(packed.size(), measured->size()) << name;
    for (const auto& [c, b] : *measured) {
      ASSERT_TRUE(packed.count(c)) << name;
      EXPECT_NEAR(packed.at(c).left, b.left, 0.5e-4 + 1e-9) << name;  // half a packed unit
      EXPECT_NEAR(packed.at(c).right, b.right, 0.5e-4 + 1e-9) << name;  // half a packed unit
    }
  }
  // The icon fonts answer to the names documents use for them too.
  for (const char* family : {"PhosphorRegular", "PhosphorFill", kKestruneFontFamily})
    EXPECT_FALSE(toolkit::FontLoader::faces(family).empty()) << family;
}

// "W" in a paragraph of `family` at 64 px, black on white; its baseline and advance.
QImage paragraphGlyph(const std::string& family, int weight, bool italic, double* baseline = nullptr,
                      double* width = nullptr) {
  toolkit::ParagraphBuilder b(toolkit::ParagraphStyle{});
  toolkit::TextStyle s;
  s.fontFamily = family;
  s.fontSize = 64;
  s.fontWeight = weight;
  s.fontStyle = italic ? toolkit::FontStyle::italic : toolkit::FontStyle::normal;
  s.color = QColor(0, 0, 0);
  b.pushStyle(s);
  b.addText("W");
  auto p = b.build();
  p->layout(1000);
  if (baseline) *baseline = p->alphabeticBaseline();
  if (width) {
    const auto boxes = p->getBoxesForRange(0, 1);
    *width = boxes.empty() ? 0 : boxes.front().right - boxes.front().left;
  }
  QImage image(140, 110, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  p->paint(painter, 20, 10);
  return image;
}

// The same "W" drawn straight from a font file's own outlines.
QImage fileGlyph(const std::string& file, double baseline) {
  const QRawFont raw(bundledFile(file), 64, QFont::PreferNoHinting);
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes(raw.glyphIndexesForString("W"));
  run.setPositions({QPointF(0, baseline)});
  QImage image(140, 110, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::black);
  painter.drawGlyphRun(QPointF(20, 10), run);
  return image;
}

// Pixels whose grey differs by more than a few levels.
int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24;
  return n;
}

int inked(const QImage& a) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += qGray(a.pixel(x, y)) < 128;
  return n;
}

// Every face, asked for by its family, weight and style, is laid out with its own advance and
// draws its own outlines, looking more like them than like any other face of its family.
TEST(BundledFonts, TextFamiliesDrawWithTheirOwnFaces) {
  ASSERT_TRUE(testing::bundledFontsLoaded());
  std::map<std::string, std::vector<const BundledFontFace*>> families;
  for (const BundledFontFace& face : bundledFontFaces()) families[face.family].push_back(&face);
  for (const BundledFontFace& face : bundledFontFaces()) {
    const std::string key = face.faceKey, name = std::string(face.family) + " " + key;
    const bool italic = key.back() == 'i';
    double baseline = 0, width = 0;
    const QImage drawn = paragraphGlyph(face.family, std::stoi(key), italic, &baseline, &width);
    const QRawFont raw(bundledFile(face.file), 64, QFont::PreferNoHinting);
    EXPECT_NEAR(width, raw.advancesForGlyphIndexes(raw.glyphIndexesForString("W")).at(0).x(), 0.01) << name;
    const QImage own = fileGlyph(face.file, baseline);
    ASSERT_GT(inked(own), 200) << name;
    const int fromOwn = differing(drawn, own);
    EXPECT_LT(fromOwn, inked(own) / 50) << name;
    for (const BundledFontFace* other : families[face.family]) {
      if (other == &face) continue;
      EXPECT_GT(differing(drawn, fileGlyph(other->file, baseline)), fromOwn) << name << " draws like " << other->faceKey;
    }
  }
}

// Between and beyond its faces, a family draws the face whose glyph metrics text is fitted by.
TEST(BundledFonts, WeightsBetweenFacesDrawTheFaceTheMetricsChoose) {
  ASSERT_TRUE(testing::bundledFontsLoaded());
  std::map<std::string, std::vector<std::string>> keys;
  for (const BundledFontFace& face : bundledFontFaces()) keys[face.family].push_back(face.faceKey);
  for (const auto& [family, faceKeys] : keys) {
    for (int weight = 100; weight <= 900; weight += 50) {
      for (const bool italic : {false, true}) {
        const auto drawn = toolkit::FontLoader::resolve(family, weight, italic);
        ASSERT_TRUE(drawn) << family;
        EXPECT_EQ(keyOf(*drawn), GlyphBearings::closest(faceKeys, weight, italic)) << family << " " << weight << italic;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
