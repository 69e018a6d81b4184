/*
 * Reads the codes in an RGBA buffer with zxing-cpp and turns them into channel answers. The call
 * handler checks the argument kinds, decodeCodes checks the sizes and runs the library, and the
 * handler then packs the results into a list of maps. Arguments of the wrong kind give an error,
 * while an unusable size or a library failure gives an empty list. No state is kept between calls.
 */
#include "runner/services/code_decoder.h"

// Has to precede the ZXing header: it makes text() return a UTF-8 std::string, the type of the
// payload.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <exception>

namespace vellicor {

namespace {

struct FormatName {
  ZXing::BarcodeFormat format;
  const char* name;
};

// Our own display names: the library's ToString gives identifiers ("QRCode"), not the names
// people read.
constexpr FormatName kFormatNames[] = {
    {ZXing::BarcodeFormat::Aztec, "Aztec"},
    {ZXing::BarcodeFormat::Codabar, "Codabar"},
    {ZXing::BarcodeFormat::Code39, "Code 39"},
    {ZXing::BarcodeFormat::Code93, "Code 93"},
    {ZXing::BarcodeFormat::Code128, "Code 128"},
    {ZXing::BarcodeFormat::DataBar, "DataBar"},
    {ZXing::BarcodeFormat::DataBarExpanded, "DataBar Expanded"},
    {ZXing::BarcodeFormat::DataMatrix, "Data Matrix"},
    {ZXing::BarcodeFormat::EAN8, "EAN-8"},
    {ZXing::BarcodeFormat::EAN13, "EAN-13"},
    {ZXing::BarcodeFormat::ITF, "ITF"},
    {ZXing::BarcodeFormat::MaxiCode, "MaxiCode"},
    {ZXing::BarcodeFormat::PDF417, "PDF417"},
    {ZXing::BarcodeFormat::QRCode, "QR Code"},
    {ZXing::BarcodeFormat::UPCA, "UPC-A"},
    {ZXing::BarcodeFormat::UPCE, "UPC-E"},
    {ZXing::BarcodeFormat::MicroQRCode, "Micro QR Code"},
};

// Accepts exactly one of the four letters; for other text the caller leaves qrEcc empty.
bool isEccLetter(const std::string& level) {
  return level.size() == 1 && (level[0] == 'L' || level[0] == 'M' || level[0] == 'Q' || level[0] == 'H');
}

}  // namespace

// Compares the whole value, so 0, several format bits combined or a format outside the table all
// give "None".
std::string codeSymbologyName(std::uint32_t format) {
  for (const FormatName& entry : kFormatNames) {
    if (static_cast<std::uint32_t>(entry.format) == format) return entry.name;
  }
  return "None";
}

std::vector<DecodedCode> decodeCodes(const std::uint8_t* rgba, std::size_t length, std::int32_t width,
                                     std::int32_t height) {
  if (!rgba || length == 0 || width <= 0 || height <= 0) return {};
  // The product is taken in 64 bits, where even the largest int32 sizes times 4 fit. In 32 bits,
  // 65536 * 65536 * 4 would wrap to 0 and a buffer of any length would pass. A longer buffer than
  // needed is accepted.
  if (static_cast<std::uint64_t>(length) <
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u)
    return {};
  // The row stride width * 4 fits an int: width * height * 4 bytes are in memory.
  if (static_cast<std::uint64_t>(width) * 4u > static_cast<std::uint64_t>(INT32_MAX)) return {};
  try {
    // RGBX reads red, green and blue at offsets 0, 1, 2 of each 4-byte pixel: the alpha byte
    // is stepped over, the pixels are not copied.
    const ZXing::ImageView view(rgba, width, height, ZXing::ImageFormat::RGBX, width * 4, 4);
    ZXing::DecodeHints hints;
    // Both hints trade time for finding more; the second lets symbols turned by a quarter be read.
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
    std::vector<DecodedCode> codes;
    for (const ZXing::Result& found : results) {
      if (!found.isValid()) continue;
      DecodedCode code;
      // Micro QR has a format value of its own, so it counts as a barcode and gets no qrEcc.
      const bool qr = found.format() == ZXing::BarcodeFormat::QRCode;
      code.family = qr ? "qr" : "barcode";
      code.symbology = codeSymbologyName(static_cast<std::uint32_t>(found.format()));
      code.payload = found.text();
      const ZXing::Position& position = found.position();
      // Adds eight numbers per symbol, x before y. The order follows the symbol's own orientation:
      // in a picture turned a quarter clockwise, the first pair lies at the top right.
      for (const auto& point : {position.topLeft(), position.topRight(), position.bottomRight(),
                                position.bottomLeft()}) {
        code.corners.push_back(static_cast<double>(point.x));
        code.corners.push_back(static_cast<double>(point.y));
      }
      if (qr) {
        const std::string level = found.ecLevel();
        if (isEccLetter(level)) code.qrEcc = level;
      }
      codes.push_back(std::move(code));
    }
    return codes;
  } catch (const std::exception&) {
    // Codes collected before the exception are dropped too; the answer is never partial.
    return {};
  }
}

// The method name is checked before the arguments, so an unknown method is not-implemented
// whatever it carries.
void handleCodeDecoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method != "decode") {
    result.notImplemented();
    return;
  }
  // These pointers lead into the call's arguments, so the pixels are read in place while the call
  // is alive.
  const auto* rgba = argumentOf<std::vector<std::uint8_t>>(call.arguments, "rgba");
  const auto* width = argumentOf<std::int32_t>(call.arguments, "width");
  const auto* height = argumentOf<std::int32_t>(call.arguments, "height");
  if (!rgba || !width || !height) {
    result.error("bad_args", std::string("decode needs rgba, width, height"));
    return;
  }
  toolkit::EncodableList answer;
  for (DecodedCode& code : decodeCodes(rgba->data(), rgba->size(), *width, *height)) {
    toolkit::EncodableList corners;
    for (double value : code.corners) corners.emplace_back(value);
    toolkit::EncodableMap map{{"family", code.family},
                              {"symbology", code.symbology},
                              {"payload", code.payload},
                              {"corners", toolkit::EncodableValue(std::move(corners))}};
    // Optional keys are left out instead of being sent empty or as 0. As decodeCodes does not set
    // qrVersion, its results come without that key.
    if (!code.qrEcc.empty()) map.emplace(toolkit::EncodableValue("qrEcc"), toolkit::EncodableValue(code.qrEcc));
    if (code.qrVersion > 0) map.emplace(toolkit::EncodableValue("qrVersion"), toolkit::EncodableValue(code.qrVersion));
    answer.emplace_back(std::move(map));
  }
  result.success(toolkit::EncodableValue(std::move(answer)));
}

}  // namespace vellicor
