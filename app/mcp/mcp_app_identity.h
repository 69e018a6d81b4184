#pragma once
// Texts shared with the product family name this product.
#include <string>

namespace kestrune::mcp {

// The text with every "Kestrune" replaced by "Vellicor".
std::string mcpAppCopy(const std::string& text);

}  // namespace kestrune::mcp
