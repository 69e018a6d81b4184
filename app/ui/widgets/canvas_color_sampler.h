#pragma once
// The flattened copy of the active page that a colour pick from the canvas samples: each
// refresh flattens the given document in the background and keeps its straight RGBA pixels,
// unless a newer refresh started meanwhile. Failures are swallowed. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/state/editor_document_state.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class CanvasColorSampler {
 public:
  // Flattens a document into one image (the export service's layer flattening).
  using Flatten = std::function<QCoro::Task<toolkit::Image>(EditorDocumentState)>;

  // The page's pixels as the newest finished refresh left them.
  struct Composite {
    std::uint64_t generation = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // straight alpha, row-major, 4 bytes per pixel
  };

  explicit CanvasColorSampler(Flatten flatten);
  ~CanvasColorSampler();
  CanvasColorSampler(const CanvasColorSampler&) = delete;
  CanvasColorSampler& operator=(const CanvasColorSampler&) = delete;

  // Returns at once; the flatten runs asynchronously and only the newest refresh's result
  // is kept.
  void refreshComposite(const EditorDocumentState& state);

  std::uint64_t generation() const { return shared_->generation; }
  const std::optional<Composite>& composite() const { return shared_->composite; }

 private:
  struct Shared {
    std::uint64_t generation = 0;
    std::optional<Composite> composite;
    bool alive = true;
  };
  static QCoro::Task<void> _refresh(std::shared_ptr<Shared> shared, Flatten flatten, EditorDocumentState state,
                                    std::uint64_t generation);

  Flatten flatten_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace kestrune
