/*
 * Turns a seeded random icon design into a document and launches the studio on it. The design's
 * layers move into the document while its candidate travels beside it, so tile and mask can still
 * be read once the document has gone to the session manager. The container entry point fetches the
 * notifiers and passes them on. The steps depend on each other: the studio needs the id of the
 * session just opened, and the fit comes last.
 */
#include "app/ui/studio/appicon_studio_launch.h"

#include <stdexcept>
#include <utility>

#include "app/online/analytics/analytics_service.h"
#include "app/services/templates/appicon_random_icon.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/viewport_state.h"

namespace kestrune {

RandomAppIcon buildRandomAppIconDocument(std::optional<std::int64_t> seed) {
  RandomAppIconDesign design = buildRandomAppIconDesign(randomAppIconSeed(seed));
  EditorDocumentState document;
  document.name = "App Icon";
  document.canvasSize = CanvasSize{kAppIconCanvasSide, kAppIconCanvasSide};
  document.dpi = 96;
  document.layers = LayerList(std::move(design.layers));
  document.backgroundFill = std::make_shared<const SolidFill>(Color::fromArgb(0x00000000u));
  document.isBackgroundTransparent = true;
  document.safeZonePadding = 0;
  document.watermark = WatermarkSettings::defaults();
  document.colorMode = DocumentColorMode::rgb;
  document.metadata = DocumentMetadata{};
  document.globalLight = GlobalLight{.angle = 120, .altitude = 30};
  // Moving design.layers out earlier leaves design.candidate intact, so it can still be moved
  // here.
  return RandomAppIcon{std::move(document), std::move(design.candidate)};
}

std::string openRandomAppIconStudio(DocumentSessionManager& sessions, AppIconStudioController& studio,
                                     ViewportNotifier& viewport,
                                     const std::function<std::optional<std::string>()>& activeSessionId,
                                     const std::shared_ptr<AnalyticsService>& analytics,
                                     std::optional<std::int64_t> seed) {
  if (analytics) analytics->trackFeatureUsed("appicon_studio");
  RandomAppIcon icon = buildRandomAppIconDocument(seed);
  // Copied now because the next line moves the document away, while the fit still needs its size
  // at the end.
  const toolkit::Size canvas(icon.document.canvasSize.width, icon.document.canvasSize.height);
  sessions.openSession(std::move(icon.document), std::nullopt, true);
  const std::optional<std::string> id = activeSessionId();
  if (!id) throw std::runtime_error("The new app icon has no active session");
  studio.start(icon.candidate.tile, icon.candidate.maskKind, *id);
  viewport.fitToScreen(canvas);
  return *id;
}

std::string openRandomAppIconStudioIn(toolkit::ProviderContainer& container, std::optional<std::int64_t> seed) {
  DocumentSessionManager& sessions = container.notifier(documentSessionManagerProvider);
  // The lambda holds sessions by reference, which is enough since the callback is called before
  // this call returns.
  return openRandomAppIconStudio(
      sessions, container.notifier(appIconStudioProvider), container.notifier(viewportProvider),
      [&sessions] { return sessions.activeSessionId(); }, analyticsOrNullFrom(container), seed);
}

}  // namespace kestrune
