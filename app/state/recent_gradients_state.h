#pragma once
// The gradients the user committed since the program started, newest first, at most eight,
// no two equal. Held in memory only.
#include <vector>

#include "app/core/fill_style.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class RecentGradientsNotifier : public toolkit::StateNotifier<std::vector<GradientFill>> {
 public:
  static constexpr std::size_t kLimit = 8;
  RecentGradientsNotifier() : toolkit::StateNotifier<std::vector<GradientFill>>({}) {}

  // Moves the gradient to the front (dropping equal entries) and keeps the eight newest.
  void add(const GradientFill& gradient);
};

extern const toolkit::StateNotifierProvider<RecentGradientsNotifier> recentGradientsProvider;

}  // namespace kestrune
