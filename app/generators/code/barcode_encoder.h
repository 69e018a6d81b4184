#pragma once
// What the barcode symbol asks of the barcode encoder: verifying a payload, the check digit of
// the digit symbologies, and the bars of a payload laid out in a box.
#include <stdexcept>
#include <string>
#include <vector>

#include "app/generators/code/barcode_symbology.h"

namespace kestrune {

// The encoder refused a payload.
class BarcodeEncoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One element of a laid-out barcode: a black bar or the white space between bars.
struct BarcodeBar {
  double left = 0, top = 0, width = 0, height = 0;
  bool black = false;
  bool operator==(const BarcodeBar&) const = default;
};

// Throws BarcodeEncoderError unless the payload (UTF-8) can be drawn in the symbology: Code 39
// takes only its 43 characters, ITF-14 exactly 14 digits, ISBN 13 digits starting 978 or 979.
void verifyBarcodePayload(BarcodeSymbology symbology, const std::string& payload);

// The payload of the minimum length with its check digit appended; throws BarcodeEncoderError
// for a payload that is not all digits, a symbology without a check digit, or an ISBN not
// starting 978 or 979.
std::string normaliseBarcodePayload(BarcodeSymbology symbology, const std::string& payload);

// The symbol's elements, black and white, from left to right, over a box of the width and
// height; throws BarcodeEncoderError when the payload cannot be drawn.
std::vector<BarcodeBar> barcodeBars(BarcodeSymbology symbology, const std::string& payload, double width,
                                    double height);

}  // namespace kestrune
