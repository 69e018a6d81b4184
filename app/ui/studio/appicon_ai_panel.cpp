#include "app/ui/studio/appicon_ai_panel.h"

#include "app/state/appicon_reimagine_state.h"
#include "app/state/editor/runtime/floating_panels.h"

namespace kestrune {
namespace {

// The editor state closes the panel through this when it ends a reimagine session, and asks
// which tab it shows before an undo.
const bool boundInState = [] {
  bindAppIconAiPanelClose([] { AppIconAiPanel::close(); });
  bindAppIconAiPanelShowsLooks([] { return appIconLooksTabShown(); });
  return true;
}();

}  // namespace

toolkit::ValueNotifier<bool>& AppIconAiPanel::isOpenListenable() {
  static toolkit::ValueNotifier<bool> open(false);
  (void)boundInState;
  return open;
}

void AppIconAiPanel::close() {
  closeFloatingPanel(panelId);
  isOpenListenable().setValue(false);
}

toolkit::ValueNotifier<std::optional<AppIconAiTab>>& appIconAiShownTab() {
  static toolkit::ValueNotifier<std::optional<AppIconAiTab>> tab(std::nullopt);
  return tab;
}

bool appIconLooksTabShown() {
  const std::optional<AppIconAiTab>& shown = appIconAiShownTab().value();
  return !shown || *shown != AppIconAiTab::create;
}

}  // namespace kestrune
