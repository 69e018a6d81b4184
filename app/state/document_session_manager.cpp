/*
 * Moves values between the open tabs' stored records and the live providers, which hold the active
 * tab's. captureSession copies the live values into a record and hydrate writes a record out
 * again, so a tab or page must be captured before another is hydrated, or its live edits are lost.
 * Opening a tab, closing the active one and switching pages follow that order and store the new
 * list before anything is hydrated. Without a container the list still works, but the providers
 * are left alone.
 */
#include "app/state/document_session_manager.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/ids.h"
#include "app/core/log.h"
#include "app/editor/canvas/canvas_pane_geometry.h"
#include "app/state/editor/runtime/cancel_mask_refine_session.h"
#include "app/state/editor/runtime/layer_style_panel.h"
#include "app/state/editor/runtime/pending_bakes_registry.h"
#include "app/services/canvas/layer_entrance_controller.h"
#include "app/services/image/appicon_look_thumbnail_cache.h"
#include "app/services/image/compare_before_image_cache.h"
#include "app/services/image/disposer/document_resource_disposer.h"
#include "app/services/image/watermark_logo_cache.h"
#include "app/services/mask/alpha_channel_selection.h"
#include "app/services/mask/live_mask_stroke_cache.h"
#include "app/services/platform/app_preferences.h"
#include "app/services/platform/mode_preferences.h"
#include "app/services/project/page_thumbnail_cache.h"
#include "app/state/compare_mode_provider.h"
#include "app/state/ai_action_state.h"
#include "app/state/ai_results_store.h"
#include "app/state/ai_edit/ai_edit_prompt_provider.h"
#include "app/state/ai_edit/ai_edit_session_provider.h"
#include "app/state/appicon_reimagine_state.h"
#include "app/state/appicon_ai_notifier.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/brand_record_store.h"
#include "app/state/channel_edit_provider.h"
#include "app/state/clone_session_provider.h"
#include "app/state/crop_confirmation_provider.h"
#include "app/state/crop_state.h"
#include "app/state/cursor_position_provider.h"
#include "app/state/design_chat_store.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/expand_fill_provider.h"
#include "app/state/fill_session_provider.h"
#include "app/state/floating_selection_provider.h"
#include "app/state/frame_content_edit_provider.h"
#include "app/state/generate_preview_session_provider.h"
#include "app/state/group_rotation_provider.h"
#include "app/state/image_crop_provider.h"
#include "app/state/interaction_phase_provider.h"
#include "app/state/layer_filter_provider.h"
#include "app/state/layer_fx_expanded_provider.h"
#include "app/state/layer_solo_provider.h"
#include "app/state/layer_style_edit_provider.h"
#include "app/state/layer_tree.h"
#include "app/state/liquify_session_actions.h"
#include "app/state/liquify_session_provider.h"
#include "app/state/magic_layer_review_provider.h"
#include "app/state/mask_edit_target_provider.h"
#include "app/state/mask_refine_session_provider.h"
#include "app/state/paint_brush_session_provider.h"
#include "app/state/perspective_warp_edit_provider.h"
#include "app/state/project_notifier.h"
#include "app/state/puppet_edit_provider.h"
#include "app/state/quick_mask_provider.h"
#include "app/state/selection/selection_mask_provider.h"
#include "app/state/selection/selection_state.h"
#include "app/state/selection/selection_target_layer_provider.h"
#include "app/state/selection_deform_lift_actions.h"
#include "app/state/selection_deform_lift_provider.h"
#include "app/state/sky_edit_provider.h"
#include "app/state/slices/selected_export_slice.h"
#include "app/state/text_editing_provider.h"
#include "app/state/tool_state.h"
#include "app/state/viewport_state.h"
#include "app/state/warp_edit_provider.h"
#include "toolkit/async/detach.h"

