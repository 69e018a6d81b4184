#include "app/state/editor/runtime/floating_panels.h"

#include <utility>

#include "toolkit/state/state_notifier.h"

namespace kestrune {
namespace {

FloatingPanelCloser& boundCloser() {
  static FloatingPanelCloser closer;
  return closer;
}

}  // namespace

void setFloatingPanelCloser(FloatingPanelCloser closer) {
  toolkit::detail::checkUiThread("setFloatingPanelCloser");
  boundCloser() = std::move(closer);
}

void closeFloatingPanel(const std::string& panelId) {
  toolkit::detail::checkUiThread("closeFloatingPanel");
  // A copy: the closer may rebind itself while it runs.
  FloatingPanelCloser closer = boundCloser();
  if (closer) closer(panelId);
}

}  // namespace kestrune
