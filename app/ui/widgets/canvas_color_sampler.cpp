#include "app/ui/widgets/canvas_color_sampler.h"

#include <utility>

namespace kestrune {

CanvasColorSampler::CanvasColorSampler(Flatten flatten) : flatten_(std::move(flatten)) {}

CanvasColorSampler::~CanvasColorSampler() { shared_->alive = false; }

void CanvasColorSampler::refreshComposite(const EditorDocumentState& state) {
  const std::uint64_t generation = ++shared_->generation;
  (void)_refresh(shared_, flatten_, state, generation);
}

QCoro::Task<void> CanvasColorSampler::_refresh(std::shared_ptr<Shared> shared, Flatten flatten,
                                               EditorDocumentState state, std::uint64_t generation) {
  try {
    QCoro::Task<toolkit::Image> flattening = flatten(std::move(state));
    toolkit::Image image = co_await std::move(flattening);
    std::vector<std::uint8_t> rgba = image.straightBytes();
    const int width = image.width(), height = image.height();
    image = toolkit::Image();  // the flattened image is ours: let it go now
    if (!shared->alive || shared->generation != generation || rgba.empty()) co_return;
    shared->composite = Composite{generation, width, height, std::move(rgba)};
  } catch (...) {
    // A failed flatten leaves the previous composite; the pick samples nothing new.
  }
}

}  // namespace kestrune
