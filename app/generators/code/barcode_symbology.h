#pragma once
// The seven barcode symbologies with their labels, hints, what they accept and, for those with
// a check digit, the payload lengths without and with it.
#include <optional>
#include <string>
#include <vector>

#include "app/generators/params_schema.h"

namespace kestrune {

enum class BarcodeSymbology { ean13, ean8, upcA, code128, code39, itf14, isbn };

struct BarcodeSymbologyInfo {
  std::string label;  // "EAN-13"
  std::string hint;   // one line for the user
  bool acceptsText = false;  // otherwise digits only
  // The payload length without and with the check digit; none for the text symbologies.
  std::optional<std::pair<std::size_t, std::size_t>> lengths;
};

const BarcodeSymbologyInfo& barcodeSymbologyInfo(BarcodeSymbology symbology);
// The values with their names ("ean13", "upcA", "itf14" ...), in declaration order.
const std::vector<EnumChoice<BarcodeSymbology>>& barcodeSymbologyChoices();

}  // namespace kestrune
