#pragma once
// The renderer of the app icon from the icon document, as the showcase puts it on the
// device screens.
#include <QCoroTask>

#include <functional>

#include "app/services/templates/appicon_vocabulary.h"
#include "app/state/editor_document_state.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// (document, variant, side in pixels) -> the composite app icon of the document.
using ShowcaseIconRender = std::function<QCoro::Task<toolkit::Image>(EditorDocumentState, AppIconVariant, int)>;
// Each call renders the composite icon of the document through a fresh AppIconExportService.
extern const toolkit::Provider<ShowcaseIconRender> showcaseIconRenderProvider;

}  // namespace kestrune
