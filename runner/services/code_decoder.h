#pragma once
// "kestrune/code_decoder": finds QR codes and barcodes in an RGBA picture and answers what
// each symbol says and where it lies. Reading is done by zxing-cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/native_channel.h"

namespace vellicor {

struct DecodedCode {
  std::string family;     // "qr" for the QR Code format itself, "barcode" for every other
  std::string symbology;  // display name of the format, e.g. "QR Code", "EAN-13"
  std::string payload;    // the content as text
  std::vector<double> corners;  // top-left, top-right, bottom-right, bottom-left as x, y pairs
  std::string qrEcc;      // "L", "M", "Q" or "H"; empty when unknown or not a QR code
  std::int32_t qrVersion = 0;  // 1-40; 0 when unknown (zxing-cpp 1.4 does not report it)
};

// Every valid symbol in the picture, in the library's order. A buffer that does not hold
// width x height RGBA pixels, a picture without symbols and a failure inside the library
// all give an empty list.
std::vector<DecodedCode> decodeCodes(const std::uint8_t* rgba, std::size_t length, std::int32_t width,
                                     std::int32_t height);

// The display name for a zxing-cpp format value (a single BarcodeFormat bit).
std::string codeSymbologyName(std::uint32_t format);

void handleCodeDecoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

}  // namespace vellicor
