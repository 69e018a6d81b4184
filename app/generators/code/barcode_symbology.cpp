/*
 * Holds the fixed table behind the barcode choices: what the user reads about a symbology, whether
 * it takes text and which payload lengths it allows. Both functions return references to
 * function-local statics, built on first use and kept until the program ends, so callers may hold
 * on to them. Nothing ties the two together, so a new symbology needs an entry in the switch and
 * another in the list.
 */
#include "app/generators/code/barcode_symbology.h"

namespace kestrune {

const BarcodeSymbologyInfo& barcodeSymbologyInfo(BarcodeSymbology symbology) {
  static const BarcodeSymbologyInfo ean13{
      "EAN-13", "12 or 13 digits. The 13th is the check digit and is worked out for you.", false, {{12, 13}}};
  static const BarcodeSymbologyInfo ean8{"EAN-8", "7 or 8 digits, for a package too small for EAN-13.", false,
                                         {{7, 8}}};
  static const BarcodeSymbologyInfo upcA{"UPC-A", "11 or 12 digits. The North American retail code.", false,
                                         {{11, 12}}};
  static const BarcodeSymbologyInfo code128{
      "Code 128", "Any text. Dense, and the usual choice for shipping and logistics.", true, std::nullopt};
  static const BarcodeSymbologyInfo code39{
      "Code 39", "Capitals, digits and - . $ / + % and a space. Older, and widely read.", true, std::nullopt};
  static const BarcodeSymbologyInfo itf14{"ITF-14", "13 or 14 digits, printed on a shipping carton.", false,
                                          {{13, 14}}};
  // Shares its lengths with EAN-13. The 978 or 979 start appears only in the hint, so the lengths
  // alone do not tell an ISBN from another EAN-13.
  static const BarcodeSymbologyInfo isbn{"ISBN", "12 or 13 digits, starting 978 or 979. Drawn as an EAN-13.", false,
                                         {{12, 13}}};
  switch (symbology) {
    case BarcodeSymbology::ean13: return ean13;
    case BarcodeSymbology::ean8: return ean8;
    case BarcodeSymbology::upcA: return upcA;
    case BarcodeSymbology::code128: return code128;
    case BarcodeSymbology::code39: return code39;
    case BarcodeSymbology::itf14: return itf14;
    case BarcodeSymbology::isbn: return isbn;
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return ean13;
}

const std::vector<EnumChoice<BarcodeSymbology>>& barcodeSymbologyChoices() {
  static const std::vector<EnumChoice<BarcodeSymbology>> values{
      {BarcodeSymbology::ean13, "ean13"},     {BarcodeSymbology::ean8, "ean8"},
      {BarcodeSymbology::upcA, "upcA"},       {BarcodeSymbology::code128, "code128"},
      {BarcodeSymbology::code39, "code39"},   {BarcodeSymbology::itf14, "itf14"},
      {BarcodeSymbology::isbn, "isbn"}};
  return values;
}

}  // namespace kestrune
