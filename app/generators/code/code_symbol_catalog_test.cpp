/*
 * Tests code recipes from the catalog's defaults through stored JSON to a baked picture. Most
 * recipes are read with GeneratorRecipe::fromJson and compared by written form, signature, size
 * rule and cache key. The last test bakes a styled QR code and decodes the picture twice, once in
 * the process and once with the external zbarimg program. The fixture installs the generator
 * families first.
 */
#include "app/generators/code/code_symbol_catalog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/generators/code/barcode_symbol.h"
#include "app/generators/code/code_reader_test.h"
#include "app/generators/code/qr_code_symbol.h"
#include "app/generators/generator_families.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

class CodeRecipeTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before each test of the fixture, so the installation is repeated when
  // several tests run in one process.
  void SetUp() override { installGeneratorFamilies(); }
};

TEST_F(CodeRecipeTest, TheCatalogHoldsOneDefaultPerToken) {
  const CodeSymbolPtr qr = CodeSymbolCatalog::defaultsFor("qr");
  const CodeSymbolPtr bars = CodeSymbolCatalog::defaultsFor("barcode");
  // The pointers are dereferenced below, so a missing default has to end the test here.
  ASSERT_TRUE(qr && bars);
  // A cast to a reference throws on the wrong type, so this line checks the kind of symbol as well
  // as its values.
  EXPECT_EQ(dynamic_cast<const QrCodeSymbol&>(*qr), QrCodeSymbol{});
  EXPECT_EQ(dynamic_cast<const BarcodeSymbol&>(*bars), BarcodeSymbol{});
  // Comparing shared pointers compares addresses, so equality means the very same object and not
  // just an equal one.
  EXPECT_EQ(CodeSymbolCatalog::defaultsFor("qr"), qr);  // built once
  EXPECT_FALSE(CodeSymbolCatalog::defaultsFor("aztec"));
  EXPECT_FALSE(CodeSymbolCatalog::defaultsFor("QR"));
}

TEST_F(CodeRecipeTest, DefaultsAreStoredBareAndReadBackWithTheirSignatures) {
  const std::string style = CodeStyleSpec{}.signature();
  EXPECT_EQ(style, R"(codeStyle|fg={"type":"solid","color":4278190080}|bg={"type":"solid","color":4294967295})"
                   R"(|finder=null|followTheme=false)");
  for (const char* token : {"qr", "barcode"}) {
    const CodeRecipe recipe(CodeSymbolCatalog::defaultsFor(token), CodeStyleSpec{});
    EXPECT_EQ(recipe.toJson().dump(), std::string(R"({"family":"code","token":")") + token + R"("})");
    const GeneratorRecipePtr read = GeneratorRecipe::fromJson(recipe.toJson());
    ASSERT_TRUE(read) << token;
    EXPECT_EQ(read->family(), "code");
    EXPECT_EQ(read->toJson(), recipe.toJson());
    EXPECT_EQ(read->signature(), recipe.signature());
  }
  const CodeRecipe bars(CodeSymbolCatalog::defaultsFor("barcode"), CodeStyleSpec{});
  // The literal fixes the field order and the number format, such as 1.0 for a real and 10 for an
  // integer. The signature is part of the raster cache key, so a change to this text also changes
  // the keys.
  EXPECT_EQ(bars.signature(),
            "code|barcode|data=5901234123457|symbology=ean13|showText=true|textHeight=0.18|barWidthScale=1.0"
            "|quietZone=10|" + style);
}

TEST_F(CodeRecipeTest, ReadingTakesDefaultsForBadPartsAndRefusesUnknownTokens) {
  struct Case {
    const char* stored;
    const char* written;  // null: no recipe
  };
  // Bad parts are dropped one by one: the quiet zone "wide" falls back to its default while the
  // valid "ecc" beside it survives. Unknown keys and the seed are not written back, 55.9 is cut to
  // 55, and the output follows the schema's order, with data before symbology whatever the stored
  // order was.
  for (const Case& c : {
           Case{R"({"family":"code","token":"qr","style":5})", R"({"family":"code","token":"qr"})"},
           Case{R"({"family":"code","token":"barcode","symbol":[]})", R"({"family":"code","token":"barcode"})"},
           Case{R"({"family":"code","token":"aztec"})", nullptr},
           Case{R"({"family":"code","token":"qr","seed":9,"symbol":{"ecc":"h","quietZone":"wide","extra":1},
                "style":{"followTheme":true}})",
                R"({"family":"code","token":"qr","symbol":{"ecc":"h"},"style":{"followTheme":true}})"},
           Case{R"({"family":"code","token":"barcode","symbol":{"symbology":"isbn","data":"978030640615",
                "quietZone":55.9}})",
                R"({"family":"code","token":"barcode","symbol":{"data":"978030640615","symbology":"isbn","quietZone":55}})"},
       }) {
    const GeneratorRecipePtr recipe = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(c.stored));
    // These rows have to leave the loop here, since there is neither a recipe nor an expected text
    // to compare.
    if (!c.written) {
      EXPECT_FALSE(recipe) << c.stored;
      continue;
    }
    ASSERT_TRUE(recipe) << c.stored;
    EXPECT_EQ(recipe->toJson().dump(), c.written);
  }
  // Reordered keys keep the signature; one changed gradient stop does not.
  const auto a = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(
      R"({"family":"code","token":"qr","symbol":{"ecc":"q","data":"x"},"style":{"fg":{"gradientType":"linear",
          "stops":[{"color":4278190080,"position":0},{"color":4278190335,"position":1}]}}})"));
  // The same values as the first recipe, with the keys reordered at the outer level, in the
  // symbol, in the fill and in one stop.
  const auto b = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(
      R"({"style":{"fg":{"stops":[{"position":0,"color":4278190080},{"color":4278190335,"position":1}],
          "gradientType":"linear"}},"symbol":{"data":"x","ecc":"q"},"token":"qr","family":"code"})"));
  // Differs from the first recipe in the last stop alone, 4278190336 in place of 4278190335, or
  // 0xFF000100 in place of 0xFF0000FF.
  const auto c = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(
      R"({"family":"code","token":"qr","symbol":{"ecc":"q","data":"x"},"style":{"fg":{"gradientType":"linear",
          "stops":[{"color":4278190080,"position":0},{"color":4278190336,"position":1}]}}})"));
  EXPECT_EQ(a->signature(), b->signature());
  EXPECT_NE(a->signature(), c->signature());
}

