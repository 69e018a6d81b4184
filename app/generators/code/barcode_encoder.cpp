/*
 * Turns a barcode payload into one row of modules with ZXing and then into bars that fill a box.
 * Verifying and drawing share moduleRow, which applies the stricter local rules before calling the
 * writer, so a payload that passes one passes the other. Failures of the writer are rethrown as
 * BarcodeEncoderError, the type callers catch. Working out a check digit is a separate step that
 * needs no drawing.
 */
#include "app/generators/code/barcode_encoder.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/GTIN.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <string_view>

namespace kestrune {

namespace {

constexpr std::string_view kCode39Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// An ISBN is drawn as an EAN-13; its extra demands are made in checkOwnRules and
// normaliseBarcodePayload.
ZXing::BarcodeFormat formatOf(BarcodeSymbology symbology) {
  switch (symbology) {
    case BarcodeSymbology::ean13:
    case BarcodeSymbology::isbn: return ZXing::BarcodeFormat::EAN13;
    case BarcodeSymbology::ean8: return ZXing::BarcodeFormat::EAN8;
    case BarcodeSymbology::upcA: return ZXing::BarcodeFormat::UPCA;
    case BarcodeSymbology::code128: return ZXing::BarcodeFormat::Code128;
    case BarcodeSymbology::code39: return ZXing::BarcodeFormat::Code39;
    case BarcodeSymbology::itf14: return ZXing::BarcodeFormat::ITF;
  }
  return ZXing::BarcodeFormat::EAN13;
}

// Compares with '0' to '9' directly, so the locale plays no part; an empty text is not all digits.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// rfind from position 0 can match only at the start, which makes it a prefix test.
bool isbnPrefix(const std::string& s) { return s.rfind("978", 0) == 0 || s.rfind("979", 0) == 0; }

// Our own rules before the writer sees the payload.
void checkOwnRules(BarcodeSymbology symbology, const std::string& payload) {
  switch (symbology) {
    case BarcodeSymbology::code39:
      // The writer would quietly switch to its extended mode for other characters.
      if (payload.empty() || payload.find_first_not_of(kCode39Characters) != std::string::npos)
        throw BarcodeEncoderError("Code 39 takes only capitals, digits, space and - . $ / + %");
      break;
    case BarcodeSymbology::itf14:
      if (payload.size() != 14 || !allDigits(payload)) throw BarcodeEncoderError("ITF-14 takes 14 digits");
      break;
    case BarcodeSymbology::isbn:
      if (payload.size() != 13 || !allDigits(payload) || !isbnPrefix(payload))
        throw BarcodeEncoderError("an ISBN takes 13 digits starting 978 or 979");
      break;
    // The other symbologies have no extra rule here and leave the decision to the writer.
    default:
      break;
  }
}

// The writer's one module row, margin 0: true where a module is black.
std::vector<bool> moduleRow(BarcodeSymbology symbology, const std::string& payload) {
  checkOwnRules(symbology, payload);
  ZXing::BitMatrix matrix;
  try {
    matrix = ZXing::MultiFormatWriter(formatOf(symbology)).setMargin(0).encode(payload, 0, 1);
  } catch (const std::exception& e) {
    throw BarcodeEncoderError(e.what());
  } catch (...) {
    throw BarcodeEncoderError("the barcode writer refused the payload");
  }
  // Guarantees a row with at least one module, which barcodeBars relies on when it divides by the
  // row size and reads the first element.
  if (matrix.width() <= 0 || matrix.height() <= 0) throw BarcodeEncoderError("the barcode writer drew nothing");
  std::vector<bool> row(static_cast<std::size_t>(matrix.width()));
  for (int x = 0; x < matrix.width(); ++x) row[static_cast<std::size_t>(x)] = matrix.get(x, 0);
  return row;
}

}  // namespace

// Encodes the payload for real and drops the row; only the exception matters.
void verifyBarcodePayload(BarcodeSymbology symbology, const std::string& payload) { moduleRow(symbology, payload); }

std::string normaliseBarcodePayload(BarcodeSymbology symbology, const std::string& payload) {
  // Lengths hold the digit counts without and with the check digit; a symbology without them has
  // no check digit to add.
  const auto& lengths = barcodeSymbologyInfo(symbology).lengths;
  if (!lengths) throw BarcodeEncoderError(barcodeSymbologyInfo(symbology).label + " has no check digit");
  if (payload.size() != lengths->first || !allDigits(payload))
    throw BarcodeEncoderError("the payload is not " + std::to_string(lengths->first) + " digits");
  // Tested again here because the payload is still one digit short and does not go through
  // checkOwnRules, which wants 13 digits.
  if (symbology == BarcodeSymbology::isbn && !isbnPrefix(payload))
    throw BarcodeEncoderError("an ISBN starts 978 or 979");
  // For EAN-13, 123456789012 has a weighted sum of 26 + 3 * 22 = 92, so 8 is appended to reach
  // 100.
  return payload + ZXing::GTIN::ComputeCheckDigit(payload);
}

std::vector<BarcodeBar> barcodeBars(BarcodeSymbology symbology, const std::string& payload, double width,
                                    double height) {
  const std::vector<bool> row = moduleRow(symbology, payload);
  const double module = width / static_cast<double>(row.size());
  std::vector<BarcodeBar> bars;
  std::size_t start = 0;
  // Joins equal neighbours into runs. The index goes one past the end so that the last run is
  // closed too. Modules 1 1 0 1 over a width of 8 are 2 wide each and give black 0..4, white 4..6
  // and black 6..8.
  for (std::size_t i = 1; i <= row.size(); ++i) {
    if (i < row.size() && row[i] == row[start]) continue;
    bars.push_back(BarcodeBar{static_cast<double>(start) * module, 0, static_cast<double>(i - start) * module, height,
                              row[start]});
    start = i;
  }
  return bars;
}

}  // namespace kestrune
