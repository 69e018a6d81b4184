#pragma once
// The application's binding to the UI toolkit: the toolkit's standard binding around the
// running QApplication, made once by start-up.
#include "toolkit/widgets/widgets_binding.h"

namespace kestrune {

class KestruneWidgetsBinding : public toolkit::WidgetsBinding {
 public:
  // The toolkit's binding. The first call makes a KestruneWidgetsBinding when no binding
  // exists yet; later calls, and a call while another binding exists, make nothing.
  static toolkit::WidgetsBinding& ensureInitialized();

 private:
  KestruneWidgetsBinding() = default;
  static bool _done;
};

}  // namespace kestrune