namespace kestrune {
namespace {

const Log& documentSessionManagerLog() {
  static const Log l("document sessions");
  return l;
}

toolkit::Size sizeOf(const CanvasSize& c) { return toolkit::Size(c.width, c.height); }

// Compares exactly, without a tolerance: unchanged sizes give the identical origin again, so any
// difference is a real move.
bool sameOrigin(toolkit::Offset a, toolkit::Offset b) { return a.dx == b.dx && a.dy == b.dy; }

// The canvas size of the live document, so that only a size change is heard.
const toolkit::Provider<CanvasSize> liveCanvasSizeProvider(
    [](toolkit::Ref& ref) { return ref.watch(editorDocumentProvider).canvasSize; }, "liveCanvasSize");

}  // namespace

// Lays the pages out in one column, each centred on the widest, with 120 units between them. Sizes
// 800 x 600 and 400 x 300 give the origins (0, 0) and (200, 720); a third page would start at y =
// 720 + 300 + 120 = 1140. An empty list gives no origins.
std::vector<toolkit::Offset> stackedPageOrigins(const std::vector<CanvasSize>& sizes) {
  double widest = 0;
  for (const CanvasSize& s : sizes) {
    if (s.width > widest) widest = s.width;  // NaN never wins
  }
  std::vector<toolkit::Offset> origins;
  origins.reserve(sizes.size());
  double y = 0;
  for (const CanvasSize& s : sizes) {
    origins.emplace_back((widest - s.width) / 2, y);
    y += s.height + 120;
  }
  return origins;
}

// ---- read-only ----

std::optional<std::string> DocumentSessionManager::activePageId() const {
  const DocumentSession* active = state().activeOrNull();
  if (active == nullptr) return std::nullopt;
  // The stored id as it stands, not resolved to the first page as DocumentSession::activePage does
  // when no page matches.
  return active->activePageId;
}

std::vector<PageState> DocumentSessionManager::pages() const {
  const DocumentSession* active = state().activeOrNull();
  // Copies of the stored records. The one of the active page can lag behind the live document
  // until the next capture is stored.
  return active == nullptr ? std::vector<PageState>{} : active->pages;
}

// Looks in the active tab alone, so a page of another tab reads as none, just as an unknown id
// does.
PageLock DocumentSessionManager::pageLockOf(const std::string& pageId) const {
  const DocumentSession* active = state().activeOrNull();
  if (active == nullptr) return PageLock::none;
  for (const PageState& p : active->pages) {
    if (p.id == pageId) return p.lock;
  }
  return PageLock::none;
}

// The pointer leads into the current list. Look it up again after anything that may set a new
// list, as captureSession does after its cancels.
const DocumentSession* DocumentSessionManager::byId(const std::string& sessionId) const {
  for (const DocumentSession& s : state().sessions) {
    if (s.id == sessionId) return &s;
  }
  return nullptr;
}

std::optional<toolkit::Size> DocumentSessionManager::paneSizeFor(const std::string& sessionId) const {
  return CanvasPaneGeometry::instance().sizeForSession(sessionId);
}

// ---- opening ----

EditorDocumentState DocumentSessionManager::_seedWatermarkPreset(EditorDocumentState document) {
  const WatermarkSettings& own = document.watermark;
  // A watermark counts as the document's own as soon as it is enabled, has text or has a logo, so
  // a disabled one with text left in it is not replaced by the preset.
  if (own.enabled || !own.text.empty() || own.logoAssetId) return document;
  if (container_ == nullptr) return document;
  const AppPreferences& prefs = container_->notifier(appPreferencesProvider).state();
  if (!prefs.watermarkPreset || !prefs.watermarkPreset->enabled) return document;
  std::optional<std::string> logoId;
  // Each seeded document gets a logo id of its own. The bytes are cached under it before the
  // document that names it is returned; without preset bytes the id stays empty.
  if (prefs.watermarkPresetLogoBytes) {
    logoId = IdGenerator::generate();
    WatermarkLogoCache::instance().putBytes(*logoId, *prefs.watermarkPresetLogoBytes);
  }
  return document.copyWith({.watermark = prefs.watermarkPreset->copyWith(logoId)});
}

DocumentSession DocumentSessionManager::_freshSession(EditorDocumentState document,
                                                      std::optional<std::string> filePath, bool isDirty,
                                                      PageLock lock) {
  std::string sessionId = IdGenerator::generate();  // drawn before the page id
  return DocumentSession::single(std::move(document), std::move(filePath), std::move(sessionId), isDirty, lock);
}

std::string DocumentSessionManager::openSession(EditorDocumentState document, std::optional<std::string> filePath,
                                                bool isDirty, bool seedWatermark) {
  // A document that comes with a file path keeps its watermark as it is; the preset is only for
  // documents without one.
  if (!filePath && seedWatermark) document = _seedWatermarkPreset(std::move(document));
  DocumentSession session = _freshSession(std::move(document), std::move(filePath), isDirty);
  // Copied now because the session is moved away on the next line.
  const std::string id = session.id;
  _appendAndActivate(std::move(session));
  if (container_ != nullptr) {
    // Must follow _appendAndActivate: hydrate restores the new session's default viewport, which
    // would undo an earlier fit.
    if (const DocumentSession* active = state().activeOrNull())
      container_->notifier(viewportProvider).fitToScreen(sizeOf(active->document().canvasSize));
  }
  // The new document's layers play their entrance, every page's top-level layers on the
  // active page's canvas size.
  if (const DocumentSession* active = state().activeOrNull()) {
    std::vector<LayerList> pages;
    for (const PageState& page : active->pages) pages.push_back(page.document.layers);
    LayerEntranceController::instance().arm(pages, sizeOf(active->document().canvasSize));
  }
  // AI results recorded while no document was filed move to this one.
  if (container_ != nullptr) container_->notifier(aiResultsProvider).adoptUnfiled(id);
  return id;
}

// captureSession writes none of these four into a tab record, so they are ended rather than kept.
// Opening a tab and switching pages both call this before they capture.
void DocumentSessionManager::closeTransientAiSessions() {
  if (container_ == nullptr) return;
  container_->notifier(expandFillProvider).dismiss();
  container_->notifier(generatePreviewSessionProvider).cancel();
  container_->notifier(aiEditSessionProvider).discard();
  container_->notifier(aiEditPromptProvider).setState(std::nullopt);
}

void DocumentSessionManager::_appendAndActivate(DocumentSession session) {
  closeTransientAiSessions();
  DocumentSessionList next;
  // Only the outgoing tab is captured, since the live values are its own. The records of the other
  // tabs were completed when they were left and are copied unchanged.
  const std::optional<std::string> activeId = state().activeId;
  for (const DocumentSession& s : state().sessions) {
    next.sessions.push_back(activeId && s.id == *activeId ? captureSession(s.id) : s);
  }
  next.sessions.push_back(session);
  next.activeId = session.id;
  // The new tab must be active before hydrate runs: setting its document can change the live
  // canvas size, and the listener for that reads the active tab's pages from the list.
  setState(std::move(next));
  hydrate(session, paneSizeFor(session.id));
}

// ---- capture and hydration ----

DocumentSession DocumentSessionManager::captureSession(const std::string& sessionId, bool reconcileSessions) {
  const DocumentSession* existing = byId(sessionId);
  // There are no live values to read here: the stored record is returned as it is, or for an
  // unknown tab a record with the id and nothing else.
  if (container_ == nullptr) {
    if (existing != nullptr) return *existing;
    DocumentSession blank;
    blank.id = sessionId;
    return blank;
  }
  // The cancels come before the live values are read, so whatever they put back is what gets
  // captured. With false the open sessions are left as they are.
  if (reconcileSessions) cancelPreviewSessions();
  existing = byId(sessionId);  // the cancels may have set a new list
  const ProjectState project = container_->notifier(projectProvider).state();
  const EditorDocumentState& live = container_->notifier(editorDocumentProvider).state();

  // The live values belong to the tab's active page, or to its first page when the active id
  // matches none. A new page id is drawn only when there is no page to start from.
  const PageState base = existing != nullptr && existing->activePage() != nullptr
                             ? *existing->activePage()
                             : PageState::initial(live, IdGenerator::generate());
  const std::optional<SelectionRegion> mask = container_->notifier(selectionMaskProvider).state();
  const std::optional<std::string> target = container_->notifier(selectionTargetLayerIdProvider).state();
  // The mask and the target layer each come with a clear flag, set exactly when the live value is
  // absent: the page then has to lose its old value, not keep it.
  const PageState captured = base.copyWith({
      .document = live,
      .selection = container_->notifier(selectionProvider).state(),
      .selectionMask = mask,
      .clearSelectionMask = !mask,
      .selectionTargetLayerId = target,
      .clearSelectionTargetLayerId = !target,
      .crop = container_->notifier(cropStateProvider).state(),
      .aiAction = container_->notifier(aiActionStateProvider).pageSnapshot(),
  });

  std::vector<PageState> pages;
  if (existing != nullptr) {
    pages = existing->pages;
    // Only the page with the captured id is replaced; the others have no live values and keep
    // their records.
    for (PageState& p : pages) {
      if (p.id == captured.id) p = captured;
    }
  } else {
    pages.push_back(captured);
  }

  DocumentSession out = existing != nullptr ? *existing : DocumentSession{};
  out.id = sessionId;
  out.pages = std::move(pages);
  // Taken from the captured page, not kept: if the stored id matched none of the tab's pages, it
  // now names the first of them.
  out.activePageId = captured.id;
  // History belongs to the tab and not to a page, so it is exported whole here and imported again
  // by hydrate. A page switch leaves the live stacks in place.
  out.history = historyManager != nullptr ? historyManager->exportStacks() : HistoryStacks{};
  out.viewport = container_->notifier(viewportProvider).state();
  out.filePath = project.filePath;
  out.isDirty = project.isDirty;
  out.lastSavedAt = project.lastSavedAt;
  out.cloudBinding = project.cloud;
  out.deviceId = project.deviceId;
  return out;
}

// Callers must make sure that a tab is active, as this throws otherwise. The captured record is
// only returned, not stored in the tab list.
PageState DocumentSessionManager::captureActive() {
  const DocumentSession* active = state().activeOrNull();
  if (active == nullptr)
    throw std::logic_error(
        "ProjectPagesController.captureActive() called with no active document - a page-lifecycle command must "
        "not dispatch without one.");
  const DocumentSession captured = captureSession(*state().activeId);
  return *captured.activePage();
}

// Makes a stored tab live: first the document, viewport, project binding and history, then the
// values of its active page. The session is read by reference throughout, so callers pass a copy
// of their own and not a record inside the list, which may be replaced while the providers change.
void DocumentSessionManager::hydrate(const DocumentSession& session, std::optional<toolkit::Size> paneSize) {
  if (container_ == nullptr) return;
  container_->notifier(editorDocumentProvider).setState(session.document());
  container_->notifier(viewportProvider).restore(session.viewport, paneSize);
  container_->notifier(projectProvider)
      .restoreSession({.cloud = session.cloudBinding,
                       .deviceId = session.deviceId,
                       .filePath = session.filePath,
                       .isDirty = session.isDirty,
                       .lastSavedAt = session.lastSavedAt});
  if (historyManager != nullptr) historyManager->importStacks(session.history);
  // False because the document was already set above. A tab without pages gets the blank document
  // and skips the page values.
  if (const PageState* page = session.activePage()) _hydratePage(*page, session.id, false);
}

// Puts a page's values live and ends the edits left over from the page before it. hydrate has set
// the document itself and passes false for restoreDocument, while _swapPage passes true. History
// and the viewport are left to the callers.
void DocumentSessionManager::_hydratePage(const PageState& page, const std::string& sessionId, bool restoreDocument) {
  if (container_ == nullptr) return;
  toolkit::ProviderContainer& c = *container_;
  // 1. The document.
  if (restoreDocument) c.notifier(editorDocumentProvider).setState(page.document);
  // 2. The page's "before" image for compare mode, unless one is held for it; the flatten
  //    warms the image caches it paints from.
  toolkit::detach(CompareBeforeImageCache::instance().captureIfAbsent(
                      CompareBeforeImageCache::keyFor(sessionId, page.id), compareBeforeDocumentOf(page.document)),
                  "compare before capture");
  // 3. The selected export slice.
  c.notifier(selectedExportSliceIdProvider).select(std::nullopt);
  // 4. The page-scoped values.
  c.notifier(selectionProvider).setState(page.selection);
  c.notifier(selectionMaskProvider).setState(page.selectionMask);
  c.notifier(selectionTargetLayerIdProvider).setState(page.selectionTargetLayerId);
  c.notifier(cropStateProvider).setState(page.crop);
  // 5. The AI action and the layer review.
  c.notifier(aiActionStateProvider).restore(page.aiAction);
  // Unlike the AI action above, the review takes nothing from the page.
  c.notifier(magicLayerReviewProvider).restore();
  // 6. The crop confirmation and the quick mask.
  c.notifier(cropConfirmationProvider).setState(std::nullopt);
  c.notifier(quickMaskProvider).setState(std::nullopt);
  // The live strokes sit in a cache of their own, which clearing the quick mask's state does not
  // name, so they are cleared by key.
  LiveMaskStrokeCache::instance().clearLayer(kQuickMaskStrokeKey);
  // 7. An open channel edit ends, drops its live strokes and gives its tool back.
  ChannelEditNotifier& channel = c.notifier(channelEditProvider);
  // The session is copied out of the notifier, because its channel id and previous tool are still
  // needed after the state has been cleared.
  if (const std::optional<ChannelEditSession> open = channel.state()) {
    channel.setState(std::nullopt);
    LiveMaskStrokeCache::instance().clearLayer(channelStrokeKey(open->channelId));
    c.notifier(toolProvider).setToolType(open->previousTool);
  }
  // 8. The transient tool states.
  c.notifier(interactionPhaseProvider).reset();
  c.notifier(cursorPositionProvider).setState(std::nullopt);
  c.notifier(textEditingProvider).stopEditing();
  c.notifier(groupRotationProvider).reset();
  c.notifier(imageCropStateProvider).cancel();
  // 9. The layer-style edit and its panel.
  c.notifier(layerStyleEditProvider).end();
  LayerStylePanel::close();
  // 10. Panels and AI sessions of the page.
  c.notifier(layerFxExpandedProvider).clear();
  c.notifier(layerFilterProvider).close();
  c.notifier(fillSessionProvider).resetSession();
  c.notifier(expandFillProvider).resetSession();
  c.notifier(generatePreviewSessionProvider).resetSession();
  c.notifier(aiEditSessionProvider).resetSession();
  c.notifier(aiEditPromptProvider).setState(std::nullopt);
  // 11. The live-edit caches are emptied here once they exist.
  // 12. The mask edit target.
  c.notifier(maskEditTargetProvider).exit();
}

// ---- dirty marks and the binding ----

void DocumentSessionManager::markSessionDirty(const std::string& sessionId) {
  // The active tab's flag lives in the project provider. A mark on the stored record alone would
  // be lost at the next capture, which copies the project's flag over it.
  if (state().activeId && *state().activeId == sessionId) {
    if (container_ != nullptr) container_->notifier(projectProvider).markDirty();
    return;
  }
  const DocumentSession* session = byId(sessionId);
  // An unknown tab is ignored, and a tab that is already dirty sets no new list.
  if (session == nullptr || session->isDirty) return;
  DocumentSessionList next = state();
  for (DocumentSession& s : next.sessions) {
    if (s.id == sessionId) s = s.copyWith({.isDirty = true});
  }
  setState(std::move(next));
}

void DocumentSessionManager::syncActiveBinding(const ProjectState& project) {
  const DocumentSession* active = state().activeOrNull();
  // Equal values leave the list and its listeners alone. This is to be expected right after
  // hydrate, which hands the same five values to the project provider.
  if (active == nullptr || active->sameBinding(project)) return;
  DocumentSessionList next = state();
  for (DocumentSession& s : next.sessions) {
    if (s.id != *next.activeId) continue;
    // Assigned field by field because copyWith takes no file path and cannot clear lastSavedAt: a
    // value absent from the project must become absent here too.
    s.filePath = project.filePath;
    s.isDirty = project.isDirty;
    s.lastSavedAt = project.lastSavedAt;
    s.cloudBinding = project.cloud;
    s.deviceId = project.deviceId;
  }
  setState(std::move(next));
}

// ---- closing ----

QCoro::Task<void> DocumentSessionManager::closeTab(std::string sessionId) {
  // Works on whichever tab is active, even when another one is being closed. The session id is
  // taken by value because the coroutine can resume after the caller's string is gone.
  commitActiveTextureSessions();
  try {
    auto bakes = PendingBakesRegistry::instance().awaitAll();
    co_await std::move(bakes);
  } catch (const std::exception& e) {
    // A bake that failed has still ended; the tab closes all the same.
    documentSessionManagerLog().warning(std::string("a background bake failed before a tab closed: ") + e.what());
  }
  // Looked up only after the wait, since tabs may have been opened, closed or activated in the
  // meantime. If the tab is gone by then, nothing more is done.
  const std::vector<DocumentSession>& sessions = state().sessions;
  const auto at =
      std::find_if(sessions.begin(), sessions.end(), [&](const DocumentSession& s) { return s.id == sessionId; });
  if (at == sessions.end()) co_return;
  // Kept as an index because the capture below may replace the list, and the iterator would still
  // point into the old one.
  const auto position = static_cast<std::size_t>(at - sessions.begin());
  const bool wasActive = state().activeId && *state().activeId == sessionId;
  if (wasActive && container_ != nullptr) {
    container_->notifier(generatePreviewSessionProvider).cancel();
    container_->notifier(aiEditSessionProvider).discard();
    container_->notifier(aiEditPromptProvider).setState(std::nullopt);
  }
  // The active tab's record may be older than its live document and history, so the captured copy
  // decides which resources are released. An inactive tab's record is already complete.
  const DocumentSession closed = wasActive ? captureSession(sessionId) : *at;  // the capture settles the previews

  DocumentSessionList next;
  for (const DocumentSession& s : state().sessions)
    if (s.id != sessionId) next.sessions.push_back(s);
  // The last tab is gone: there is no other tab to hydrate, so the live providers go back to their
  // defaults.
  if (next.sessions.empty()) {
    setState(DocumentSessionList{});
    _disposeTextures(closed);
    _releaseDocumentScoped(closed);
    _resetToNoDocument();
    co_return;
  }
  // The live values belong to another tab, which stays active, so no hydrate is needed.
  if (!wasActive) {
    next.activeId = state().activeId;
    setState(std::move(next));
    _disposeTextures(closed);
    _releaseDocumentScoped(closed);
    co_return;
  }
  // The left neighbour takes over, or the new first tab when the first was closed. With tabs A, B,
  // C, closing C (position 2) activates index 1, B; closing A activates index 0, which is now B.
  // The list is not empty here, so size() - 1 cannot wrap.
  const std::size_t nextAt = std::min(position == 0 ? 0 : position - 1, next.sessions.size() - 1);
  // Copied, since next is moved into the state before this record is hydrated.
  const DocumentSession activated = next.sessions[nextAt];
  next.activeId = activated.id;
  setState(std::move(next));
  _disposeTextures(closed);
  _releaseDocumentScoped(closed);
  hydrate(activated, paneSizeFor(activated.id));
}

// Covers the layers of every page, not just the active one, and then the history stacks. closeTab
// calls it after setting the list without this tab, so the list no longer offers a record whose
// resources are gone.
void DocumentSessionManager::_disposeTextures(const DocumentSession& session) {
  for (const PageState& page : session.pages) {
    for (const LayerWalkEntry& entry : walkLayers(page.document.layers)) disposeLayerResources(*entry.layer);
  }
  HistoryManager::disposeStacks(session.history);
}

// Drops what is filed under the tab's id. Page thumbnails are filed by page, so the page ids are
// gathered for them. The singleton caches are released even without a container; the stores need
// one.
void DocumentSessionManager::_releaseDocumentScoped(const DocumentSession& session) {
  std::vector<std::string> pageIds;
  pageIds.reserve(session.pages.size());
  for (const PageState& p : session.pages) pageIds.push_back(p.id);
  CompareBeforeImageCache::instance().release(session.id);
  if (container_ != nullptr) container_->notifier(appIconReimagineHistoryProvider).release(session.id);
  AppIconLookThumbnailCache::instance().release(session.id);
  if (container_ != nullptr) container_->notifier(appIconAiProvider).release(session.id);
  PageThumbnailCache::instance().releasePages(pageIds);
  if (container_ != nullptr) {
    toolkit::ProviderContainer& c = *container_;
    c.notifier(designChatProvider).drop(session.id);
    c.notifier(aiResultsProvider).drop(session.id);
    c.notifier(brandRecordProvider).drop(session.id);
    c.notifier(designThreadPicturesProvider).drop(session.id);
  }
}

// Brings the live side to the state of having no tab, once the last one has been closed and its
// resources released. Everything that hydrate would have replaced with another tab's values has to
// be emptied by hand here.
void DocumentSessionManager::_resetToNoDocument() {
  if (container_ != nullptr) {
    toolkit::ProviderContainer& c = *container_;
    c.notifier(layerStyleEditProvider).end();
    LayerStylePanel::close();
    c.notifier(layerFxExpandedProvider).clear();
    (void)c.notifier(layerFilterProvider).close();
    c.notifier(expandFillProvider).dismiss();
    (void)c.notifier(fillSessionProvider).resetSession();
    (void)c.notifier(generatePreviewSessionProvider).resetSession();
    c.notifier(aiEditSessionProvider).resetSession();
    c.notifier(aiEditPromptProvider).setState(std::nullopt);
    c.notifier(editorDocumentProvider).setState(EditorDocumentState{});
    c.notifier(viewportProvider).restore(ViewportState{});
    c.notifier(selectionProvider).setState(SelectionState{});
    c.notifier(selectionMaskProvider).setState(std::nullopt);
    c.notifier(selectionTargetLayerIdProvider).setState(std::nullopt);
    c.notifier(cropStateProvider).setState(CropState{});
    c.notifier(aiActionStateProvider).restore(AiActionState::idle());
    c.notifier(magicLayerReviewProvider).restore();
    c.notifier(cropConfirmationProvider).setState(std::nullopt);
    c.notifier(projectProvider).reset();
    // closeTab has already dropped the closed tab's own entries; clearAll also removes any that
    // are filed under other ids.
    c.notifier(designChatProvider).clearAll();
    c.notifier(aiResultsProvider).clearAll();
    c.notifier(brandRecordProvider).clearAll();
    c.notifier(designThreadPicturesProvider).clearAll();
    c.notifier(compareModeProvider).disable();
  }
  // The history manager is no provider, so it is emptied even when there is no container.
  if (historyManager != nullptr) historyManager->importStacks(HistoryStacks{});
  if (container_ != nullptr) {
    toolkit::ProviderContainer& c = *container_;
    c.notifier(interactionPhaseProvider).reset();
    c.notifier(cursorPositionProvider).setState(std::nullopt);
    c.notifier(textEditingProvider).stopEditing();
    c.notifier(groupRotationProvider).reset();
    c.notifier(imageCropStateProvider).cancel();
  }
  clearAllDocumentCaches();
}

// ---- open edit sessions ----

void DocumentSessionManager::cancelActiveReimagineSession() {
  // Needs a container; cancelPreviewSessions has tested for one before it calls this.
  toolkit::ProviderContainer& c = *container_;
  AppIconReimagineNotifier& reimagine = c.notifier(appIconReimagineProvider);
  if (!reimagine.state()) return;
  EditorDocumentNotifier& document = c.notifier(editorDocumentProvider);
  AppIconStudioController& studio = c.notifier(appIconStudioProvider);
  // A copy, because the helper is given a callback that ends the session and may still need its
  // values afterwards.
  const AppIconReimagineSession session = *reimagine.state();
  restoreAndEndAppIconReimagineSession(
      document.state(), [&reimagine] { reimagine.end(); },
      [&document](EditorDocumentState next) { document.replaceState(std::move(next)); }, session,
      [&studio](const AppIconDesignState& design) { studio.setDesign(design); });
  closeAppIconAiPanel();
}

// Closes open edit sessions without committing them. The tests before the resets keep a session
// that is not open from setting a state, so a capture with nothing open does not disturb those
// providers.
void DocumentSessionManager::cancelPreviewSessions() {
  if (container_ == nullptr) return;
  toolkit::ProviderContainer& c = *container_;
  if (c.notifier(warpEditStateProvider).state().isOpen) c.notifier(warpEditStateProvider).setState(WarpEditState{});
  if (c.notifier(puppetEditStateProvider).state().isOpen)
    c.notifier(puppetEditStateProvider).setState(PuppetEditState{});
  if (c.notifier(perspectiveWarpEditStateProvider).state().isOpen)
    c.notifier(perspectiveWarpEditStateProvider).setState(PerspectiveWarpEditState{});
  cancelSelectionDeformLiftRaw(c.notifier(selectionDeformLiftProvider));
  if (c.notifier(frameContentEditProvider).state()) c.notifier(frameContentEditProvider).setState(std::nullopt);
  if (c.notifier(layerStyleEditProvider).state()) c.notifier(layerStyleEditProvider).end();
  cancelActiveReimagineSession();
  if (c.notifier(liquifySessionProvider).state()) c.notifier(liquifySessionProvider).setState(std::nullopt);
  if (c.notifier(cloneSessionProvider).state()) c.notifier(cloneSessionProvider).setState(std::nullopt);
  if (c.notifier(paintBrushSessionProvider).state()) c.notifier(paintBrushSessionProvider).setState(std::nullopt);
  if (c.notifier(skyEditStateProvider).state().isOpen) c.notifier(skyEditStateProvider).setState(SkyEditState{});
  cancelMaskRefineSession(c);
  c.notifier(layerSoloProvider).restoreAndClear();
}

// Tells whether a session was open. Ending it means no more than clearing its state; nothing is
// written to the document here.
bool DocumentSessionManager::commitActiveCloneSession() {
  if (container_ == nullptr || !container_->notifier(cloneSessionProvider).state()) return false;
  container_->notifier(cloneSessionProvider).setState(std::nullopt);
  return true;
}

// Works like the clone session above: false when no brush session is open or there is no
// container.
bool DocumentSessionManager::commitActivePaintBrushSession() {
  if (container_ == nullptr || !container_->notifier(paintBrushSessionProvider).state()) return false;
  container_->notifier(paintBrushSessionProvider).setState(std::nullopt);
  return true;
}

// Again only the state is cleared, and the result tells whether there was a floating selection.
bool DocumentSessionManager::commitActiveFloatingSelection() {
  if (container_ == nullptr || !container_->notifier(floatingSelectionProvider).state()) return false;
  container_->notifier(floatingSelectionProvider).setState(std::nullopt);
  return true;
}

bool DocumentSessionManager::commitActiveSelectionDeformLift() {
  if (container_ == nullptr) return false;
  SelectionDeformLiftNotifier& lift = container_->notifier(selectionDeformLiftProvider);
  if (!lift.state()) return false;
  // Unlike the three methods above, this hands over the document notifier as well, so committing a
  // lift can change the live document.
  commitSelectionDeformLiftRaw(container_->notifier(editorDocumentProvider), lift);
  return true;
}

// Tries all four whatever the earlier ones return. The result is that of the deform lift alone.
bool DocumentSessionManager::commitActiveTextureSessions() {
  commitActiveCloneSession();
  commitActivePaintBrushSession();
  commitActiveFloatingSelection();
  return commitActiveSelectionDeformLift();
}

// _swapPage runs this before its capture: anything the commit writes to the live document has to
// be there before the page is captured and the next page's document replaces it.
void DocumentSessionManager::commitActiveLiquifySession() {
  if (container_ != nullptr) commitLiquifySession(*container_);
}

// ---- page switch ----

void DocumentSessionManager::focusPageForHistory(const std::string& pageId) {
  const DocumentSession* active = state().activeOrNull();
  if (active == nullptr || active->activePageId == pageId) return;
  // Tested here because _swapPage ends the open sessions before it finds out that a page is
  // missing.
  const bool known =
      std::any_of(active->pages.begin(), active->pages.end(), [&](const PageState& p) { return p.id == pageId; });
  if (!known) return;
  // Copied, since active points into the list that _swapPage replaces.
  const DocumentSession session = *active;
  // False leaves the preview sessions that captureSession would cancel open during the capture.
  _swapPage(session, pageId, false);
}

void DocumentSessionManager::_swapPage(const DocumentSession& session, const std::string& pageId,
                                       bool reconcileSessions) {
  if (container_ == nullptr) return;
  toolkit::ProviderContainer& c = *container_;
  // 1. The transient AI sessions of the page being left.
  closeTransientAiSessions();
  // 2. The liquify commit and the first three cancels.
  commitActiveLiquifySession();
  // The warp, puppet and perspective edits are closed whatever reconcileSessions says; the capture
  // would cancel them only when it is true.
  if (c.notifier(warpEditStateProvider).state().isOpen) c.notifier(warpEditStateProvider).setState(WarpEditState{});
  if (c.notifier(puppetEditStateProvider).state().isOpen)
    c.notifier(puppetEditStateProvider).setState(PuppetEditState{});
  if (c.notifier(perspectiveWarpEditStateProvider).state().isOpen)
    c.notifier(perspectiveWarpEditStateProvider).setState(PerspectiveWarpEditState{});
  // 3. The page being left keeps the live values.
  const DocumentSession captured = captureSession(session.id, reconcileSessions);
  // 4, 5. The target page becomes the active page of the tab.
  const PageState* target = nullptr;
  for (const PageState& p : captured.pages) {
    if (p.id == pageId) target = &p;
  }
  // The new list has not been stored yet, so the tab stays on its page, but the sessions ended
  // above stay ended.
  if (target == nullptr) return;
  const PageState page = *target;
  // Read after the capture, whose cancels may have set a new list.
  DocumentSessionList next = state();
  for (DocumentSession& s : next.sessions) {
    // The whole captured record goes in, so the page being left is saved and the new one made
    // active in a single change.
    if (s.id == captured.id) s = captured.copyWith({.activePageId = pageId});
  }
  // Has to precede steps 6 and 7: the origin calculation takes the live canvas size for whichever
  // page the list names as active, so both must be the target page by then.
  setState(std::move(next));
  // 6. The page's values go live.
  _hydratePage(page, captured.id, true);
  // 7. The viewport follows the page's origin.
  const toolkit::Offset origin = pageOriginRespectingStudioOrSinglePage(captured.pages, pageId);
  ViewportNotifier& viewport = c.notifier(viewportProvider);
  if (!sameOrigin(origin, viewport.state().activePageOrigin)) viewport.setActivePageOrigin(origin);
}

// ---- page origins ----

toolkit::Offset DocumentSessionManager::pageOriginRespectingStudioOrSinglePage(const std::vector<PageState>& pages,
                                                                               const std::string& pageId) {
  if (container_ == nullptr) return {};
  toolkit::ProviderContainer& c = *container_;
  // In a studio spread or in single-page mode the stacking does not apply and the origin is (0,
  // 0). An unknown page gets the same.
  if (c.notifier(viewportProvider).state().studioSpread) return {};
  if (c.notifier(canvasDisplayModeProvider).state() == CanvasDisplayMode::singlePage) return {};
  // One past the end stands for "not found".
  std::size_t index = pages.size();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].id == pageId) {
      index = i;
      break;
    }
  }
  if (index == pages.size()) return {};
  const std::optional<std::string> livePage = activePageId();
  const CanvasSize liveSize = c.notifier(editorDocumentProvider).state().canvasSize;
  std::vector<CanvasSize> sizes;
  sizes.reserve(pages.size());
  // The record of the active page may still hold the size from its last capture, so the live size
  // is used in its place.
  for (const PageState& p : pages) sizes.push_back(livePage && p.id == *livePage ? liveSize : p.document.canvasSize);
  return stackedPageOrigins(sizes)[index];
}

