/*
 * Checks a chosen media file and puts it on the timeline, as two coroutines that do not call each
 * other: a caller who wants the check awaits it before committing. The check reduces both kinds to
 * one flag, from a video's poster or a picture's decode. The commit looks at the timeline before
 * its wait, to decide whether a gradient is worth loading, and again inside the edit, because it
 * may have changed by then.
 */
#include "app/ui/showcase/media/showcase_screen_commit.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <utility>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_backdrop_edits.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_video_posters.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/widgets/kestrune_notice.h"

namespace kestrune {

QCoro::Task<bool> showcaseScreenMediaUsable(toolkit::ProviderContainer& state, ShowcaseScreenKind kind,
                                            std::string path) {
  bool usable = false;
  if (kind == ShowcaseScreenKind::video) {
    const toolkit::SharedFuture<ShowcaseVideoPoster> poster = state.read(showcaseVideoPosterProvider(path));
    QCoro::Task<ShowcaseVideoPoster> getting = poster.get();
    const ShowcaseVideoPoster still = co_await std::move(getting);
    usable = still.hasImage();
  } else {
    QCoro::Task<bool> checking = showcasePictureDecodes(path);
    usable = co_await std::move(checking);
  }
  if (!usable) {
    showKestruneNotice(kind == ShowcaseScreenKind::video
                           ? localized("That file is not a video Kestrune can play - use MP4 or MOV.")
                           : localized("That file is not a picture Kestrune can read."),
                       {.kind = NoticeKind::warning});
  }
  co_return usable;
}

QCoro::Task<void> commitShowcaseScreenMedia(toolkit::ProviderContainer& state, const QWidget* context,
                                            ShowcaseTimelineEdit edit, std::optional<std::string> mediaPath) {
  // QPointer turns null when the widget is destroyed, which is how the code after the wait
  // notices.
  const QPointer<QWidget> view(const_cast<QWidget*>(context));
  std::shared_ptr<const GradientFill> backdrop;
  if (mediaPath) {
    const std::optional<ShowcaseTimeline> timeline = state.read(appIconStudioProvider).showcase;
    // Any other backdrop skips the load, so the commit then runs without a wait.
    if (timeline && showcaseBackdropIsSeed(*timeline)) {
      const ShowcaseScreenBackdropLoad load = state.read(showcaseScreenBackdropLoadProvider);
      const std::string path = *mediaPath;
      QCoro::Task<std::shared_ptr<const GradientFill>> loading = load(path);
      backdrop = co_await std::move(loading);
      if (!view) co_return;
    }
  }
  // Read after the wait, so the gradient is applied at the playhead's present position, not where
  // it stood when the load began.
  const std::int64_t playheadMs = state.read(showcaseWorkspaceProvider).playheadMs;
  commitShowcaseEdit(
      state, view.data(),
      [&](const ShowcaseTimeline& current) {
        ShowcaseTimeline next = edit(current);
        // The seed is tested again on the edited result: the user during the wait, or `edit`
        // itself, may have set another backdrop, which must stay. `backdrop` is null when no load
        // ran or the picture gave no gradient.
        if (backdrop && showcaseBackdropIsSeed(next)) return showcaseWithBackdropFill(next, *backdrop, playheadMs);
        return next;
      },
      localized("Screen"));
}

}  // namespace kestrune
