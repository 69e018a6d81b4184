#pragma once
// The app-icon AI panel's view state: whether the floating panel "appicon-ai" is open and
// which of its tabs is shown.
#include <optional>

#include "toolkit/state/value_notifier.h"

namespace kestrune {

// The panel's tabs: `create` makes concepts; every other tab shows looks.
enum class AppIconAiTab { create, looks };
// The tone of the keyline overlay; dark is the studio's default.
enum class AppIconKeylineTone { dark, light };
// How the home-screen painter frames the icon; full is its own view.
enum class AppIconPreviewView { full };

class AppIconAiPanel {
 public:
  static constexpr const char* panelId = "appicon-ai";

  // False at first; false again whenever the panel closes.
  static toolkit::ValueNotifier<bool>& isOpenListenable();
  // Closes the floating panel "appicon-ai" and clears the open flag.
  static void close();
};

// The shown tab; none until the panel has shown one.
toolkit::ValueNotifier<std::optional<AppIconAiTab>>& appIconAiShownTab();

// True unless the shown tab is `create` (also before any tab was shown).
bool appIconLooksTabShown();

}  // namespace kestrune