TEST_F(CodeRecipeTest, RasterSizeInputsAndTheCacheKey) {
  struct Case {
    const char* stored;
    std::optional<long long> modules;
    CodeSpanAxis axis;
  };
  // The default QR code is 25 modules wide plus a quiet zone of 4 on each side, 33 in all. A quiet
  // zone of 40 is held to 16 when used, giving 25 + 32 = 57. The default barcode has the 95
  // modules of EAN-13 plus 2 x 10, which is 115. Empty data, or "12" for an EAN-13, cannot be
  // encoded and gives no count, yet the axis is still reported.
  for (const Case& c : {Case{R"({"family":"code","token":"qr"})", 33, CodeSpanAxis::square},
                        Case{R"({"family":"code","token":"qr","symbol":{"quietZone":40}})", 57, CodeSpanAxis::square},
                        Case{R"({"family":"code","token":"qr","symbol":{"data":""}})", std::nullopt, CodeSpanAxis::square},
                        Case{R"({"family":"code","token":"barcode"})", 115, CodeSpanAxis::horizontal},
                        Case{R"({"family":"code","token":"barcode","symbol":{"data":"12"}})", std::nullopt,
                             CodeSpanAxis::horizontal}}) {
    const GeneratorRecipePtr recipe = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(c.stored));
    ASSERT_TRUE(recipe);
    const GeneratorSizeRule rule = recipe->sizeRule();
    EXPECT_EQ(rule.kind, GeneratorSizeRule::Kind::code);
    EXPECT_EQ(rule.moduleCount, c.modules) << c.stored;
    EXPECT_EQ(rule.axis, c.axis) << c.stored;
    EXPECT_FALSE(recipe->labelFontFamily());
    // The key keeps both requested sides as given, even for a square QR code.
    EXPECT_EQ(GeneratorRasterCache::keyFor(*recipe, 640, 320), recipe->signature() + "|640x320");
  }
}

TEST_F(CodeRecipeTest, ABakedRecipeScansAndItsPngReadsWithZbarimg) {
  // The styling departs from plain squares on purpose: dots, rounded frames and round balls in the
  // dark grey 0xFF202020 must still decode.
  const GeneratorRecipePtr qr = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(
      R"({"family":"code","token":"qr","symbol":{"data":"https://example.com/app?icon=1","moduleShape":"dot",
          "finderFrame":"rounded","finderBall":"circle"},"style":{"fg":{"type":"solid","color":4280295456}}})"));
  ASSERT_TRUE(qr);
  const std::optional<toolkit::Image> image = toolkit::testing::await(bakeGeneratorRecipe(qr, 1024, 1024));
  ASSERT_TRUE(image);
  const auto read = testing::readCode(*image);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "https://example.com/app?icon=1");

  // findExecutable returns an empty string when the program is not on the search path, and the
  // test then fails instead of being skipped.
  const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
  ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg (zbar-tools) is not installed";
  QTemporaryDir dir;
  const QString png = dir.filePath("qr.png");
  const std::vector<std::uint8_t> rgba = image->straightBytes();
  // QImage uses this buffer without copying it, so rgba has to outlive picture. The format is the
  // one with unpremultiplied alpha, matching the straight bytes.
  QImage picture(rgba.data(), image->width(), image->height(), QImage::Format_RGBA8888);
  ASSERT_TRUE(picture.save(png));
  QProcess process;
  // With --raw the program prints the decoded text without the symbology name in front; the line
  // break after it is trimmed below.
  process.start(zbarimg, {"--quiet", "--raw", png});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.readAllStandardOutput().trimmed().toStdString(), "https://example.com/app?icon=1");
}

}  // namespace
}  // namespace kestrune
