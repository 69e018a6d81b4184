/*
 * Builds the shared, read-only template catalog from the built-in library inside the provider's
 * create function, so readers of one container share it.
 */
#include "app/state/showcase/showcase_templates_provider.h"

#include "app/services/showcase/showcase_template_library.h"

namespace kestrune {

const toolkit::Provider<std::shared_ptr<const ShowcaseTemplateCatalog>> showcaseTemplatesProvider(
    [](toolkit::Ref&) {
      return std::make_shared<const ShowcaseTemplateCatalog>(ShowcaseTemplateCatalog{showcaseTemplateLibrary()});
    },
    "showcaseTemplates");

}  // namespace kestrune
