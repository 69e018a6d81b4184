/*
 * Tests barcodes from the symbology table through payload checks and layout to pixels that a
 * reader decodes. The payload tests flatten the encoder's variant into one string, so a single
 * table of cases covers successes and error messages. The layout tests build a symbol from its
 * defaults plus a few changes and compare the geometry with module sizes worked out by hand,
 * taking the ZXing writer's row as an independent count. The last test rasterises each symbology
 * and reads the image back, so encoding, layout and painting have to agree.
 */
#include "app/generators/code/barcode_symbol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "app/generators/code/barcode_encoder.h"
#include "app/generators/code/code_rasterizer.h"
#include "app/generators/code/code_reader_test.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;
using testing::readCode;

// Only the fields set in the changes differ from the defaults, so a case that changes the
// symbology alone still carries the default 13-digit payload. The shared pointer is what the
// rasterizer takes.
std::shared_ptr<const BarcodeSymbol> barcode(const BarcodeSymbol::Changes& changes = {}) {
  return std::make_shared<const BarcodeSymbol>(BarcodeSymbol{}.copyWith(changes));
}

// The prefix keeps a payload from passing for an error message with the same text.
std::string payloadOf(const BarcodeEncodeResult& result) {
  if (const auto* ok = std::get_if<BarcodeEncodeOk>(&result)) return "ok:" + ok->payload;
  return "error:" + std::get<BarcodeEncodeError>(result).message;
}

TEST(BarcodeSymbology, LabelsHintsAndLengths) {
  const std::vector<std::string> labels{"EAN-13", "EAN-8", "UPC-A", "Code 128", "Code 39", "ITF-14", "ISBN"};
  // Stops the test on a size mismatch, because the loop indexes both lists by the same position.
  ASSERT_EQ(barcodeSymbologyChoices().size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const BarcodeSymbologyInfo& info = barcodeSymbologyInfo(barcodeSymbologyChoices()[i].value);
    EXPECT_EQ(info.label, labels[i]);
    EXPECT_FALSE(info.hint.empty());
    // Pins the rule that a symbology either takes text or has a pair of lengths, not both and not
    // neither.
    EXPECT_EQ(info.acceptsText, !info.lengths) << info.label;
  }
  EXPECT_EQ(barcodeSymbologyChoices()[5].name, "itf14");
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // template list. An empty optional compares unequal to the pair, so missing lengths fail here
  // too.
  EXPECT_EQ(barcodeSymbologyInfo(BarcodeSymbology::upcA).lengths, (std::pair<std::size_t, std::size_t>{11, 12}));
}

TEST(EncodeBarcode, ChecksNormalisesAndSaysWhatIsWrong) {
  using B = BarcodeSymbology;
  struct Case {
    std::string data;
    B symbology;
    std::string expected;
  };
  const std::string eanHint = "12 or 13 digits. The 13th is the check digit and is worked out for you.";
  // The EAN-13 rows follow from one sum: weighting 590123412345 by 1 and 3 in turn from the left
  // gives 83, and 7 brings it to 90. So the 12 digits gain a 7, the payload ending in 7 passes
  // unchanged and the one ending in 8 is refused. The Code 39 rows show that lower case is refused
  // rather than raised to capitals, and that an asterisk is refused as well.
  for (const Case& c : std::vector<Case>{
           {"590123412345", B::ean13, "ok:5901234123457"},
           {"  5901234123457\n", B::ean13, "ok:5901234123457"},
           {"5901234123458", B::ean13,
            "error:That check digit is wrong - EAN-13 expects 7 as the last digit. Delete it and it will be worked "
            "out for you."},
           {"12345", B::ean13, "error:EAN-13 cannot encode that. " + eanHint},
           {"12a4567", B::ean8, "error:EAN-8 takes digits only. 7 or 8 digits, for a package too small for EAN-13."},
           {"9638507", B::ean8, "ok:96385074"},
           {"03600029145", B::upcA, "ok:036000291452"},
           {"036000291452", B::upcA, "ok:036000291452"},
           {"   ", B::code128,
            "error:Code 128 needs a payload. Any text. Dense, and the usual choice for shipping and logistics."},
           {"ship to: box 7", B::code128, "ok:ship to: box 7"},
           {"CODE 39-$/+%.", B::code39, "ok:CODE 39-$/+%."},
           {"code 39", B::code39,
            "error:Code 39 cannot encode that. Capitals, digits and - . $ / + % and a space. Older, and widely read."},
           {"CODE*39", B::code39,
            "error:Code 39 cannot encode that. Capitals, digits and - . $ / + % and a space. Older, and widely read."},
           {"1234567890123", B::itf14, "ok:12345678901231"},
           {"12345678901232", B::itf14,
            "error:That check digit is wrong - ITF-14 expects 1 as the last digit. Delete it and it will be worked out "
            "for you."},
           {"123456", B::itf14, "error:ITF-14 cannot encode that. 13 or 14 digits, printed on a shipping carton."},
           {"978030640615", B::isbn, "ok:9780306406157"},
           {"9780306406157", B::isbn, "ok:9780306406157"},
           {"590123412345", B::isbn,
            "error:ISBN cannot encode that. 12 or 13 digits, starting 978 or 979. Drawn as an EAN-13."},
           {"5901234123457", B::isbn,
            "error:ISBN cannot encode that. 12 or 13 digits, starting 978 or 979. Drawn as an EAN-13."},
           {"", B::isbn, "error:ISBN needs a payload. 12 or 13 digits, starting 978 or 979. Drawn as an EAN-13."},
       }) {
    EXPECT_EQ(payloadOf(encodeBarcode(c.data, c.symbology)), c.expected) << c.data;
  }
  // Text the writer refuses is a message too, never an exception.
  EXPECT_EQ(payloadOf(encodeBarcode("caf\xC3\xA9 \xE2\x82\xAC", B::code128)),
            "error:Code 128 cannot encode that. Any text. Dense, and the usual choice for shipping and logistics.");
}

