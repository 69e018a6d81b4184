/*
 * Builds each new list aside, the new gradient first and the differing older ones after it, then
 * publishes it with a single setState.
 */
#include "app/state/recent_gradients_state.h"

namespace kestrune {

void RecentGradientsNotifier::add(const GradientFill& gradient) {
  std::vector<GradientFill> next;
  // Room for the new gradient plus a full old list.
  next.reserve(kLimit + 1);
  next.push_back(gradient);
  for (const GradientFill& entry : state()) {
    if (!entry.equals(gradient)) next.push_back(entry);
  }
  if (next.size() > kLimit) next.erase(next.begin() + kLimit, next.end());
  setState(std::move(next));
}

const toolkit::StateNotifierProvider<RecentGradientsNotifier> recentGradientsProvider(
    [](toolkit::Ref&) { return std::make_unique<RecentGradientsNotifier>(); }, "recentGradients");

}  // namespace kestrune
