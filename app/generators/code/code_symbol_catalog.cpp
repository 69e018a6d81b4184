/*
 * Finds the default symbol for a token in a map built on the first call and shared afterwards. The
 * keys come from the symbols' own schemas, so a lookup matches a schema's token exactly, including
 * its case.
 */
#include "app/generators/code/code_symbol_catalog.h"

#include <map>

#include "app/generators/code/barcode_symbol.h"
#include "app/generators/code/qr_code_symbol.h"

namespace kestrune {

CodeSymbolPtr CodeSymbolCatalog::defaultsFor(const std::string& token) {
  static const std::map<std::string, CodeSymbolPtr> catalog = [] {
    std::map<std::string, CodeSymbolPtr> byToken;
    for (CodeSymbolPtr symbol : {CodeSymbolPtr(std::make_shared<const QrCodeSymbol>()),
                                 CodeSymbolPtr(std::make_shared<const BarcodeSymbol>())})
      byToken.emplace(symbol->schema().token(), symbol);
    return byToken;
  }();
  const auto it = catalog.find(token);
  return it == catalog.end() ? nullptr : it->second;
}

}  // namespace kestrune
