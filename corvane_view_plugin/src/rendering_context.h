#pragma once
// The engine library's rendering-surface context that the plug-in holds.
#include "surface/pixel_surface_context.h"

namespace corvane::viewhost::windows {
using RenderingContext = corvane::surface::PixelSurfaceContext;
}