// A new size can move the active page within the column. If it lies below an 800 x 600 page and
// grows from 400 to 1000 wide, the widest page is now 1000, so its x goes from 200 to 0 while its
// y stays at 720.
void DocumentSessionManager::_liveCanvasSizeChanged() {
  if (container_ == nullptr) return;
  const DocumentSession* active = state().activeOrNull();
  // A lone page is centred on itself and starts the column, so its origin is (0, 0) at any size.
  if (active == nullptr || active->activePageId.empty() || active->pages.size() <= 1) return;
  const std::vector<PageState> pagesNow = active->pages;
  const std::string pageId = active->activePageId;
  const toolkit::Offset origin = pageOriginRespectingStudioOrSinglePage(pagesNow, pageId);
  ViewportNotifier& viewport = container_->notifier(viewportProvider);
  if (!sameOrigin(origin, viewport.state().activePageOrigin)) viewport.setActivePageOrigin(origin);
}

void DocumentSessionManager::_recomputeActivePageOriginForModeChange() {
  if (container_ == nullptr) return;
  const DocumentSession* active = state().activeOrNull();
  if (active == nullptr) return;
  const std::vector<PageState> pagesNow = active->pages;
  const toolkit::Offset origin = pageOriginRespectingStudioOrSinglePage(pagesNow, active->activePageId);
  ViewportNotifier& viewport = container_->notifier(viewportProvider);
  // With several pages outside a studio spread the view is brought to the active page even if its
  // origin is the same as before. In the other cases the origin is set only when it differs.
  if (!viewport.state().studioSpread && pagesNow.size() > 1) {
    viewport.focusPageAnimated(origin, sizeOf(container_->notifier(editorDocumentProvider).state().canvasSize));
  } else if (!sameOrigin(origin, viewport.state().activePageOrigin)) {
    viewport.setActivePageOrigin(origin);
  }
}

