#include "app/state/showcase/showcase_icon_render_provider.h"

namespace kestrune {

const toolkit::Provider<ShowcaseIconRender> showcaseIconRenderProvider(
    [](toolkit::Ref&) { return ShowcaseIconRender(); }, "showcaseIconRender");

}  // namespace kestrune
