#pragma once
// The default symbol of each code kind by its schema's token.
#include <string>

#include "app/generators/code/code_symbol.h"

namespace kestrune {

class CodeSymbolCatalog {
 public:
  // The default QR code for "qr", the default barcode for "barcode"; none for any other token.
  static CodeSymbolPtr defaultsFor(const std::string& token);
};

}  // namespace kestrune