TEST(EncodeBarcode, FiftyThousandDigitsAreRefusedAsAThousandAre) {
  // Every digit symbology, in a child: the digits check once ran out of stack on such a
  // payload and ended the process.
  using B = BarcodeSymbology;
  std::vector<toolkit::testing::BoundedCase> cases;
  for (const B symbology : {B::ean13, B::ean8, B::upcA, B::itf14, B::isbn}) {
    const BarcodeSymbologyInfo& info = barcodeSymbologyInfo(symbology);
    // The symbology is copied because the loop variable is gone when the case runs. The info can
    // be held by reference, since it names a function-local static that outlives the cases.
    cases.push_back({info.label, [symbology, &info] {
                       // The four answers also fix the order of the checks: a stray letter is
                       // reported as such even though the length is wrong too, whether it stands
                       // before or after the digits.
                       const std::string digits(50000, '5');
                       const std::string cannot = "error:" + info.label + " cannot encode that. " + info.hint;
                       const std::string digitsOnly = "error:" + info.label + " takes digits only. " + info.hint;
                       const std::pair<std::string, std::string> answers[] = {
                           {payloadOf(encodeBarcode(digits, symbology)), cannot},
                           {payloadOf(encodeBarcode(std::string(1000, '5'), symbology)), cannot},
                           {payloadOf(encodeBarcode(digits + "x", symbology)), digitsOnly},
                           {payloadOf(encodeBarcode("x" + digits, symbology)), digitsOnly},
                       };
                       for (const auto& [got, expected] : answers) {
                         // A mismatch is thrown so that it counts as a fault of this case. The cut
                         // to 200 characters keeps a 50,000-digit payload out of the report.
                         if (got != expected) throw std::runtime_error(got.substr(0, 200));
                       }
                     }});
  }
  // The faults come back as text, so an empty string means that all five symbologies passed.
  EXPECT_EQ(toolkit::testing::faultsOfBoundedCases(cases), "");
}

