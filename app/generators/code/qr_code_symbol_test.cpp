/*
 * Checks the styled QR symbol from its stored fields through geometry to pixels that code readers
 * can decode, along with the encoder's memo and the rasterizer's size limits. The helpers build a
 * symbol from the defaults plus a few changes, rasterize it and pick out single pixels. Expected
 * positions are worked out from d, the side of one module: the drawn square's side divided by the
 * modules across, quiet zone included. The geometry checks lean on the order of shapes, data
 * modules first and six finder shapes last. The memo is shared by the whole process, so its test
 * cannot assume that it starts out empty.
 */
#include "app/generators/code/qr_code_symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/generators/code/code_rasterizer.h"
#include "app/generators/code/code_reader_test.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;
using testing::readCode;

// Starts from a default symbol and overrides just the fields that are set in changes. Designated
// initializers at the call sites must follow the declaration order of Changes.
std::shared_ptr<const QrCodeSymbol> qr(const QrCodeSymbol::Changes& changes = {}) {
  return std::make_shared<const QrCodeSymbol>(QrCodeSymbol{}.copyWith(changes));
}

// Waits for the rasterizer's result, so the tests can use the image directly. Without a style
// argument the default spec applies, which the pixel checks below expect to be black on white.
toolkit::Image raster(const CodeSymbolPtr& symbol, double w, double h, const CodeStyle& style = CodeStyleSpec{}.toCodeStyle()) {
  return toolkit::testing::await(CodeRasterizer::rasterize(symbol, style, {w, h}));
}

