/*
 * Turns a command's dynamic type into the short name it is reported under, by demangling the type
 * name and cutting it down to the bare class name.
 */
#include "app/commands/base/command.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kestrune {

std::string Command::analyticsName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
  // Namespaces and template arguments are not part of the reported name.
  if (auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
  // The template arguments are already gone, so the last "::" belongs to the class itself:
  // a::B<c::D> became a::B and now becomes B.
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace kestrune