// ---- outside edits ----

bool DocumentSessionManager::hasInFlightAiWork() {
  if (container_ == nullptr) return false;
  // An expand fill counts only while it is generating; one that is merely open in another phase
  // does not.
  return container_->notifier(aiActionStateProvider).state().isRunning ||
         container_->notifier(expandFillProvider).state().phase == ExpandFillPhase::generating;
}

bool DocumentSessionManager::hasActivePreviewSession() {
  if (container_ == nullptr) return false;
  toolkit::ProviderContainer& c = *container_;
  // Only these five kinds of session count. Warp, puppet, clone and brush sessions are not among
  // them, and a new kind has to be added here to hold up outside edits.
  return c.notifier(layerStyleEditProvider).state().has_value() || c.notifier(appIconReimagineProvider).state().has_value() ||
         c.notifier(liquifySessionProvider).state().has_value() ||
         c.notifier(selectionDeformLiftProvider).state().has_value() ||
         c.notifier(maskRefineSessionProvider).state().has_value();
}

// Gives the first reason that applies, or nothing when the edit may go ahead. Passing false for
// requireDocument skips only the test for an open document.
std::optional<std::string> DocumentSessionManager::externalEditBlocked(bool requireDocument) {
  if (requireDocument && state().activeOrNull() == nullptr) return "no document is open";
  if (container_ != nullptr && container_->notifier(interactionPhaseProvider).state() != InteractionPhase::idle)
    return "the user is mid-gesture on the canvas";
  if (hasInFlightAiWork()) return "an AI generation is running";
  if (PendingBakesRegistry::instance().hasPending()) return "a brush stroke is still encoding";
  // Comes before the wider test below, which also covers a lift but would report it in general
  // words.
  if (container_ != nullptr && container_->notifier(selectionDeformLiftProvider).state())
    return "a selection deform lift is open";
  if (hasActivePreviewSession()) return "an edit session is open on the canvas";
  return std::nullopt;
}

const toolkit::StateNotifierProvider<DocumentSessionManager> documentSessionManagerProvider(
    [](toolkit::Ref& ref) {
      // The listeners keep the raw pointer, which stays valid when the unique_ptr is returned:
      // only the ownership moves, not the object.
      auto manager = std::make_unique<DocumentSessionManager>(&ref.container());
      DocumentSessionManager* m = manager.get();
      // The display mode and the live canvas size can both shift the active page's origin without
      // a page switch, so each has its own listener.
      ref.listen(canvasDisplayModeProvider,
                 [m](const CanvasDisplayMode&) { m->_recomputeActivePageOriginForModeChange(); });
      ref.listen(liveCanvasSizeProvider, [m](const CanvasSize&) { m->_liveCanvasSizeChanged(); });
      return manager;
    },
    "documentSessionManager");

}  // namespace kestrune
