#pragma once
// The live frame under the showcase's region blur: the child (the texture view) shown as it
// is, and while a blur region with a positive strength is in effect, a blurred copy of each
// new live frame laid over it, sharp inside the region and blurred outside it, as exports
// blur their frames.
#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/image.h"

namespace toolkit {
class TextureRegistrar;
}

namespace kestrune {

class ShowcaseRegionBlurView : public QWidget {
 public:
  // `child` fills the view; frames of `textureId` are read from `textures` for the blur.
  ShowcaseRegionBlurView(QWidget* child, toolkit::TextureRegistrar* textures, QWidget* parent = nullptr);
  ~ShowcaseRegionBlurView() override;

  void setKey(std::optional<ShowcaseBlurKey> key);
  const std::optional<ShowcaseBlurKey>& key() const { return key_; }
  void setTextureId(std::optional<std::int64_t> id);
  // True while a blurred copy is laid over the child.
  bool blurring() const;
  // Blurred frames finished so far (tests and benchmarks wait on it).
  std::uint64_t blurredFrames() const { return blurred_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Layer;
  void refresh();
  QCoro::Task<void> _blur(toolkit::Image frame, ShowcaseBlurKey key, std::uint64_t generation);

  QWidget* child_;
  toolkit::TextureRegistrar* textures_;
  std::optional<ShowcaseBlurKey> key_;
  std::optional<std::int64_t> textureId_;
  Layer* layer_ = nullptr;
  std::uint64_t blurred_ = 0;
  std::uint64_t generation_ = 0;
  bool running_ = false;
  bool waiting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QMetaObject::Connection frames_;
};

}  // namespace kestrune
