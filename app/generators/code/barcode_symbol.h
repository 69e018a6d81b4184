#pragma once
// The one-dimensional barcode: a payload checked and normalised for its symbology, the bars of
// the barcode encoder, and an optional human-readable line under them.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/generators/code/barcode_symbology.h"
#include "app/generators/code/code_symbol.h"

namespace kestrune {

struct BarcodeEncodeOk {
  std::string payload;  // what is drawn and printed under the bars
};
struct BarcodeEncodeError {
  std::string message;  // a sentence for the user naming the symbology and what it accepts
};
using BarcodeEncodeResult = std::variant<BarcodeEncodeOk, BarcodeEncodeError>;

// The trimmed data checked for the symbology: a digit payload without its check digit gets it
// appended, one with a wrong check digit is refused with the digit it expects. Never throws.
BarcodeEncodeResult encodeBarcode(const std::string& data, BarcodeSymbology symbology);

class BarcodeSymbol final : public CodeSymbol {
 public:
  std::string data = "5901234123457";  // trimmed before use
  BarcodeSymbology symbology = BarcodeSymbology::ean13;
  bool showText = true;
  double textHeight = 0.18;     // of the canvas height; laid out clamped to 0..0.5
  double barWidthScale = 1.0;   // laid out clamped to 0.2..1
  std::int64_t quietZone = 10;  // modules each side; laid out clamped to 0..40

  struct Changes {
    std::optional<std::string> data{};
    std::optional<BarcodeSymbology> symbology{};
    std::optional<bool> showText{};
    std::optional<double> textHeight{};
    std::optional<double> barWidthScale{};
    std::optional<std::int64_t> quietZone{};
  };
  BarcodeSymbol copyWith(const Changes& changes) const;

  // The schema "barcode" with its six fields; no ranges (values are stored as given).
  static const BoundParamsSchema<BarcodeSymbol, CodeSymbol>& barcodeSchema();
  const RecordSchema<CodeSymbol>& schema() const override { return barcodeSchema(); }

  // The payload of a successful encoding; none otherwise.
  std::optional<std::string> encodedData() const;
  std::int64_t effectiveQuietZone() const;
  // 0 when the text is off.
  double effectiveTextHeight() const;
  double effectiveBarWidthScale() const;
  // The symbol's width in modules without quiet zones; none when it cannot be encoded.
  std::optional<long long> moduleCount() const;

  CodeGeometry geometryFor(toolkit::Size size) const override;
  // The module count plus twice the effective quiet zone.
  std::optional<long long> modulesAcross() const override;
  CodeSpanAxis spanAxis() const override { return CodeSpanAxis::horizontal; }

  bool operator==(const BarcodeSymbol& other) const;
};

}  // namespace kestrune
