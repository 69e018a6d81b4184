#include "app/state/compare_mode_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<CompareModeNotifier> compareModeProvider(
    [](toolkit::Ref&) { return std::make_unique<CompareModeNotifier>(); }, "compareMode");

}  // namespace kestrune
