/*
 * Ends an open channel edit once its channel no longer qualifies. The provider's document listener
 * calls alphaChannelsChanged, which clears the session and then hands the earlier tool back to
 * toolProvider.
 */
#include "app/state/channel_edit_provider.h"

#include <algorithm>

#include "app/services/mask/alpha_channel_selection.h"
#include "app/state/editor_document_notifier.h"

namespace kestrune {

void ChannelEditNotifier::alphaChannelsChanged() {
  if (!state()) return;
  // A copy, because previousTool is still needed after setState below has cleared the stored
  // session.
  const ChannelEditSession session = *state();
  const EditorDocumentState document = container_->read(editorDocumentProvider);
  const auto& channels = document.alphaChannels;
  const bool kept = std::any_of(channels.begin(), channels.end(), [&](const AlphaChannelPtr& channel) {
    // A null entry never counts as a match, and an id match alone is not enough: a channel that
    // was rotated in place also ends the session.
    return channel && channel->id == session.channelId && isUprightPlacement(channel->placement);
  });
  if (kept) return;
  setState(std::nullopt);
  container_->notifier(toolProvider).setToolType(session.previousTool);
}

const toolkit::StateNotifierProvider<ChannelEditNotifier> channelEditProvider(
    [](toolkit::Ref& ref) {
      auto notifier = std::make_unique<ChannelEditNotifier>(ref.container());
      ChannelEditNotifier* self = notifier.get();
      ref.listen(editorDocumentProvider, [self](const EditorDocumentState& previous, const EditorDocumentState& next) {
        // Channels compare by identity: a changed channel is a new object.
        if (previous.alphaChannels != next.alphaChannels) self->alphaChannelsChanged();
      });
      return notifier;
    },
    "channelEdit");

}  // namespace kestrune