// Coordinates are cut down to whole pixels, so 77.3 reads column 77. The index is row times width
// plus column, times four bytes per pixel, with no bounds check: x and y must lie inside the
// image.
std::array<int, 4> pixelAt(const toolkit::Image& image, double x, double y) {
  const std::vector<std::uint8_t> bytes = image.straightBytes();
  const std::size_t i = (static_cast<std::size_t>(y) * image.width() + static_cast<std::size_t>(x)) * 4;
  return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

// Gives failure messages a readable name; a value without a choice comes back as "?".
template <class E>
std::string nameOf(const std::vector<EnumChoice<E>>& choices, E value) {
  for (const auto& c : choices)
    if (c.value == value) return c.name;
  return "?";
}

TEST(QrCodeSymbol, TheSchemaStoresValuesAsGivenAndClampsOnlyInLayout) {
  const QrCodeSymbol plain;
  EXPECT_EQ(plain.data, "https://example.com/");
  // Fields that still hold their default are left out of the JSON, so an untouched symbol gives an
  // empty object.
  EXPECT_EQ(plain.toJson(), json::object());
  // Unlike the JSON, the signature spells out each field even at its default.
  EXPECT_EQ(plain.signature(),
            "qr|data=https://example.com/|ecc=m|moduleShape=square|finderFrame=square|finderBall=square"
            "|moduleScale=1.0|quietZone=4|clearanceShape=none|clearanceSize=0.2");
  const auto wide = QrCodeSymbol::qrSchema().fromJson(toolkit::parseJsonText<json>(
      R"({"quietZone": 40, "moduleScale": 0.05, "ecc": "H", "finderBall": "diamond", "clearanceSize": 0.9, "data": 7})"));
  const auto& s = dynamic_cast<const QrCodeSymbol&>(*wide);
  // The fields come out in the schema's order, not the input's. The rejected ecc and data fell
  // back to their defaults and so are absent, while the out-of-range numbers are kept unclamped.
  EXPECT_EQ(s.toJson().dump(), R"({"finderBall":"diamond","moduleScale":0.05,"quietZone":40,"clearanceSize":0.9})");
  EXPECT_EQ(s.ecc, QrEcc::m);  // names are exact
  EXPECT_EQ(s.data, plain.data);  // a number is not a text
  EXPECT_EQ(s.effectiveQuietZone(), 16);
  EXPECT_DOUBLE_EQ(s.effectiveModuleScale(), 0.2);
  // The default data makes a 25-module matrix, and 16 quiet modules on both sides bring it to 57.
  EXPECT_EQ(s.modulesAcross(), 25 + 32);
  // ...and laid out clamped: 16 modules of quiet zone a side, each module a fifth of its cell,
  // centred in it.
  const CodeGeometry laid = s.geometryFor({570, 570});
  // 570 pixels over 57 modules make d exactly 10, so the symbol starts at 160 and is 250 wide.
  const double d = 570.0 / 57;
  EXPECT_NEAR(laid.symbolRect.left, 16 * d, 1e-9);
  EXPECT_NEAR(laid.symbolRect.width(), 25 * d, 1e-9);
  // The finders come at the end of the list, so the front shape is a data module and shows the
  // module scale.
  const auto& module = std::get<CodeRect>(laid.shapes.front());
  EXPECT_NEAR(module.rect.width(), 0.2 * d, 1e-9);
  // The distance from the symbol's left edge in cells, less half a cell, is a whole number just
  // when the module is centred: a centre 8.5 cells in gives column 8.
  const double column = (module.rect.center().dx - laid.symbolRect.left) / d - 0.5;
  EXPECT_NEAR(column, std::round(column), 1e-9);
  EXPECT_EQ(qr({.quietZone = -3})->effectiveQuietZone(), 0);
  EXPECT_DOUBLE_EQ(qr({.moduleScale = 7})->effectiveModuleScale(), 1.0);
  EXPECT_EQ(qr({.data = ""})->modulesAcross(), std::nullopt);
}

TEST(QrMatrixMemo, EncodesKeepsFirstInFirstOutAndSkipsWhatCannotBeKept) {
  // std::get throws when the variant holds the other alternative, so an unexpected success or
  // failure also fails the test.
  EXPECT_EQ(std::get<QrEncodeError>(encodeQr("", QrEcc::m)).failure, QrEncodeFailure::empty);
  // One byte past the limit, the shortest text that is turned away by its length alone.
  const std::string huge(kQrMaxDataBytes + 1, 'x');
  EXPECT_EQ(std::get<QrEncodeError>(encodeQr(huge, QrEcc::l)).failure, QrEncodeFailure::tooLong);
  // More than level h holds in any version: the encoder says so, and the failure is kept.
  const std::string long3000(3000, 'y');
  EXPECT_EQ(std::get<QrEncodeError>(encodeQr(long3000, QrEcc::h)).failure, QrEncodeFailure::tooLong);
  const QrMatrix hello = std::get<QrEncodeOk>(encodeQr("HELLO", QrEcc::m)).matrix;
  EXPECT_EQ(hello.size, 21);
  EXPECT_EQ(hello.modules.size(), 21u * 21u);
  EXPECT_TRUE(hello.dark(0, 0));  // a finder's corner
  // In a 21-module matrix the top-right finder covers rows 0 to 6 and columns 14 to 20, so (6, 20)
  // is its last cell. (7, 7) lies just diagonally outside the top-left one, and (20, 0) is the
  // bottom-left corner cell.
  EXPECT_TRUE(hello.isInFinder(6, 20) && !hello.isInFinder(7, 7) && hello.isInFinder(20, 0));
  // The same text at another level needs an entry of its own. Keys are the level's number, a colon
  // and the data, so m gives 1 and h gives 3.
  encodeQr("HELLO", QrEcc::h);
  std::vector<std::string> keys = qrMemoKeysForTesting();
  auto holds = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  EXPECT_TRUE(holds("1:HELLO"));
  EXPECT_TRUE(holds("3:HELLO"));
  EXPECT_TRUE(holds("3:" + long3000));
  // Overlong and empty data return before the memo is touched, so neither key may appear.
  EXPECT_FALSE(holds("0:" + huge));
  EXPECT_FALSE(holds("1:"));

  // 64 fresh keys fill the memo; reading the first again does not move it, so the 65th key
  // evicts it.
  for (int i = 0; i < 64; ++i) encodeQr("fifo-" + std::to_string(i), QrEcc::l);
  // The fresh keys have also pushed out whatever was stored before the loop, so the front is the
  // first of them whatever ran earlier.
  keys = qrMemoKeysForTesting();
  ASSERT_EQ(keys.size(), kQrMemoEntries);
  EXPECT_EQ(keys.front(), "0:fifo-0");
  encodeQr("fifo-0", QrEcc::l);
  EXPECT_EQ(qrMemoKeysForTesting().front(), "0:fifo-0");
  encodeQr("fifo-64", QrEcc::l);
  keys = qrMemoKeysForTesting();
  ASSERT_EQ(keys.size(), kQrMemoEntries);
  EXPECT_EQ(keys.front(), "0:fifo-1");
  EXPECT_EQ(keys.back(), "0:fifo-64");
}

TEST(QrCodeSymbol, TheSquareIsCentredAndModulesSitInTheirCells) {
  // A 300 x 200 canvas leaves a square of side 200, starting at (300 - 200) / 2 = 50 from the
  // left.
  const auto symbol = qr();
  const CodeGeometry g = symbol->geometryFor({300, 200});
  ASSERT_FALSE(g.isEmpty());
  // 25 modules plus 4 quiet ones on either side make 33.
  const double d = 200.0 / 33;
  EXPECT_EQ(g.canvasRect, toolkit::Rect::fromLTWH(50, 0, 200, 200));
  EXPECT_NEAR(g.symbolRect.left, 50 + 4 * d, 1e-9);
  EXPECT_NEAR(g.symbolRect.width(), 25 * d, 1e-9);
  EXPECT_FALSE(g.clearance);
  EXPECT_FALSE(g.textBand);
  // The last six shapes are the finders: ring, then ball, per corner.
  ASSERT_GE(g.shapes.size(), 6u);
  const auto& ring = std::get<CodeRing>(g.shapes[g.shapes.size() - 6]);
  EXPECT_EQ(ring.ink, CodeInk::finder);
  // The outer outline is 7 modules wide and the inner one 5, which leaves a band one module thick,
  // then a gap of one module around the 3-module ball.
  EXPECT_NEAR(std::get<CodeRect>(ring.outer).rect.width(), 7 * d, 1e-9);
  EXPECT_NEAR(std::get<CodeRect>(ring.inner).rect.width(), 5 * d, 1e-9);
  EXPECT_NEAR(std::get<CodeRect>(g.shapes[g.shapes.size() - 5]).rect.width(), 3 * d, 1e-9);
  // No room, or no data: nothing.
  EXPECT_TRUE(symbol->geometryFor({0, 200}).isEmpty());
  EXPECT_TRUE(qr({.data = ""})->geometryFor({300, 200}).isEmpty());
  // The raster: the background square only, the bands beside it transparent.
  const toolkit::Image image = raster(symbol, 300, 200);
  // The square covers x from 50 to 250, so 20 and 280 fall in the bands and must have zero alpha.
  EXPECT_EQ(pixelAt(image, 20, 100)[3], 0);
  EXPECT_EQ(pixelAt(image, 280, 100)[3], 0);
  EXPECT_EQ(pixelAt(image, 52, 2), (std::array<int, 4>{255, 255, 255, 255}));
  // 4.5 modules in is the middle of the first cell after the quiet zone, well away from blended
  // edges.
  EXPECT_EQ(pixelAt(image, 50 + 4.5 * d, 4.5 * d), (std::array<int, 4>{0, 0, 0, 255}));  // the finder's corner
}

TEST(QrCodeSymbol, FluidModulesRoundOnlyFreeCornersAndBarsStopAtFinders) {
  // 330 pixels over 33 modules make d 10, so cell edges fall on whole pixels.
  const double d = 330.0 / 33;
  const auto fluid = qr({.moduleShape = QrModuleShape::fluid, .moduleScale = 0.5});
  const QrMatrix m = *fluid->matrix();
  const CodeGeometry g = fluid->geometryFor({330, 330});
  // Cells outside the matrix or in a finder count as light, because finders are drawn as shapes of
  // their own and are no neighbours for joining modules.
  auto darkAt = [&](int r, int c) {
    return r >= 0 && c >= 0 && r < m.size && c < m.size && m.dark(r, c) && !m.isInFinder(r, c);
  };
  int lone = 0, pairs = 0;
  for (const CodeShape& shape : g.shapes) {
    const auto* rect = std::get_if<CodeRect>(&shape);
    if (!rect || rect->ink != CodeInk::module) continue;
    EXPECT_NEAR(rect->rect.width(), d, 1e-9);  // the scale plays no part
    // Works back from a rectangle to its matrix cell. This holds because fluid modules fill their
    // whole cell, and lround absorbs the floating-point error.
    const int c = static_cast<int>(std::lround((rect->rect.left - g.symbolRect.left) / d));
    const int r = static_cast<int>(std::lround((rect->rect.top - g.symbolRect.top) / d));
    ASSERT_TRUE(darkAt(r, c));
    const bool up = darkAt(r - 1, c), down = darkAt(r + 1, c), left = darkAt(r, c - 1), right = darkAt(r, c + 1);
    if (!up && !down && !left && !right) {
      ++lone;  // a circle
      for (const toolkit::Radius& radius : {rect->topLeft, rect->topRight, rect->bottomLeft, rect->bottomRight})
        EXPECT_DOUBLE_EQ(radius.x, d / 2);
    }
    if (right && !up && !down && !left) {
      ++pairs;  // the left half of a pill: round outside, square inside
      EXPECT_DOUBLE_EQ(rect->topLeft.x, d / 2);
      EXPECT_DOUBLE_EQ(rect->bottomLeft.x, d / 2);
      EXPECT_DOUBLE_EQ(rect->topRight.x, 0);
      EXPECT_DOUBLE_EQ(rect->bottomRight.x, 0);
    }
  }
  // Without these counts the corner checks could pass by never meeting a lone module or a pair's
  // left end.
  EXPECT_GT(lone, 0);
  EXPECT_GT(pairs, 0);

  // The number of dark modules outside the finders, which the bars' lengths must add up to.
  int darkCount = 0;
  for (int r = 0; r < m.size; ++r)
    for (int c = 0; c < m.size; ++c) darkCount += darkAt(r, c);
  for (QrModuleShape shape : {QrModuleShape::barVertical, QrModuleShape::barHorizontal}) {
    const auto bars = qr({.moduleShape = shape, .moduleScale = 0.5});
    const CodeGeometry b = bars->geometryFor({330, 330});
    double covered = 0;
    // Leaves out the six finder shapes at the end. Adding to i, not subtracting from the unsigned
    // size, avoids wrapping round on a short list.
    for (std::size_t i = 0; i + 6 < b.shapes.size(); ++i) {
      const auto& bar = std::get<CodeRect>(b.shapes[i]);
      const bool vertical = shape == QrModuleShape::barVertical;
      const double across = vertical ? bar.rect.width() : bar.rect.height();
      // The scale thins a bar across its run, here to 5 pixels, and the corner radius is half of
      // that, 2.5, for round ends.
      EXPECT_NEAR(across, 0.5 * d, 1e-9);
      EXPECT_DOUBLE_EQ(bar.topLeft.x, 0.25 * d);
      // Lengths are not scaled, so a run of three modules adds 3; a gap or an overlap would throw
      // off the total.
      covered += (vertical ? bar.rect.height() : bar.rect.width()) / d;
      // No run reaches into a finder pattern.
      for (const auto& [fr, fc] : m.finderOrigins()) {
        const toolkit::Rect finder =
            toolkit::Rect::fromLTWH(b.symbolRect.left + fc * d, b.symbolRect.top + fr * d, 7 * d, 7 * d);
        // The finder is shrunk by a hair so that a bar merely touching its edge does not count as
        // overlapping through rounding.
        EXPECT_FALSE(bar.rect.overlaps(finder.deflate(1e-6))) << nameOf(qrModuleShapeChoices(), shape);
      }
    }
    EXPECT_NEAR(covered, darkCount, 1e-6) << nameOf(qrModuleShapeChoices(), shape);
  }
}

TEST(QrCodeSymbol, TheClearanceIsCentredAndErasesDownToTheBackground) {
  // The size of 0.9 is beyond the limit, so the oval is expected at 0.6 of the symbol's side.
  const auto symbol = qr({.clearanceShape = QrClearance::circle, .clearanceSize = 0.9});
  const CodeGeometry g = symbol->geometryFor({330, 330});
  ASSERT_TRUE(g.clearance);
  const auto& oval = std::get<CodeOval>(*g.clearance);
  EXPECT_NEAR(oval.rect.width(), 0.6 * g.symbolRect.width(), 1e-9);
  EXPECT_NEAR(oval.rect.center().dx, g.symbolRect.center().dx, 1e-9);
  // With a symbol 250 wide the clearance is 0.3 * 250 = 75 wide, and its corner radius 0.22 * 75 =
  // 16.5.
  const auto rounded = qr({.clearanceShape = QrClearance::rounded, .clearanceSize = 0.3})->geometryFor({330, 330});
  EXPECT_NEAR(std::get<CodeRect>(*rounded.clearance).topLeft.x, 0.22 * 0.3 * rounded.symbolRect.width(), 1e-9);
  // Either a zero size or the shape none is enough to leave the clearance out.
  EXPECT_FALSE(qr({.clearanceShape = QrClearance::square, .clearanceSize = 0})->geometryFor({330, 330}).clearance);
  EXPECT_FALSE(qr({.clearanceSize = 0.4})->geometryFor({330, 330}).clearance);

  // A square clearance over the finders' reach: everything under it shows the background.
  const auto square = qr({.clearanceShape = QrClearance::square, .clearanceSize = 0.6});
  CodeStyleSpec spec;
  spec.bg = solidFill(0xFFFFF000);
  const toolkit::Image image = raster(square, 330, 330, spec.toCodeStyle());
  // The clearance is 0.6 * 250 = 150 wide around 165, so it spans 90 to 240. Taking one pixel off
  // each side keeps the samples clear of blended edge pixels.
  const toolkit::Rect clear = std::get<CodeRect>(*square->geometryFor({330, 330}).clearance).rect.deflate(1);
  for (double y = clear.top; y < clear.bottom; y += 3)
    for (double x = clear.left; x < clear.right; x += 3)
      ASSERT_EQ(pixelAt(image, x, y), (std::array<int, 4>{255, 240, 0, 255})) << x << "," << y;
  // ...and the modules outside it are still drawn.
  EXPECT_EQ(pixelAt(image, 45, 45), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(QrCodeSymbol, AGradientInkRunsOnceAcrossTheSymbol) {
  // The stops are ARGB integers: 4294901760 is 0xFFFF0000, opaque red, and 4278190335 is
  // 0xFF0000FF, opaque blue.
  CodeStyleSpec spec = CodeStyleSpec::fromJson(toolkit::parseJsonText<json>(
      R"({"fg":{"gradientType":"linear","angle":3.141592653589793,"stops":[{"color":4294901760,"position":0},
          {"color":4278190335,"position":1}]}})"));
  const auto symbol = qr();
  const toolkit::Image image = raster(symbol, 330, 330, spec.toCodeStyle());
  const double d = 10;
  // The outer left column of the top-left finder is red, the outer right column of the
  // top-right finder blue: one gradient over the whole symbol.
  const auto left = pixelAt(image, 40 + 0.5 * d, 40 + 3.5 * d);
  const auto right = pixelAt(image, 40 + 24.5 * d, 40 + 3.5 * d);
  // Bounds are used, not exact colours, because the samples lie half a module inside the symbol,
  // where the blend has already begun.
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 60);
  EXPECT_GT(right[2], 200);
  EXPECT_LT(right[0], 60);
}

