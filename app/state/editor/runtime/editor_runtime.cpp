/*
 * Wires the editor's command history to the provider container. The factory hangs callbacks on one
 * HistoryManager, so that open editing sessions are settled before a command, undo or redo, then
 * fills a CommandContext with pointers to the notifiers that commands work on. Both end up in the
 * returned runtime, but the notifiers still belong to the container, which must therefore outlive
 * the runtime.
 */
#include "app/state/editor/runtime/editor_runtime.h"

#include "app/online/analytics/analytics_service.h"
#include "app/state/appicon_reimagine_state.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/compare_mode_provider.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor/runtime/cancel_mask_refine_session.h"
#include "app/state/editor/runtime/generate_panel.h"
#include "app/state/editor/runtime/generator_edit_actions.h"
#include "app/state/editor/runtime/layer_style_panel.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/generator_edit_session_provider.h"
#include "app/state/history_state.h"
#include "app/state/layer_style_actions.h"
#include "app/state/layer_style_edit_provider.h"
#include "app/state/liquify_session_actions.h"
#include "app/state/project_notifier.h"
#include "app/state/selection/selection_mask_provider.h"
#include "app/state/selection/selection_state.h"
#include "app/state/selection/selection_target_layer_provider.h"
#include "app/state/studio_frame_state.h"
#include "app/state/viewport_state.h"

namespace kestrune {

std::unique_ptr<EditorRuntime> EditorRuntime::create(toolkit::ProviderContainer& container, RefusalPresenter notify) {
  std::unique_ptr<EditorRuntime> runtime(new EditorRuntime());
  ProjectNotifier& project = container.notifier(projectProvider);
  auto history = std::make_unique<HistoryManager>(container.notifier(historyStateProvider));
  // The callbacks capture this pointer by value, so they stay usable after create returns, as long
  // as the container lives.
  toolkit::ProviderContainer* c = &container;

  history->onChanged = [&project] { project.markDirty(); };
  history->onCanvasResized = [c](const std::optional<CanvasRemap>& remap) {
    c->notifier(compareModeProvider).followCanvasRemap(remap);
  };
  // Activity is marked after each command when analytics is present, but usage is tracked once per
  // name: insert(...).second is true only for a name not yet in the set. Three runs of one command
  // give three markActivity calls and one trackCommandUsed.
  history->afterExecute = [c, reported = runtime->reported_](Command& command) {
    const std::shared_ptr<AnalyticsService> analytics = analyticsOrNullFrom(*c);
    if (analytics) analytics->markActivity();
    const bool fresh = reported->insert(command.analyticsName()).second;
    if (fresh && analytics) analytics->trackCommandUsed(command.analyticsName());
  };
  // Sessions must be settled before the command edits the document. cancelMaskRefineSession, for
  // one, puts back an earlier document, and run afterwards it would wipe out the command's own
  // change.
  history->beforeExecute = [c] {
    c->notifier(documentSessionManagerProvider).commitActiveFloatingSelection();
    // keepOpen lets style editing carry on after the command, unlike the undo path below, which
    // commits and closes the panel.
    if (c->read(layerStyleEditProvider)) commitLayerStyleSession(*c, /*keepOpen=*/true);
    resolveGeneratorSessionForForeignCommand(*c);
    cancelMaskRefineSession(*c);
    cancelAppIconReimaginePreview(*c);
    commitLiquifySession(*c);
  };
  // Stepping through history ends sessions outright: generator edits are cancelled and layer
  // styles committed, and their panels close with them.
  history->beforeUndoRedo = [c] {
    c->notifier(documentSessionManagerProvider).commitActiveFloatingSelection();
    if (c->read(appIconReimagineProvider)) {
      cancelAppIconReimagineSession(*c);
      // The panel closes only while it shows looks; otherwise it is left as it is.
      if (appIconAiPanelShowsLooks()) closeAppIconAiPanel();
    }
    cancelMaskRefineSession(*c);
    commitLiquifySession(*c);
    if (c->read(generatorEditSessionProvider)) {
      cancelGeneratorEdit(*c);
      GeneratePanel::close();
    }
    if (c->read(layerStyleEditProvider)) {
      commitLayerStyleSession(*c);
      LayerStylePanel::close();
    }
  };
  history->currentPageTag = [c] { return c->notifier(documentSessionManagerProvider).activePageId(); };
  history->focusPage = [c](const std::string& tag) {
    c->notifier(documentSessionManagerProvider).focusPageForHistory(tag);
  };
  history->pageLockFor = [c](const std::string& tag) -> std::optional<PageLock> {
    return c->notifier(documentSessionManagerProvider).pageLockOf(tag);
  };
  // An empty presenter is allowed; refusals are then dropped silently.
  history->onRefused = [notify = std::move(notify)](const std::string& text) {
    if (notify) notify(text);
  };
  runtime->historyManager_ = std::move(history);

  CommandContext& context = runtime->commandContext_;
  context.document = &container.notifier(editorDocumentProvider);
  context.selection = &container.notifier(selectionProvider);
  context.selectionMask = &container.notifier(selectionMaskProvider);
  context.selectionTargetLayer = &container.notifier(selectionTargetLayerIdProvider);
  context.appIconStudio = &container.notifier(appIconStudioProvider);
  context.studioFrames = &container.notifier(studioFrameProvider);
  context.viewport = &container.notifier(viewportProvider);
  context.pages = &container.notifier(documentSessionManagerProvider);
  // Read on each call rather than stored, so commands see the canvas size as it is after earlier
  // resizes.
  context.canvasSize = [c]() -> std::optional<CommandContext::CanvasExtent> {
    const auto& doc = c->read(editorDocumentProvider);
    return CommandContext::CanvasExtent{doc.canvasSize.width, doc.canvasSize.height};
  };
  return runtime;
}

}  // namespace kestrune
