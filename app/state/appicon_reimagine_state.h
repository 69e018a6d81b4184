#pragma once
// The app-icon reimagine session: a trial of an alternative icon design shown in the
// document as a preview. Cancelling it puts the document and the studio design back to the
// baseline the session recorded.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/layers/editor_layer.h"
#include "app/services/templates/appicon_border.h"
#include "app/state/editor_document_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class EditorDocumentNotifier;

struct AppIconReimagineSession {
  // The studio design before the session.
  AppIconDesignState baseDesign;
  // The alternative design currently shown in the document, or none.
  std::optional<AppIconDesignState> preview;
  int seed = 0;
  // The top-level layers, by id, that the preview replaced (the tile and the glyph); a null
  // entry replaces nothing.
  std::vector<EditorLayerPtr> baselineLayers;
  // Top-level layers the preview removed, each with the index it had.
  std::vector<std::pair<EditorLayerPtr, int>> baselineInsertions;

  struct Changes {
    std::optional<AppIconDesignState> baseDesign{};
    bool clearPreview = false;  // wins over `preview`
    std::optional<AppIconDesignState> preview{};
    std::optional<int> seed{};
  };
  AppIconReimagineSession copyWith(const Changes& changes) const;

  // The document state brought back to the baseline: the managed "Tile" and "Border" groups
  // go, the replaced layers come back by id, the removed ones at their indexes (clamped).
  EditorDocumentState baselineOf(const EditorDocumentState& state) const;

  bool operator==(const AppIconReimagineSession&) const = default;
};

class AppIconReimagineNotifier : public toolkit::StateNotifier<std::optional<AppIconReimagineSession>> {
 public:
  AppIconReimagineNotifier() : toolkit::StateNotifier<std::optional<AppIconReimagineSession>>(std::nullopt) {}

  // Nothing without an open session; none clears the preview, a value replaces it.
  void setPreview(std::optional<AppIconDesignState> preview);
  // The session ends.
  void end() { setState(std::nullopt); }
};

extern const toolkit::StateNotifierProvider<AppIconReimagineNotifier> appIconReimagineProvider;

// The live editor document brought back to the session's baseline.
EditorDocumentState appIconDocumentAtBaseline(toolkit::ProviderContainer& reader,
                                              const AppIconReimagineSession& session);

// Takes the preview back (document to its baseline, studio design to the base design) and
// keeps the session open. Nothing without a session or without a preview.
void cancelAppIconReimaginePreview(toolkit::ProviderContainer& reader);
// Takes the preview back, then ends the session.
void cancelAppIconReimagineSession(toolkit::ProviderContainer& reader);

// When the session shows a preview, `replaceState` receives the baseline of `document` and
// `setDesign` the session's base design; then `end` runs.
void restoreAndEndAppIconReimagineSession(const EditorDocumentState& document, const std::function<void()>& end,
                                          const std::function<void(EditorDocumentState)>& replaceState,
                                          const AppIconReimagineSession& session,
                                          const std::function<void(const AppIconDesignState&)>& setDesign);

// Closes the app-icon AI panel ("appicon-ai") and clears its open flag. Until the panel binds
// its own close operation, only the floating panel is closed.
void closeAppIconAiPanel();
void bindAppIconAiPanelClose(std::function<void()> close);
// Whether the app-icon AI panel shows one of its looks tabs (any tab but create); false until
// the panel binds its own answer.
bool appIconAiPanelShowsLooks();
void bindAppIconAiPanelShowsLooks(std::function<bool()> showsLooks);

}  // namespace kestrune
