#pragma once
// The AI-action record stored with each page: whether an action runs and how it ended.
#include <optional>
#include <string>

namespace kestrune {

struct AiActionState {
  bool isRunning = false;
  bool isCancelling = false;
  bool hasResult = false;
  bool hasError = false;
  std::optional<std::string> actionId;
  std::optional<std::string> layerId;
  std::optional<std::string> message;

  // All four flags false and every other field empty.
  static AiActionState idle() { return {}; }
  bool operator==(const AiActionState&) const = default;
};

}  // namespace kestrune
