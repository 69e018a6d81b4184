#pragma once
// The app-icon studio a new project opens on: a random icon document in a new unsaved tab,
// the studio started on it with the look's tile and mask, and the view fitted to its canvas.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/templates/appicon_builder.h"
#include "app/state/editor_document_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class AnalyticsService;
class AppIconStudioController;
class DocumentSessionManager;
class ViewportNotifier;

struct RandomAppIcon {
  EditorDocumentState document;
  IconCandidate candidate;
};

// The "App Icon" document of the random icon of the seed (the clock's without one): 1024 x 1024
// at 96 dpi, transparent, the icon's layers, everything else at its defaults.
RandomAppIcon buildRandomAppIconDocument(std::optional<std::int64_t> seed = std::nullopt);

// Reports "appicon_studio" when analytics is there, opens the random icon as a new unsaved
// session, starts the studio on it with the look's tile as the border and its mask as the
// preview, fits the view to the canvas and answers the session's id. With no active session
// after the open it throws std::runtime_error before the studio starts; the opened session stays.
std::string openRandomAppIconStudioIn(toolkit::ProviderContainer& container,
                                      std::optional<std::int64_t> seed = std::nullopt);

// The launch over the pieces the container gives.
std::string openRandomAppIconStudio(DocumentSessionManager& sessions, AppIconStudioController& studio,
                                     ViewportNotifier& viewport,
                                     const std::function<std::optional<std::string>()>& activeSessionId,
                                     const std::shared_ptr<AnalyticsService>& analytics,
                                     std::optional<std::int64_t> seed);

}  // namespace kestrune
