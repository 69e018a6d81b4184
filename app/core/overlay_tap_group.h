#pragma once
// The identity of the editor's overlay tap group: menus, popovers and floating panels are
// its regions, so a press on any of them counts as inside for the others.
#include "toolkit/widgets/tap_region.h"

namespace kestrune {

inline const toolkit::TapGroup kEditorOverlayTapGroup{"editor-overlay"};

}  // namespace kestrune