TEST(BarcodeSymbol, TheModuleCountIsTheWritersRow) {
  // With no margin and a requested width of 0, the writer gives its natural row of one pixel per
  // module, which makes the width a module count.
  const ZXing::BitMatrix row =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).setMargin(0).encode(std::string("5901234123457"), 0, 1);
  EXPECT_EQ(row.width(), 95);
  EXPECT_EQ(barcode()->moduleCount(), 95);
  // The default quiet zone of 10 modules counts on both sides, hence 20. The next line asks for
  // 99, which is clamped to 40 a side and adds 80.
  EXPECT_EQ(barcode()->modulesAcross(), 95 + 20);
  EXPECT_EQ(barcode({.quietZone = 99})->modulesAcross(), 95 + 80);
  // The default payload has 13 digits, which EAN-8 cannot encode, so there is no width at all
  // rather than one of 0.
  EXPECT_EQ(barcode({.symbology = BarcodeSymbology::ean8, .quietZone = 0})->modulesAcross(), std::nullopt);
  EXPECT_EQ(barcode({.data = "96385074", .symbology = BarcodeSymbology::ean8, .quietZone = 0})->modulesAcross(), 67);
  // The bars of the layout cover the row exactly.
  const std::vector<BarcodeBar> bars = barcodeBars(BarcodeSymbology::ean13, "5901234123457", 190, 50);
  double x = 0;
  // The running sum makes a gap or an overlap between neighbours fail at the bar where it starts.
  // It works only because the list holds the white bars as well as the black ones.
  for (const BarcodeBar& bar : bars) {
    EXPECT_DOUBLE_EQ(bar.left, x);
    EXPECT_DOUBLE_EQ(bar.height, 50);
    x += bar.width;
  }
  EXPECT_NEAR(x, 190, 1e-9);
  EXPECT_TRUE(bars.front().black);  // no margin
}

TEST(BarcodeSymbol, LayoutQuietZoneTextBandAndBarScale) {
  const auto symbol = barcode();
  const CodeGeometry g = symbol->geometryFor({575, 200});
  // The width of 575 is chosen for 95 + 20 = 115 modules of exactly 5 pixels, so the quiet zone is
  // 50 pixels and the symbol runs from 50 to 525.
  const double module = 575.0 / 115, z = 10 * module;
  EXPECT_EQ(g.canvasRect, toolkit::Rect::fromLTWH(0, 0, 575, 200));
  EXPECT_EQ(g.symbolRect, toolkit::Rect::fromLTRB(z, 0, 575 - z, 200));
  ASSERT_TRUE(g.textBand);
  EXPECT_EQ(g.textBand->text, "5901234123457");
  // The text takes 0.18 of the height, 36 of 200 pixels, at the bottom, which leaves the 164
  // checked below for the bars.
  EXPECT_NEAR(g.textBand->rect.top, 200 - 36, 1e-9);
  const auto& first = std::get<CodeRect>(g.shapes.front());
  EXPECT_NEAR(first.rect.left, z, 1e-9);
  EXPECT_NEAR(first.rect.width(), module, 1e-9);
  EXPECT_NEAR(first.rect.height(), 164, 1e-9);
  EXPECT_FALSE(first.isRounded());
  // Half-width bars keep their centres.
  const CodeGeometry half = barcode({.barWidthScale = 0.5})->geometryFor({575, 200});
  // The scale must change widths only. A different number of shapes would make the pairing by
  // index below meaningless.
  ASSERT_EQ(half.shapes.size(), g.shapes.size());
  for (std::size_t i = 0; i < g.shapes.size(); ++i) {
    // The first bar, for example, goes from 50..55 to 51.25..53.75, and both are centred on 52.5.
    const toolkit::Rect a = std::get<CodeRect>(g.shapes[i]).rect, b = std::get<CodeRect>(half.shapes[i]).rect;
    EXPECT_NEAR(b.width(), a.width() / 2, 1e-9);
    EXPECT_NEAR(b.center().dx, a.center().dx, 1e-9);
  }
  // No text: bars over the full height; a text height of 0.9 is laid out as 0.5.
  const CodeGeometry bare = barcode({.showText = false})->geometryFor({575, 200});
  EXPECT_FALSE(bare.textBand);
  EXPECT_NEAR(std::get<CodeRect>(bare.shapes.front()).rect.height(), 200, 1e-9);
  EXPECT_DOUBLE_EQ(barcode({.textHeight = 0.9})->effectiveTextHeight(), 0.5);
  EXPECT_NEAR(barcode({.textHeight = 0.9})->geometryFor({575, 200}).textBand->rect.height(), 100, 1e-9);
  EXPECT_DOUBLE_EQ(barcode({.barWidthScale = 0.01})->effectiveBarWidthScale(), 0.2);
  // Nothing to draw.
  EXPECT_TRUE(barcode({.data = "x"})->geometryFor({575, 200}).isEmpty());
  // A canvas without height gives an empty geometry even though the payload is valid.
  EXPECT_TRUE(symbol->geometryFor({575, 0}).isEmpty());
}

