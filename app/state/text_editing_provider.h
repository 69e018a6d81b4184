#pragma once
// The text layer being typed into, if any.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct TextEditingState {
  std::optional<std::string> layerId;
  std::optional<int> caretOffset;  // UTF-16 code units

  bool operator==(const TextEditingState&) const = default;
};

// Reset on page loads and the last close.
class TextEditingNotifier : public toolkit::StateNotifier<TextEditingState> {
 public:
  TextEditingNotifier() : toolkit::StateNotifier<TextEditingState>(TextEditingState{}) {}
  // Leaves text editing: the empty record.
  void stopEditing() { setState(TextEditingState{}); }
};

extern const toolkit::StateNotifierProvider<TextEditingNotifier> textEditingProvider;

}  // namespace kestrune
