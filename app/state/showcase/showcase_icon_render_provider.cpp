/*
 * Builds the provider value, a coroutine that renders the composite icon at the requested size and
 * variant.
 */
#include "app/state/showcase/showcase_icon_render_provider.h"

#include <utility>

#include "app/state/export/appicon_export_service.h"

namespace kestrune {

const toolkit::Provider<ShowcaseIconRender> showcaseIconRenderProvider(
    [](toolkit::Ref&) -> ShowcaseIconRender {
      return [](EditorDocumentState document, AppIconVariant variant, int size) -> QCoro::Task<toolkit::Image> {
        // Lives in the coroutine frame, so the service stays alive until the awaited render has
        // finished.
        const AppIconExportService service;
        QCoro::Task<toolkit::Image> rendering =
            service.render(std::move(document), AppIconSource::composite, size, variant);
        co_return co_await std::move(rendering);
      };
    },
    "showcaseIconRender");

}  // namespace kestrune
