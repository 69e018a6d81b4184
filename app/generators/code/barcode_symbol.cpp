/*
 * Checks what a user typed as a barcode and lays the symbol out as rectangles with an optional
 * text band. encodeBarcode gives either the final payload, check digit included, or a message to
 * show. The counting and geometry methods start from that payload through encodedData, which
 * encodes afresh on each call, so they follow the current fields. Out-of-range settings stay as
 * stored and are limited by the effective... methods at the time of use.
 */
#include "app/generators/code/barcode_symbol.h"

#include <algorithm>
#include <cmath>

#include "app/core/ascii_scan.h"
#include "app/generators/code/barcode_encoder.h"

namespace kestrune {

namespace {

std::string trimmed(const std::string& s) {
  constexpr const char* kSpace = " \t\n\r\f\v";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Lays the payload out in a box of width 1, where a bar's width is its share of the modules. The
// narrowest one is taken as a single module, so its inverse is the total: 1/95 gives 95 for an
// EAN-13.
std::optional<long long> moduleCountOf(const std::string& payload, BarcodeSymbology symbology) {
  std::vector<BarcodeBar> bars;
  try {
    bars = barcodeBars(symbology, payload, 1, 1);
  } catch (const BarcodeEncoderError&) {
    return std::nullopt;
  }
  double narrowest = 1.0;
  bool any = false;
  for (const BarcodeBar& bar : bars) {
    if (bar.width > 0) {
      narrowest = std::min(narrowest, bar.width);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  // Rounded because the division leaves small floating-point errors that truncation could turn
  // into one module too few.
  return std::llround(1 / narrowest);
}

}  // namespace

// Trims first, so spaces around the payload do not count towards its length. Digit-only
// symbologies are checked before the length, which gives the more exact message.
BarcodeEncodeResult encodeBarcode(const std::string& data, BarcodeSymbology symbology) {
  const BarcodeSymbologyInfo& info = barcodeSymbologyInfo(symbology);
  const std::string payload = trimmed(data);
  if (payload.empty()) return BarcodeEncodeError{info.label + " needs a payload. " + info.hint};
  if (!info.acceptsText && !isAsciiDigits(payload))
    return BarcodeEncodeError{info.label + " takes digits only. " + info.hint};
  const BarcodeEncodeError cannot{info.label + " cannot encode that. " + info.hint};
  try {
    if (info.lengths) {
      const auto [shortest, longest] = *info.lengths;
      // The shorter length means the check digit was left out, so it is worked out and added.
      if (payload.size() == shortest) return BarcodeEncodeOk{normaliseBarcodePayload(symbology, payload)};
      if (payload.size() == longest) {
        // At the full length the digit is worked out again from the others and compared. For
        // EAN-13, 1234567890125 is refused with 8 named as the expected last digit.
        const std::string normalised = normaliseBarcodePayload(symbology, payload.substr(0, shortest));
        if (normalised != payload) {
          return BarcodeEncodeError{"That check digit is wrong - " + info.label + " expects " +
                                    normalised.substr(normalised.size() - 1) +
                                    " as the last digit. Delete it and it will be worked out for you."};
        }
      }
    }
    // Reached by symbologies without fixed lengths, by full payloads whose check digit agrees and
    // by other lengths, which are left to the encoder's rules.
    verifyBarcodePayload(symbology, payload);
  } catch (const std::exception&) {
    return cannot;
  }
  return BarcodeEncodeOk{payload};
}

// Changes left unset keep the current value, so a field can be set to false, 0 or an empty text.
BarcodeSymbol BarcodeSymbol::copyWith(const Changes& c) const {
  BarcodeSymbol s = *this;
  if (c.data) s.data = *c.data;
  if (c.symbology) s.symbology = *c.symbology;
  if (c.showText) s.showText = *c.showText;
  if (c.textHeight) s.textHeight = *c.textHeight;
  if (c.barWidthScale) s.barWidthScale = *c.barWidthScale;
  if (c.quietZone) s.quietZone = *c.quietZone;
  return s;
}

bool BarcodeSymbol::operator==(const BarcodeSymbol& o) const {
  return data == o.data && symbology == o.symbology && showText == o.showText && textHeight == o.textHeight &&
         barWidthScale == o.barWidthScale && quietZone == o.quietZone;
}

// Built on first use and shared afterwards; a default-built symbol supplies the default values.
const BoundParamsSchema<BarcodeSymbol, CodeSymbol>& BarcodeSymbol::barcodeSchema() {
  using S = BarcodeSymbol;
  static const BoundParamsSchema<S, CodeSymbol> schema(ParamsSchema<S>(
      "barcode", S{},
      {fields::text<S>("data", &S::data),
       fields::enumeration<S>("symbology", barcodeSymbologyChoices(), &S::symbology),
       fields::boolean<S>("showText", &S::showText), fields::real<S>("textHeight", &S::textHeight),
       fields::real<S>("barWidthScale", &S::barWidthScale), fields::integer<S>("quietZone", &S::quietZone)}));
  return schema;
}

std::optional<std::string> BarcodeSymbol::encodedData() const {
  BarcodeEncodeResult result = encodeBarcode(data, symbology);
  if (auto* ok = std::get_if<BarcodeEncodeOk>(&result)) return std::move(ok->payload);
  return std::nullopt;
}

std::int64_t BarcodeSymbol::effectiveQuietZone() const { return std::clamp<std::int64_t>(quietZone, 0, 40); }

double BarcodeSymbol::effectiveTextHeight() const {
  // The negated comparison is true for NaN as well as for 0 and below, so no text band is made
  // then.
  if (!showText || !(textHeight > 0)) return 0;  // also a height that is not a number
  return std::min(textHeight, 0.5);
}

double BarcodeSymbol::effectiveBarWidthScale() const {
  // Written as a negation so that NaN also ends up at 0.2.
  if (!(barWidthScale >= 0.2)) return 0.2;
  return std::min(barWidthScale, 1.0);
}

std::optional<long long> BarcodeSymbol::moduleCount() const {
  const std::optional<std::string> payload = encodedData();
  if (!payload) return std::nullopt;
  return moduleCountOf(*payload, symbology);
}

std::optional<long long> BarcodeSymbol::modulesAcross() const {
  const std::optional<long long> count = moduleCount();
  if (!count) return std::nullopt;
  // The quiet zone is counted in modules and stands on both sides: 95 modules with a zone of 10
  // make 115.
  return *count + 2 * effectiveQuietZone();
}

// An empty geometry is returned when the payload cannot be encoded or no room is left for bars, so
// callers need not expect an exception for a bad payload.
CodeGeometry BarcodeSymbol::geometryFor(toolkit::Size size) const {
  const double w = size.width, h = size.height;
  const std::optional<std::string> payload = encodedData();
  if (!payload || !(w > 0) || !(h > 0)) return {};
  const std::optional<long long> count = moduleCountOf(*payload, symbology);
  const double q = static_cast<double>(effectiveQuietZone());
  if (!count || static_cast<double>(*count) + 2 * q <= 0) return {};
  // Width of one quiet zone in canvas units. With 95 modules, a zone of 10 and a width of 230, a
  // module is 2 wide, z is 20 and the bars get 190.
  const double z = w / (static_cast<double>(*count) + 2 * q) * q;
  const double symbolWidth = w - 2 * z;
  if (!(symbolWidth > 0)) return {};
  // The text height is a share of the canvas height, at most half, and is taken from the bars.
  const double t = effectiveTextHeight() * h;
  const double barHeight = h - t;
  if (!(barHeight > 0)) return {};
  std::vector<BarcodeBar> bars;
  try {
    bars = barcodeBars(symbology, *payload, symbolWidth, barHeight);
  } catch (const BarcodeEncoderError&) {
    return {};
  }
  CodeGeometry g;
  g.canvasRect = toolkit::Rect::fromLTWH(0, 0, w, h);
  const double scale = effectiveBarWidthScale();
  for (const BarcodeBar& bar : bars) {
    if (!bar.black || !(bar.width > 0) || !(bar.height > 0)) continue;
    // Narrows the bar around its own centre, so the spacing of the centres stays the same. A bar
    // at 10 with width 4 and scale 0.5 starts at 11 and is 2 wide; z then moves it past the left
    // quiet zone.
    const double left = bar.left + bar.width * (1 - scale) / 2 + z;
    g.shapes.push_back(
        CodeRect{CodeInk::module, toolkit::Rect::fromLTWH(left, bar.top, bar.width * scale, bar.height), {}, {}, {}, {}});
  }
  if (g.shapes.empty()) return {};
  if (t > 0) g.textBand = CodeTextBand{*payload, toolkit::Rect::fromLTRB(z, h - t, w - z, h)};
  // Covers bars and text band but not the quiet zones, which only canvasRect includes.
  g.symbolRect = toolkit::Rect::fromLTRB(z, 0, w - z, h);
  return g;
}

}  // namespace kestrune
