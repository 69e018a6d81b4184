/*
 * Keeps the stored "before" images in step with canvas changes. followCanvasRemap looks up the
 * active session and page, then either captures the document anew or hands the change's matrix to
 * the image cache.
 */
#include "app/state/compare_mode_provider.h"

#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/export/flatten_layers.h"
#include "toolkit/async/detach.h"

namespace kestrune {

// The closure holds its own copy of the document, so it can be flattened later without seeing
// edits made since.
CompareBeforeDocument compareBeforeDocumentOf(const EditorDocumentState& document) {
  return {toolkit::Size{document.canvasSize.width, document.canvasSize.height},
          [document]() { return flattenLayers(document); }};
}

void CompareModeNotifier::followCanvasRemap(const std::optional<CanvasRemap>& remap) {
  if (container_ == nullptr) return;
  DocumentSessionManager& sessions = container_->notifier(documentSessionManagerProvider);
  const std::optional<std::string> sessionId = sessions.activeSessionId();
  const std::optional<std::string> pageId = sessions.activePageId();
  if (!sessionId || !pageId) return;
  CompareBeforeImageCache& cache = CompareBeforeImageCache::instance();
  const std::string key = CompareBeforeImageCache::keyFor(*sessionId, *pageId);
  if (!remap) {
    // The document is read here, but nothing waits for the capture, which runs detached.
    toolkit::detach(cache.capture(key, compareBeforeDocumentOf(container_->read(editorDocumentProvider))),
                    "compare before capture");
  } else if (remap->wholeSession) {
    // Takes the bare session id, because a key from keyFor would name just one page.
    cache.remapSession(*sessionId, remap->matrix);
  } else {
    cache.remap(key, remap->matrix);
  }
}

const toolkit::StateNotifierProvider<CompareModeNotifier> compareModeProvider(
    [](toolkit::Ref& ref) { return std::make_unique<CompareModeNotifier>(&ref.container()); }, "compareMode");

}  // namespace kestrune
