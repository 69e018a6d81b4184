#pragma once
// The edit of one alpha channel on the canvas, while it is open. The session ends by itself
// when its channel leaves the live document or stops being upright.
#include <optional>
#include <string>

#include "app/state/tool_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct ChannelEditSession {
  std::string channelId;
  // The tool that was active when the session opened; it comes back when the session ends.
  ToolType previousTool = ToolType::select;

  bool operator==(const ChannelEditSession&) const = default;
};

class ChannelEditNotifier : public toolkit::StateNotifier<std::optional<ChannelEditSession>> {
 public:
  explicit ChannelEditNotifier(toolkit::ProviderContainer& container)
      : toolkit::StateNotifier<std::optional<ChannelEditSession>>(std::nullopt), container_(&container) {}

  // The live document's alpha channels changed: keeps the open session while its channel
  // is there and upright; otherwise ends it and gives the session's tool back.
  void alphaChannelsChanged();

 private:
  toolkit::ProviderContainer* container_;
};

extern const toolkit::StateNotifierProvider<ChannelEditNotifier> channelEditProvider;

}  // namespace kestrune
