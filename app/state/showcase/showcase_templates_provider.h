#pragma once
// The built-in camera-move templates of the showcase, made once for the application.
#include <memory>

#include "app/services/showcase/showcase_templates.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

extern const toolkit::Provider<std::shared_ptr<const ShowcaseTemplateCatalog>> showcaseTemplatesProvider;

}  // namespace kestrune
