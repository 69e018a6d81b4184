/*
 * Defines the crop mode provider and the return to rectangular mode, which sets no state when
 * already there.
 */
#include "app/state/crop_tool_mode_provider.h"

namespace kestrune {

void CropToolModeNotifier::setMode() {
  if (state() != CropToolMode::rectangular) setState(CropToolMode::rectangular);
}

const toolkit::StateNotifierProvider<CropToolModeNotifier> cropToolModeProvider(
    [](toolkit::Ref&) { return std::make_unique<CropToolModeNotifier>(); }, "cropToolMode");

}  // namespace kestrune
