#pragma once
// Filament 1.9.25 folds colour grading into the colour pass as a subpass whenever
// the driver offers GL_EXT_shader_framebuffer_fetch and no bloom, depth of field,
// TAA or MSAA needs a separate pass. On Mesa's software rasteriser that path draws
// post-processed views black (with FXAA) or leaves them ungraded (without). The
// library therefore hides the extension from Mesa before any GL context exists,
// which sends Filament down its separate colour-grading pass.
#include <string>

#include "rendering/visibility.h"

namespace corvane::rendering {

// The value MESA_EXTENSION_OVERRIDE gets from its current value (null: unset):
// the current value with the framebuffer-fetch extensions disabled. An extension
// the current value already names, with "+" or "-", keeps the user's choice.
CORVANE_API std::string extensionOverrideWithoutFramebufferFetch(const char* current);

// Applies that value to the process environment. Mesa reads it once, when the
// process's first GL context is made; the library calls it when it is loaded.
CORVANE_API void hideFramebufferFetchFromMesa();

}  // namespace corvane::rendering
