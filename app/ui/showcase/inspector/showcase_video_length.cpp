/*
 * Counts the keyframes a shorter length would drop and asks the user before they go; a caller can
 * pass the count from the first function to the second.
 */
#include "app/ui/showcase/inspector/showcase_video_length.h"

#include <string>

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_dialog.h"

namespace kestrune {

int showcaseKeysPastEnd(const ShowcaseTimeline& timeline, std::int64_t lengthMs) {
  int count = 0;
  for (ShowcaseTrackId lane : kShowcaseTrackIds) {
    for (const ShowcaseAnyKeyframe& k : timeline.keysOf(lane)) {
      // The comparison is strict, so a key exactly on the new end stays: with a length of 5000 ms,
      // a key at 5000 is kept and one at 5001 is counted.
      if (k.tMs > lengthMs) ++count;
    }
  }
  return count;
}

QCoro::Task<bool> confirmShowcaseDropKeys(QWidget* context, int count) {
  std::string title = localized("Shorten the video?");
  std::string message = localized("%@ keyframes past the new end will be removed.", {count});
  std::string confirm = localized("Shorten");
  std::string cancel = localized("Cancel");
  QCoro::Task<bool> asked = showKestruneConfirm(context, std::move(title), std::move(message), std::move(confirm),
                                                std::move(cancel));
  const bool confirmed = co_await asked;
  co_return confirmed;
}

}  // namespace kestrune
