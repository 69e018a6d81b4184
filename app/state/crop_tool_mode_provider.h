#pragma once
// The mode of the crop tool.
#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class CropToolMode { rectangular, perspective };

class CropToolModeNotifier : public toolkit::StateNotifier<CropToolMode> {
 public:
  CropToolModeNotifier() : toolkit::StateNotifier<CropToolMode>(CropToolMode::rectangular) {}

  // Puts the tool into its rectangular mode unless it already is.
  void setMode();
};

extern const toolkit::StateNotifierProvider<CropToolModeNotifier> cropToolModeProvider;

}  // namespace kestrune
