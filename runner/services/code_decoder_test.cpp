/*
 * Checks the code decoder through its channel, from the encoded call to the decoded answer.
 * Symbols are made on the spot by libqrencode or the ZXing writer, drawn as RGBA pictures and sent
 * through an in-process messenger pair. The answers are compared in family, symbology, payload,
 * corners and optional keys. Further tests separate pictures without a readable symbol, which give
 * an empty list, from arguments of the wrong kind, which give an error.
 */
#include "runner/services/code_decoder.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;
using Bytes = std::vector<std::uint8_t>;

// A picture of dark modules on white, `scale` pixels per module and a quiet zone of
// `margin` modules on every side; alpha fully opaque.
struct Picture {
  Bytes rgba;
  int width = 0;
  int height = 0;
};

// Calls isDark(column, row) for the modules alone; the margin stays white. A symbol of 21 modules
// at scale 6 with margin 4 gives (21 + 8) * 6 = 174 pixels a side.
template <typename IsDark>
Picture drawModules(int columns, int rows, int scale, int margin, IsDark isDark) {
  Picture picture;
  picture.width = (columns + 2 * margin) * scale;
  picture.height = (rows + 2 * margin) * scale;
  // Filling with 255 makes the picture white and opaque at once. Dark modules later change only
  // the three colour bytes, so alpha stays 255.
  picture.rgba.assign(static_cast<std::size_t>(picture.width) * picture.height * 4, 255);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (!isDark(column, row)) continue;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          const int x = (column + margin) * scale + dx;
          const int y = (row + margin) * scale + dy;
          std::uint8_t* p = picture.rgba.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
          p[0] = p[1] = p[2] = 0;
        }
      }
    }
  }
  return picture;
}

// The picture turned a quarter clockwise.
Picture rotated90(const Picture& in) {
  Picture out;
  out.width = in.height;
  out.height = in.width;
  out.rgba.resize(in.rgba.size());
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      // Pixel (x, y) moves to (height - 1 - y, x): the top-left pixel (0, 0) of a picture 174 high
      // lands at (173, 0), the top right.
      const int nx = in.height - 1 - y;
      const int ny = x;
      for (int c = 0; c < 4; ++c)
        out.rgba[(static_cast<std::size_t>(ny) * out.width + nx) * 4 + c] =
            in.rgba[(static_cast<std::size_t>(y) * in.width + x) * 4 + c];
    }
  }
  return out;
}

// Version 0 lets libqrencode pick the smallest size that fits, whereas the micro variant is asked
// for version 3. The unique_ptr releases the code through QRcode_free.
Picture qrPicture(const std::string& text, QRecLevel level, bool micro = false) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      micro ? QRcode_encodeStringMQR(text.c_str(), 3, level, QR_MODE_8, 1)
            : QRcode_encodeString(text.c_str(), 0, level, QR_MODE_8, 1),
      &QRcode_free);
  EXPECT_NE(code, nullptr);
  // EXPECT_NE does not end the function, so a failed encoding returns an empty picture here
  // instead of dereferencing null.
  if (!code) return {};
  const int size = code->width;
  const unsigned char* modules = code->data;
  // Only the lowest bit of a module byte tells dark from light; the other bits carry further
  // information and are masked off.
  return drawModules(size, size, 6, micro ? 2 : 4,
                     [&](int x, int y) { return (modules[y * size + x] & 1) != 0; });
}

// The white border is added twice, by the writer and by drawModules, and the drawing doubles the
// size. A matrix 200 wide becomes (200 + 20) * 2 = 440 pixels.
Picture writtenPicture(ZXing::BarcodeFormat format, const std::string& text, int width, int height) {
  const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, width, height);
  return drawModules(matrix.width(), matrix.height(), 2, 10, [&](int x, int y) { return matrix.get(x, y); });
}

class CodeDecoderChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
    // The handler is reached through a real NativeChannel, so the codec's treatment of kinds is
    // tested along with it.
    channel = std::make_unique<NativeChannel>(*platform, "kestrune/code_decoder", &handleCodeDecoderCall);
    caller = std::make_unique<toolkit::MethodChannel>(*app, "kestrune/code_decoder");
  }

  // An error answer surfaces as an exception from await, which the argument tests rely on.
  EncodableValue decode(const EncodableValue& arguments) { return await(caller->invokeMethod("decode", arguments)); }
  EncodableList decodePicture(const Picture& picture) {
    const EncodableValue answer =
        decode(EncodableMap{{"rgba", picture.rgba}, {"width", picture.width}, {"height", picture.height}});
    const auto* list = answer.getIf<EncodableList>();
    EXPECT_NE(list, nullptr);
    // The fallback to an empty list lets the caller's size assertion fail instead of a null
    // pointer being read.
    return list ? *list : EncodableList{};
  }

  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
  std::unique_ptr<NativeChannel> channel;
  std::unique_ptr<toolkit::MethodChannel> caller;
};

