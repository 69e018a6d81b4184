/*
 * Replaces one name by another in a single pass from left to right; inserted text is not searched
 * again, and a text without the name comes back unchanged.
 */
#include "app/mcp/mcp_app_identity.h"

namespace kestrune::mcp {

std::string mcpAppCopy(const std::string& text) {
  static const std::string family = "Kestrune";
  static const std::string product = "Vellicor";
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (true) {
    const size_t found = text.find(family, at);
    if (found == std::string::npos) break;
    out.append(text, at, found - at);
    out += product;
    at = found + family.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace kestrune::mcp
