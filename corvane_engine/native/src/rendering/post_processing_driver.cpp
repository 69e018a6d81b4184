#include "rendering/post_processing_driver.h"

#include <cstdlib>
#include <sstream>

namespace corvane::rendering {
namespace {

constexpr const char* kFramebufferFetch[] = {"GL_EXT_shader_framebuffer_fetch",
                                             "GL_EXT_shader_framebuffer_fetch_non_coherent"};

bool namesExtension(const std::string& value, const std::string& extension) {
  std::istringstream tokens(value);
  std::string token;
  while (tokens >> token) {
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.erase(0, 1);
    if (token == extension) return true;
  }
  return false;
}

}  // namespace

std::string extensionOverrideWithoutFramebufferFetch(const char* current) {
  std::string value = current ? current : "";
  for (const char* extension : kFramebufferFetch) {
    if (namesExtension(value, extension)) continue;
    if (!value.empty() && value.back() != ' ') value += ' ';
    value += '-';
    value += extension;
  }
  return value;
}

void hideFramebufferFetchFromMesa() {
  const std::string value =
      extensionOverrideWithoutFramebufferFetch(std::getenv("MESA_EXTENSION_OVERRIDE"));
  setenv("MESA_EXTENSION_OVERRIDE", value.c_str(), 1);
}

namespace {
// Runs when the library is loaded, before the host can have made a GL context
// through it; hosts link the library, so this also precedes their own main().
[[maybe_unused]] const bool hiddenAtLoad = (hideFramebufferFetchFromMesa(), true);
}  // namespace

}  // namespace corvane::rendering
