#include "app/ui/showcase/showcase_region_blur_view.h"

#include <QResizeEvent>

#include "toolkit/textures/texture_registrar.h"

namespace kestrune {

class ShowcaseRegionBlurView::Layer : public QWidget {
 public:
  using QWidget::QWidget;
};

ShowcaseRegionBlurView::ShowcaseRegionBlurView(QWidget* child, toolkit::TextureRegistrar* textures, QWidget* parent)
    : QWidget(parent), child_(child), textures_(textures) {
  child_->setParent(this);
  child_->setGeometry(rect());
  child_->show();
}

ShowcaseRegionBlurView::~ShowcaseRegionBlurView() {
  *alive_ = false;
  if (frames_) disconnect(frames_);
}

void ShowcaseRegionBlurView::setKey(std::optional<ShowcaseBlurKey> key) {
  if (key_ == key) return;
  key_ = std::move(key);
  refresh();
}

void ShowcaseRegionBlurView::setTextureId(std::optional<std::int64_t> id) {
  if (textureId_ == id) return;
  textureId_ = id;
  refresh();
}

bool ShowcaseRegionBlurView::blurring() const { return layer_ && layer_->isVisible(); }

void ShowcaseRegionBlurView::resizeEvent(QResizeEvent*) {
  child_->setGeometry(rect());
  if (layer_) layer_->setGeometry(rect());
  refresh();
}

void ShowcaseRegionBlurView::refresh() { ++generation_; }

}  // namespace kestrune