TEST(BarcodeSymbol, ALongTextShrinksInAtMostEightLayouts) {
  // Sixty wide letters overflow 300 pixels at the full size of 0.82 * 40 = 32.8, which forces the
  // shrinking.
  const CodeTextBand band{std::string(60, 'W'), toolkit::Rect::fromLTWH(0, 0, 300, 40)};
  const CodeTextLayout fitted = layoutCodeText(band, Color::fromArgb(0xFF000000));
  EXPECT_GT(fitted.layouts, 1);
  EXPECT_LE(fitted.layouts, 8);
  EXPECT_LT(fitted.fontSize, 0.82 * 40);
  // The fit allows 5 percent over the band, so up to 315 pixels pass here.
  EXPECT_LE(fitted.paragraph->maxIntrinsicWidth(), 300 * 1.05);
  // A band too narrow for any size stops at a size of 1 or below, or after eight layouts.
  const CodeTextLayout tiny = layoutCodeText({std::string(400, 'W'), toolkit::Rect::fromLTWH(0, 0, 2, 40)},
                                             Color::fromArgb(0xFF000000));
  EXPECT_LE(tiny.layouts, 8);
  EXPECT_TRUE(tiny.fontSize <= 1 || tiny.layouts == 8);
  // A short text keeps the full size in one layout.
  const CodeTextLayout fits = layoutCodeText({"123", toolkit::Rect::fromLTWH(0, 0, 300, 40)}, Color::fromArgb(0xFF000000));
  EXPECT_EQ(fits.layouts, 1);
  EXPECT_DOUBLE_EQ(fits.fontSize, 0.82 * 40);
  // The text's colour: a solid ink, or a gradient's centre.
  EXPECT_EQ(codeTextColor(*solidFill(0xFF123456)).toArgb(), 0xFF123456u);
  // Black at 0 and white at 1 meet halfway at a grey of 0.5, the value expected of the gradient's
  // centre.
  const GradientFill grey(GradientType::linear, {{Color::fromArgb(0xFF000000), 0}, {Color::fromArgb(0xFFFFFFFF), 1}});
  EXPECT_NEAR(codeTextColor(grey).r, 0.5, 1e-9);
}

TEST(BarcodeSymbol, EverySymbologyScansWithAndWithoutText) {
  using B = BarcodeSymbology;
  // The text read can differ from the data because the check digit is added before drawing. The
  // format can differ from the symbology's name: an ISBN reads back as EAN-13.
  struct Case {
    std::string data;
    B symbology;
    std::string read;
    ZXing::BarcodeFormat format;
  };
  for (const Case& c : std::vector<Case>{
           {"590123412345", B::ean13, "5901234123457", ZXing::BarcodeFormat::EAN13},
           {"9638507", B::ean8, "96385074", ZXing::BarcodeFormat::EAN8},
           {"03600029145", B::upcA, "036000291452", ZXing::BarcodeFormat::UPCA},
           {"Ship-42 box/7", B::code128, "Ship-42 box/7", ZXing::BarcodeFormat::Code128},
           {"CODE 39-$/+%.", B::code39, "CODE 39-$/+%.", ZXing::BarcodeFormat::Code39},
           {"1234567890123", B::itf14, "12345678901231", ZXing::BarcodeFormat::ITF},
           {"978030640615", B::isbn, "9780306406157", ZXing::BarcodeFormat::EAN13},
       }) {
    // Both settings matter because the text band shortens the bars and puts extra ink near them.
    for (bool text : {true, false}) {
      const auto symbol = barcode({.data = c.data, .symbology = c.symbology, .showText = text});
      const toolkit::Image image =
          toolkit::testing::await(CodeRasterizer::rasterize(symbol, CodeStyleSpec{}.toCodeStyle(), {600, 200}));
      const auto read = readCode(image);
      // Guards the dereferences below. A code that cannot be read ends the whole test, so the
      // remaining rows are not tried.
      ASSERT_TRUE(read) << c.data << " text " << text;
      EXPECT_EQ(read->text, c.read) << c.data;
      EXPECT_EQ(read->format, c.format) << c.data;
    }
  }
}

}  // namespace
}  // namespace kestrune