// Needs `code` to be a map that holds the key. The reference points into `code`, so the answer
// list has to outlive it.
const EncodableValue& field(const EncodableValue& code, const char* key) { return code.getIf<EncodableMap>()->at(key); }
bool has(const EncodableValue& code, const char* key) { return code.getIf<EncodableMap>()->contains(key); }

TEST_F(CodeDecoderChannel, QrCodesAnswerFamilySymbologyPayloadAndTheirEccLetter) {
  // The four error correction levels and the letter expected for each.
  const struct {
    QRecLevel level;
    const char* letter;
  } levels[] = {{QR_ECLEVEL_L, "L"}, {QR_ECLEVEL_M, "M"}, {QR_ECLEVEL_Q, "Q"}, {QR_ECLEVEL_H, "H"}};
  for (const auto& level : levels) {
    // The payload contains a character outside ASCII, so the comparison also covers the UTF-8 text
    // path.
    const EncodableList codes = decodePicture(qrPicture("https://vellicor.example/ü", level.level));
    ASSERT_EQ(codes.size(), 1u) << level.letter;
    EXPECT_EQ(field(codes[0], "family"), EncodableValue("qr"));
    EXPECT_EQ(field(codes[0], "symbology"), EncodableValue("QR Code"));
    EXPECT_EQ(field(codes[0], "payload"), EncodableValue("https://vellicor.example/ü"));
    EXPECT_EQ(field(codes[0], "qrEcc"), EncodableValue(level.letter));
    // The library of this platform reports no version: the key is left out, never 0.
    EXPECT_FALSE(has(codes[0], "qrVersion"));
  }
}

TEST_F(CodeDecoderChannel, CornersAreDoublesInTheLibrarysOrderAlsoWhenTurned) {
  const Picture upright = qrPicture("corner order", QR_ECLEVEL_M);
  const EncodableList codes = decodePicture(upright);
  ASSERT_EQ(codes.size(), 1u);
  const auto& corners = *field(codes[0], "corners").getIf<EncodableList>();
  // Four corners with two coordinates each; the assertion protects the fixed indexes below.
  ASSERT_EQ(corners.size(), 8u);
  std::vector<double> c;
  for (const EncodableValue& value : corners) {
    ASSERT_NE(value.getIf<double>(), nullptr);
    c.push_back(*value.getIf<double>());
  }
  // Upright: top-left, top-right, bottom-right, bottom-left around the symbol (quiet zone 24 px).
  EXPECT_NEAR(c[0], 24, 4);
  // The quiet zone is 4 modules of 6 pixels, hence 24; the tolerance of 4 is less than one module.
  EXPECT_NEAR(c[1], 24, 4);
  // Even indexes are x and odd ones y. The second corner lies well to the right of the first at
  // the same height, the third well below the second, and the fourth well to the left of the
  // third.
  EXPECT_GT(c[2], c[0] + 50);
  EXPECT_NEAR(c[3], c[1], 4);
  EXPECT_GT(c[5], c[3] + 50);
  EXPECT_LT(c[6], c[4] - 50);

  // A quarter turn clockwise is still read, and the symbol's own top-left now lies at the top right.
  const Picture turned = rotated90(upright);
  const EncodableList turnedCodes = decodePicture(turned);
  ASSERT_EQ(turnedCodes.size(), 1u);
  EXPECT_EQ(field(turnedCodes[0], "payload"), EncodableValue("corner order"));
  const auto& t = *field(turnedCodes[0], "corners").getIf<EncodableList>();
  // The first pair is now expected in the right half and the upper half of the turned picture.
  EXPECT_GT(*t[0].getIf<double>(), turned.width / 2.0);
  EXPECT_LT(*t[1].getIf<double>(), turned.height / 2.0);
}

TEST_F(CodeDecoderChannel, OtherFormatsAreBarcodesWithoutQrKeys) {
  // Linear and two-dimensional formats side by side: being two-dimensional does not make a symbol
  // "qr". The sizes are passed to the writer, before drawing doubles them.
  const struct {
    ZXing::BarcodeFormat format;
    const char* text;
    int width, height;
    const char* symbology;
  } cases[] = {
      {ZXing::BarcodeFormat::EAN13, "4006381333931", 200, 80, "EAN-13"},
      {ZXing::BarcodeFormat::Code128, "VELLICOR-128", 240, 80, "Code 128"},
      {ZXing::BarcodeFormat::DataMatrix, "data matrix text", 80, 80, "Data Matrix"},
      {ZXing::BarcodeFormat::PDF417, "pdf four one seven", 300, 120, "PDF417"},
      {ZXing::BarcodeFormat::Aztec, "aztec payload", 80, 80, "Aztec"},
  };
  for (const auto& row : cases) {
    const EncodableList codes = decodePicture(writtenPicture(row.format, row.text, row.width, row.height));
    ASSERT_EQ(codes.size(), 1u) << row.symbology;
    EXPECT_EQ(field(codes[0], "family"), EncodableValue("barcode")) << row.symbology;
    EXPECT_EQ(field(codes[0], "symbology"), EncodableValue(row.symbology));
    EXPECT_EQ(field(codes[0], "payload"), EncodableValue(row.text)) << row.symbology;
    // Linear codes give four corner points too, so the list has the same length for all formats.
    EXPECT_EQ(field(codes[0], "corners").getIf<EncodableList>()->size(), 8u);
    EXPECT_FALSE(has(codes[0], "qrEcc")) << row.symbology;
    EXPECT_FALSE(has(codes[0], "qrVersion")) << row.symbology;
  }
}

