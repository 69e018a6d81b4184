/*
 * Checks the colour picker's text entry: the functions that read hex and RGB text, the row of hex
 * and RGB fields, and the row of ink percentages for CMYK documents. The widget tests put a row in
 * a window, type or paste into its fields, press Return and look at the colours collected in
 * received. They then hand a colour back with setColor, as a picker would, to see whether the
 * typed text stays or is rewritten.
 */
#include "app/ui/widgets/color_inputs.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include "app/services/color/cmyk_proof_cache.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/state/editor_document_notifier.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::color_picker {
namespace {

const Color kCurrent{0.3, 0.1, 0.2, 0.3};

TEST(HexInput, Table) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> rgb;
  };
  // Spaces around the text and # signs anywhere are dropped, then exactly three or six hex digits
  // must remain; three are doubled, so abc becomes AABBCC. Eight digits are refused rather than
  // read as a colour with opacity, and 0x1234 fails on its x although it is six characters long.
  const Case cases[] = {
      {"#FFF", 0xFFFFFF}, {"fff", 0xFFFFFF},   {"#ffffff", 0xFFFFFF}, {" #abc ", 0xAABBCC}, {"##a#bc", 0xAABBCC},
      {"12345", {}},      {"1234567", {}},     {"FFFFFF80", {}},      {"", {}},             {"ggg", {}},
      {"#", {}},          {"0x1234", {}},      {"00ff7f", 0x00FF7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto colour = colorFromHexInput(c.text, kCurrent);
    ASSERT_EQ(colour.has_value(), c.rgb.has_value());
    if (!colour) continue;
    EXPECT_EQ(colour->toArgb() & 0xFFFFFFu, *c.rgb);
    EXPECT_EQ(colour->a, kCurrent.a);  // the opacity as it was, not rounded
  }
}

TEST(RgbInput, ClampsAndCountsUnreadableFieldsAsZero) {
  const Color c = colorFromRgbInput("300", "", "12", kCurrent);
  // 300 is cut to 255 (FF), the empty field counts as 0 and 12 is 0C. The opacity goes through 8
  // bits here, 0.3 * 255 = 76.5 becoming 77, unlike hex input, which hands it on exactly.
  EXPECT_EQ(c.toArgb() & 0xFFFFFFu, 0xFF000Cu);
  EXPECT_DOUBLE_EQ(c.a, 77 / 255.0);  // 8-bit opacity
  // A number too long to read counts as 0, not as the 255 that clamping would give.
  EXPECT_EQ(colorFromRgbInput("-4", "12a", "99999999999999999999", kCurrent).toArgb() & 0xFFFFFFu, 0u);
  EXPECT_EQ(wholeInteger("150", 0, 100), 100);
  EXPECT_EQ(wholeInteger(" 5", 0, 100), 0);
}

struct InputsFixture {
  testing::TestWindow window{QSize(400, 200)};
  std::vector<Color> received;
  // The callback captures this, so a copied fixture would still report into the original's list;
  // create one in place in each test.
  ColorInputs* inputs = window.place(new ColorInputs(Color{0.5, 1, 128 / 255.0, 0},
                                                     [this](const Color& c) { received.push_back(c); }),
                                     QRect(10, 10, 240, 40));
  QLineEdit* hex() const { return inputs->hexField()->edit(); }
};

TEST(ColorInputs, ShowTheColourAndFilterTypedAndPastedText) {
  InputsFixture f;
  EXPECT_EQ(f.hex()->text(), "ff8000");
  EXPECT_EQ(f.inputs->redField()->edit()->text(), "255");
  EXPECT_EQ(f.inputs->greenField()->edit()->text(), "128");
  EXPECT_EQ(f.inputs->blueField()->edit()->text(), "0");
  f.hex()->clear();
  f.hex()->setFocus();
  // The field drops g, the space and Z as they are typed and keeps hex digits and #, without
  // checking the length. Pasted text is filtered alike, and letters keep their case.
  QTest::keyClicks(f.hex(), "g 1#Zab");
  EXPECT_EQ(f.hex()->text(), "1#ab");
  f.hex()->clear();
  QGuiApplication::clipboard()->setText("12 xy#FF\n");
  f.hex()->paste();
  EXPECT_EQ(f.hex()->text(), "12#FF");
  QLineEdit* red = f.inputs->redField()->edit();
  red->clear();
  QGuiApplication::clipboard()->setText("2a5-5");
  red->paste();
  QTest::keyClicks(red, "x.7");
  // The paste left 255 and only the 7 of the typed text got through. The field takes a fourth
  // digit, because the range is applied on submit and not while typing.
  EXPECT_EQ(red->text(), "2557");
  // Leaving a field does nothing; only a submit does.
  f.inputs->blueField()->edit()->setFocus();
  EXPECT_TRUE(f.received.empty());
}

TEST(ColorInputs, SubmitsAndKeepsTheTypedTextUntilTheColourChanges) {
  InputsFixture f;
  f.hex()->setText("12345");
  QTest::keyClick(f.hex(), Qt::Key_Return);
  EXPECT_TRUE(f.received.empty());
  EXPECT_EQ(f.hex()->text(), "12345");
  f.hex()->setText("FFF");
  QTest::keyClick(f.hex(), Qt::Key_Return);
  ASSERT_EQ(f.received.size(), 1u);
  EXPECT_EQ(f.received[0], (Color{0.5, 1, 1, 1}));
  // The same colour back from the picker leaves the typed text alone.
  f.inputs->setColor(Color{0.5, 1, 128 / 255.0, 0});
  EXPECT_EQ(f.hex()->text(), "FFF");
  f.inputs->setColor(Color{0.5, 1, 1, 1});
  EXPECT_EQ(f.hex()->text(), "ffffff");
  f.inputs->redField()->edit()->setText("300");
  f.inputs->greenField()->edit()->setText("");
  f.inputs->blueField()->edit()->setText("12");
  QTest::keyClick(f.inputs->greenField()->edit(), Qt::Key_Return);
  ASSERT_EQ(f.received.size(), 2u);
  // Return in one RGB field submits all three. The opacity 0.5 becomes 128, or 80 in hex.
  EXPECT_EQ(f.received[1].toArgb(), 0x80FF000Cu);
}

class CmykRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both stores are singletons that live as long as the process, so state from an earlier test
    // would otherwise carry over and upset checks such as the count of bakes started.
    CmykProfileStore::instance().resetForTesting();
    CmykProofCache::instance().resetForTesting();
  }
  void TearDown() override {
    CmykProofCache::instance().resetForTesting();
    CmykProfileStore::instance().resetForTesting();
  }
  void setMode(DocumentColorMode mode) {
    auto& n = container.notifier(editorDocumentProvider);
    n.setState(n.state().copyWith({.colorMode = mode}));
  }
  toolkit::ProviderContainer container;
  testing::TestWindow window{QSize(400, 200)};
  std::vector<Color> received;
};

TEST_F(CmykRowTest, AppearsOnlyInCmykDocumentsOnceTheTransformIsBaked) {
  auto* row = window.place(new CmykRow(Color{1, 0.5, 0.5, 0.5}, [this](const Color& c) { received.push_back(c); },
                                       nullptr, container),
                           QRect(10, 10, 240, 50));
  EXPECT_FALSE(row->inputs());
  EXPECT_EQ(row->height(), 0);
  EXPECT_EQ(row->sizeHint().height(), 0);
  EXPECT_EQ(CmykProofCache::instance().bakesStarted(), 0u);  // an RGB document asks for nothing
  setMode(DocumentColorMode::cmyk);
  EXPECT_FALSE(row->inputs());  // the bake runs first
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return row->inputs() != nullptr; }));
  // The four fields and a 10 px gap below them.
  EXPECT_EQ(row->sizeHint().height(), row->inputs()->sizeHint().height() + 10);
  EXPECT_GT(row->inputs()->sizeHint().height(), 30);
  // Mid grey: in gamut, so no warning; the inks in percent.
  EXPECT_FALSE(row->inputs()->gamutWarning());
  for (InputField* field : row->inputs()->fields()) EXPECT_FALSE(field->edit()->text().isEmpty());
  setMode(DocumentColorMode::rgb);
  EXPECT_FALSE(row->inputs());
  EXPECT_EQ(row->height(), 0);
}

TEST_F(CmykRowTest, KeepsTypedInksAndOffersTheClosestPrintableColour) {
  setMode(DocumentColorMode::cmyk);
  auto* row = window.place(new CmykRow(Color{0.6, 0.5, 0.5, 0.5}, [this](const Color& c) { received.push_back(c); },
                                       nullptr, container),
                           QRect(10, 10, 240, 50));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return row->inputs() != nullptr; }));
  // These pointers are read again after later setColor calls, so the row must update its fields in
  // place while the mode stays the same.
  const auto fields = row->inputs()->fields();
  // The expected colours come from this transform, so the test depends on the row using the
  // built-in profile and this intent.
  const auto entry = CmykProofCache::instance().get(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric);
  ASSERT_TRUE(entry && entry->transform);
  // All empty: the colour of no ink at all (the paper).
  for (InputField* field : fields) field->edit()->clear();
  QTest::keyClick(fields[0]->edit(), Qt::Key_Return);
  ASSERT_EQ(received.size(), 1u);
  double paper[3];
  entry->transform->cmykToRgb(paper, 0, 0, 0, 0);
  EXPECT_EQ(received[0].toArgb(), (Color{0.6, paper[0], paper[1], paper[2]}).toArgb());
  // 150 counts as 100; the typed numbers stay when the picker takes the colour.
  fields[0]->edit()->setText("150");
  fields[1]->edit()->setText("3");
  fields[2]->edit()->setText("");
  fields[3]->edit()->setText("7");
  QTest::keyClick(fields[3]->edit(), Qt::Key_Return);
  ASSERT_EQ(received.size(), 2u);
  double rgb[3];
  entry->transform->cmykToRgb(rgb, 1, 0.03, 0, 0.07);
  EXPECT_EQ(received[1], (Color{0.6, rgb[0], rgb[1], rgb[2]}));
  row->setColor(received[1]);
  EXPECT_EQ(fields[0]->edit()->text(), "150");
  EXPECT_EQ(fields[2]->edit()->text(), "");
  // Any other colour rewrites them.
  row->setColor(Color{0.6, 0, 0, 1});
  EXPECT_NE(fields[0]->edit()->text(), "150");
  // Saturated blue cannot be printed: the warning offers the closest printable colour.
  GamutWarningButton* warning = row->inputs()->gamutWarning();
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->tooltip()->message(), "Out of gamut - click for the closest printable colour");
  toolkit::testing::click(warning, {10, 10});
  ASSERT_EQ(received.size(), 3u);
  const auto& closest = row->inputs()->closestPrintable();
  // The offered colour keeps the opacity of 0.6, like the colours submitted from the fields.
  EXPECT_EQ(received[2], (Color{0.6, closest[0], closest[1], closest[2]}));
  row->setColor(Color{0.6, 0.5, 0.5, 0.5});
  EXPECT_FALSE(row->inputs()->gamutWarning());
}

}  // namespace
}  // namespace kestrune::color_picker
