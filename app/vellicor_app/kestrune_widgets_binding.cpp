#include "app/vellicor_app/kestrune_widgets_binding.h"

namespace kestrune {

bool KestruneWidgetsBinding::_done = false;

toolkit::WidgetsBinding& KestruneWidgetsBinding::ensureInitialized() {
  if (!_done && !toolkit::WidgetsBinding::bindingExists()) {
    _done = true;
    // Lives as long as the process: the binding is never taken down.
    new KestruneWidgetsBinding();
  }
  return *toolkit::WidgetsBinding::instance();
}

}  // namespace kestrune