// Micro QR shares the name but not the family: only the full QR Code format is "qr", and the error
// correction key is missing although the symbol was made with level L.
TEST_F(CodeDecoderChannel, MicroQrIsABarcodeWithoutQrKeys) {
  const EncodableList codes = decodePicture(qrPicture("MICRO1", QR_ECLEVEL_L, true));
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(field(codes[0], "family"), EncodableValue("barcode"));
  EXPECT_EQ(field(codes[0], "symbology"), EncodableValue("Micro QR Code"));
  EXPECT_EQ(field(codes[0], "payload"), EncodableValue("MICRO1"));
  EXPECT_FALSE(has(codes[0], "qrEcc"));
}

TEST_F(CodeDecoderChannel, PicturesThatHoldNothingReadableAnswerAnEmptyList) {
  const Picture qr = qrPicture("x", QR_ECLEVEL_L);
  // A picture of 100 x 100 needs 40000 bytes, so this is one byte too few.
  Bytes shortBuffer(39'999, 255);
  // The 1x1 and blank pictures pass the size checks and reach the library; the others are turned
  // away before it. For 65536 x 65536 the byte count would be 0 in 32 bits, so that row depends on
  // the 64-bit product.
  const struct {
    const char* name;
    EncodableValue arguments;
  } cases[] = {
      {"1x1 pixel", EncodableMap{{"rgba", Bytes(4, 0)}, {"width", 1}, {"height", 1}}},
      {"buffer one byte short", EncodableMap{{"rgba", shortBuffer}, {"width", 100}, {"height", 100}}},
      {"empty buffer", EncodableMap{{"rgba", Bytes{}}, {"width", 10}, {"height", 10}}},
      {"zero width", EncodableMap{{"rgba", qr.rgba}, {"width", 0}, {"height", qr.height}}},
      {"negative height", EncodableMap{{"rgba", qr.rgba}, {"width", qr.width}, {"height", -qr.height}}},
      {"product past 32 bits", EncodableMap{{"rgba", qr.rgba}, {"width", 65536}, {"height", 65536}}},
      {"blank picture", EncodableMap{{"rgba", Bytes(64 * 64 * 4, 255)}, {"width", 64}, {"height", 64}}},
  };
  for (const auto& row : cases) {
    const EncodableValue answer = decode(row.arguments);
    // The answer must be a list, not null: an unusable picture is a successful call without
    // results.
    ASSERT_NE(answer.getIf<EncodableList>(), nullptr) << row.name;
    EXPECT_TRUE(answer.getIf<EncodableList>()->empty()) << row.name;
  }
}

TEST_F(CodeDecoderChannel, MissingOrMistypedArgumentsAreBadArgs) {
  const Bytes pixels(16, 255);
  // Null, a bare integer, a missing rgba, a double width, a 64-bit height and a string in place of
  // bytes. The values 2.0 and 64-bit 2 would convert exactly, yet they are refused because kinds
  // are not converted.
  const EncodableValue cases[] = {
      EncodableValue(),
      EncodableValue(3),
      EncodableMap{{"width", 2}, {"height", 2}},
      EncodableMap{{"rgba", pixels}, {"width", 2.0}, {"height", 2}},
      EncodableMap{{"rgba", pixels}, {"width", 2}, {"height", std::int64_t{2}}},
      EncodableMap{{"rgba", "pixels"}, {"width", 2}, {"height", 2}},
  };
  for (const EncodableValue& arguments : cases) {
    try {
      decode(arguments);
      // Reached only if the call was answered without an error.
      ADD_FAILURE() << "no error";
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, "bad_args");
      EXPECT_EQ(e.message, "decode needs rgba, width, height");
    }
  }
  // The null arguments would be bad_args for "decode"; here the unknown name decides first. The
  // capital letter shows that case matters.
  EXPECT_THROW(await(caller->invokeMethod("Decode", EncodableValue())), toolkit::MissingPluginException);
  EXPECT_THROW(await(caller->invokeMethod("scan", EncodableValue())), toolkit::MissingPluginException);
}

}  // namespace
}  // namespace vellicor
