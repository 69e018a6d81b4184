#pragma once
// Puts new media on a device screen as one undo step "Screen". While the backdrop is still
// the colour the starter seeded, the same step replaces it with a gradient drawn from the
// new picture, so one undo takes back both.
#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <string>

#include "app/services/showcase/showcase_values.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Whether the file can go on a screen: a picture that decodes, a video with a first frame to
// show. When it cannot, the warning notice for its kind says so. `state` must outlive the task.
QCoro::Task<bool> showcaseScreenMediaUsable(toolkit::ProviderContainer& state, ShowcaseScreenKind kind,
                                            std::string path);

// `edit` puts the media on its screen; `mediaPath` is the picture the backdrop may follow
// (none for videos and the app-icon screen). The backdrop loader is awaited first; when
// `context` is gone after that wait nothing is recorded. The edit runs on the timeline
// current at the commit. `state` must outlive the task.
QCoro::Task<void> commitShowcaseScreenMedia(toolkit::ProviderContainer& state, const QWidget* context,
                                            ShowcaseTimelineEdit edit, std::optional<std::string> mediaPath);

}  // namespace kestrune