TEST(CodeRasterizer, SizesAreRoundedAndClamped) {
  const auto symbol = qr();
  struct Case {
    double w, h;
    int width, height;
  };
  // Zero becomes one pixel, 20000 is cut to 16384, 99.5 rounds up to 100 and 40.4 down to 40, and
  // a width that is not a number becomes 1.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{20000, 10, 16384, 10}, Case{99.5, 40.4, 100, 40},
                        Case{std::nan(""), 50, 1, 50}}) {
    const toolkit::Image image = raster(symbol, c.w, c.h);
    EXPECT_EQ(image.width(), c.width) << c.w;
    EXPECT_EQ(image.height(), c.height) << c.h;
  }
  // Data that cannot be encoded draws nothing at all, not even the background.
  const toolkit::Image none = raster(qr({.data = ""}), 60, 60);
  // Starts at byte 3 and steps by four, so it visits just the alpha bytes.
  for (std::size_t i = 3; i < none.byteCount(); i += 4) ASSERT_EQ(none.premultipliedData()[i], 0);
}

// Renders the combinations and expects the exact text back. Six shapes at two scales and fluid at
// one make 13, times 16 finder pairings is 208, less the 6 hard pairings skipped at the smaller
// scale: 202 scans.
TEST(QrCodeSymbol, EveryShapeFrameAndBallScans) {
  for (const auto& shape : qrModuleShapeChoices()) {
    std::vector<double> scales{1.0};
    // Fluid modules ignore the scale.
    if (shape.value != QrModuleShape::fluid) scales.push_back(0.8);
    for (const auto& frame : qrFinderFrameChoices()) {
      for (const auto& ball : qrFinderBallChoices()) {
        // A round finder ring around a square ball is the hardest pairing for the readers: it
        // reads at full module scale (at 600 pixels when not at 400), not with shrunk modules.
        const bool hardPair = frame.value == QrFinderFrame::circle && ball.value == QrFinderBall::square;
        for (double scale : scales) {
          if (hardPair && scale < 1) continue;
          const auto symbol = qr({.data = "https://example.com/scan?id=42", .moduleShape = shape.value,
                                  .finderFrame = frame.value, .finderBall = ball.value, .moduleScale = scale});
          const toolkit::Image image = raster(symbol, 400, 400);
          // The in-process reader does not take finder rings and balls of different shapes; zbar
          // reads every combination.
          const auto read = readCode(image);
          // The zbar reader is asked only when the in-process one finds nothing.
          std::optional<std::string> text = read ? read->text : testing::readCodeWithZbarimg(image);
          // This text gives 29 modules, 37 with the quiet zone, so the larger raster raises a
          // module from about 11 to 16 pixels.
          if (!text && hardPair)
            text = testing::readCodeWithZbarimg(raster(symbol, 600, 600));
          EXPECT_EQ(text, symbol->data) << shape.name << " " << frame.name << " " << ball.name << " " << scale;
          // The format is known only when the in-process reader succeeded; the fallback yields
          // text alone.
          if (read) {
            EXPECT_EQ(read->format, ZXing::BarcodeFormat::QRCode);
          }
        }
      }
    }
  }
  // A clearance in the centre at level h, and a dark gradient ink.
  const auto cleared = qr({.data = "Vellicor icon 7", .ecc = QrEcc::h, .clearanceShape = QrClearance::circle,
                           .clearanceSize = 0.2});
  // A circle 0.2 of the side across hides about 3% of the symbol's area, which the error
  // correction of level h has to make good.
  const auto read = readCode(raster(cleared, 400, 400));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "Vellicor icon 7");
  // Both stops are near-black greys, 0xFF191919 and 0xFF333333, so the contrast with the white
  // background stays high along the gradient.
  const CodeStyleSpec dark = CodeStyleSpec::fromJson(toolkit::parseJsonText<json>(
      R"({"fg":{"gradientType":"linear","angle":0.7,"stops":[{"color":4279834905,"position":0},
          {"color":4281545523,"position":1}]}})"));
  const auto tinted = readCode(raster(qr(), 400, 400, dark.toCodeStyle()));
  ASSERT_TRUE(tinted);
  EXPECT_EQ(tinted->text, "https://example.com/");
}

}  // namespace
}  // namespace kestrune
