// The backend's screen, deck and backdrop textures and the colour finish of model
// surfaces. One texture per role: a replacement is bound first, then the texture it
// replaced is destroyed; the owning field is read after the upload's own awaits, so two
// operations interleaving at their awaits never destroy the same texture twice.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "app/core/huge_pages.h"
#include "app/core/log.h"
#include "app/core/color/gradient_ramp.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "toolkit/async/worker.h"
#include "toolkit/canvas/parallel.h"

namespace kestrune {

namespace {

const Log kCorvaneShowcaseBackendTexturesLog("showcase");

// The image drawn unscaled at (8, 8) on a transparent canvas 16 pixels wider and taller.
toolkit::Image withTransparentBorder(const toolkit::Image& image) {
  const int w = image.width() + 16, h = image.height() + 16;
  std::vector<std::uint8_t> out(std::size_t(w) * h * 4, 0);
  const std::uint8_t* src = image.premultipliedData();
  if (src) {
    for (int y = 0; y < image.height(); ++y) {
      std::memcpy(&out[(std::size_t(y + 8) * w + 8) * 4], src + std::size_t(y) * image.width() * 4,
                  std::size_t(image.width()) * 4);
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, std::move(out));
}

}  // namespace

std::vector<std::uint8_t> showcaseStraightPixels(const toolkit::Image& image) {
  const std::uint8_t* src = image.premultipliedData();
  if (!src) return {};
  // Tens of megabytes of fresh memory for a phone screen: on huge pages its first touch costs
  // a fraction of what small pages cost, and those pages come in on the pool at once, so the
  // bands that follow write memory that is already there.
  std::vector<std::uint8_t> px;
  px.reserve(image.byteCount());
  adviseHugePages(px);
  toolkit::populatePagesInParallel(px.data(), px.capacity());
  px.resize(image.byteCount());
  // Each band reads its premultiplied rows and writes their straight form in one pass.
  const std::size_t row = std::size_t(image.width()) * 4;
  toolkit::parallelFor(image.height(), 64, [&px, src, row](int begin, int end) {
    const std::size_t at = row * std::size_t(begin);
    toolkit::unpremultiplyInto(src + at, px.data() + at, std::size_t(end - begin) * row / 4);
  });
  return px;
}

QCoro::Task<void> CorvaneShowcaseBackend::_destroyTexture(std::shared_ptr<viewer::Texture> texture) {
  if (!texture) co_return;
  QCoro::Task<void> step = texture->destroy();
  co_await std::move(step);
}

QCoro::Task<std::shared_ptr<viewer::Texture>> CorvaneShowcaseBackend::_uploadImage(toolkit::Image image) {
  // The materials blend with straight alpha. A phone screen is tens of megabytes: its
  // conversion runs off the UI thread, which the engine's replies wait for.
  std::vector<std::uint8_t> rgba;
  if (!image.isNull()) {
    QCoro::Task<std::vector<std::uint8_t>> converting =
        toolkit::runOnWorker("showcase straight pixels", [image] { return showcaseStraightPixels(image); });
    rgba = co_await std::move(converting);
  }
  if (image.isNull() || rgba.empty()) throw std::logic_error("Showcase image could not be read");
  _v();
  QCoro::Task<std::shared_ptr<viewer::Texture>> uploading = _upload(std::move(rgba), image.width(), image.height());
  co_return co_await std::move(uploading);
}

QCoro::Task<void> CorvaneShowcaseBackend::setIconTexture(toolkit::Image image) {
  // 1.
  if (!mainScreen_) throw std::logic_error("Showcase backend not started");
  // 2. An image that cannot be read fails as such (its border alone would read as a clear
  // icon and replace the old one).
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
    throw std::logic_error("Showcase image could not be read");
  }
  QCoro::Task<std::shared_ptr<viewer::Texture>> uploading = _uploadImage(withTransparentBorder(image));
  std::shared_ptr<viewer::Texture> texture = co_await std::move(uploading);
  // 3. - 4.
  const double pad = 8.0 / (image.width() + 16);
  for (const auto& instance : {mainScreen_, outerScreen_}) {
    if (!instance) continue;
    instance->setParameterTexture("icon", *texture, *sampler_);
    instance->setParameterFloat("iconPad", pad);
  }
  // 5.
  std::shared_ptr<viewer::Texture> previous = std::exchange(iconTexture_, texture);
  iconPad_ = pad;
  if (deck_) deck_->bindIcon(*texture, pad);
  QCoro::Task<void> step = _destroyTexture(std::move(previous));
  co_await std::move(step);
  // 6.
  if (lastState_) _applyIcon(*lastState_);
}

QCoro::Task<void> CorvaneShowcaseBackend::setScreenTexture(toolkit::Image image, std::optional<ShowcaseIconSlots> iconSlots,
                                                           ShowcaseScreenSlot slot, std::optional<toolkit::Image> wallpaper) {
  // 1.
  const bool outer = slot == ShowcaseScreenSlot::outer;
  std::shared_ptr<viewer::MaterialInstance> instance = outer ? outerScreen_ : mainScreen_;
  if (!instance) throw std::logic_error("Showcase backend not started");
  // 2. Both uploads finish before anything is bound, so a failed one leaves the old screen.
  QCoro::Task<std::shared_ptr<viewer::Texture>> uploading = _uploadImage(image);
  std::shared_ptr<viewer::Texture> texture = co_await std::move(uploading);
  std::shared_ptr<viewer::Texture> wall;
  if (wallpaper) {
    std::exception_ptr failure;
    try {
      uploading = _uploadImage(*wallpaper);
      wall = co_await std::move(uploading);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      QCoro::Task<void> dropping = _destroyTexture(std::move(texture));
      co_await std::move(dropping);
      std::rethrow_exception(failure);
    }
  }
  // 4. (before the wallpaper's awaits, so the parameter and the owning field agree)
  instance->setParameterTexture("screen", *texture, *sampler_);
  std::shared_ptr<viewer::Texture> previous;
  if (outer) {
    previous = std::exchange(outerScreenTexture_, texture);
    outerPixelSize_.reset();
    outerPixels_.reset();
    outerIconSlots_ = iconSlots;
  } else {
    previous = std::exchange(mainScreenTexture_, texture);
    if (deck_) deck_->bindScreen(*texture);
    mainPixelSize_.reset();
    mainPixels_.reset();
    mainIconSlots_ = iconSlots;
  }
  // 3.
  QCoro::Task<void> step = _setWallpaper(slot, wall);
  co_await std::move(step);
  // 5.
  step = _destroyTexture(std::move(previous));
  co_await std::move(step);
  if (lastState_) _applyIcon(*lastState_);
}

QCoro::Task<void> CorvaneShowcaseBackend::_setWallpaper(ShowcaseScreenSlot slot, std::shared_ptr<viewer::Texture> texture) {
  const bool outer = slot == ShowcaseScreenSlot::outer;
  const std::shared_ptr<viewer::MaterialInstance>& instance = outer ? outerScreen_ : mainScreen_;
  if (instance) {
    const viewer::Texture& shown = texture ? *texture : *placeholder_;
    instance->setParameterTexture("wallpaper", shown, *sampler_);
    instance->setParameterFloat("wallOn", texture ? 1 : 0);
  }
  std::shared_ptr<viewer::Texture> previous = std::exchange(outer ? outerWallpaper_ : mainWallpaper_, texture);
  if (previous == texture) co_return;
  QCoro::Task<void> step = _destroyTexture(std::move(previous));
  co_await std::move(step);
}

QCoro::Task<void> CorvaneShowcaseBackend::setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> rgba, int width,
                                                          int height, ShowcaseScreenSlot slot) {
  // 1.
  const bool outer = slot == ShowcaseScreenSlot::outer;
  std::shared_ptr<viewer::MaterialInstance> instance = outer ? outerScreen_ : mainScreen_;
  if (!instance) throw std::logic_error("Showcase backend not started");
  if (!rgba || width <= 0 || height <= 0 || rgba->size() != std::size_t(width) * height * 4) {
    throw std::invalid_argument("Showcase screen pixels do not match their size");
  }
  // 2.
  if (outer ? outerWallpaper_ : mainWallpaper_) {
    QCoro::Task<void> step = _setWallpaper(slot, nullptr);
    co_await std::move(step);
  }
  // 3.
  std::optional<ShowcaseIconSlots>& iconSlots = outer ? outerIconSlots_ : mainIconSlots_;
  if (iconSlots) {
    iconSlots.reset();
    instance->setParameterFloat("iconOpacity", 0);
  }
  // 4. Reuse a texture made from pixels of this size.
  const std::pair<int, int> size{width, height};
  std::shared_ptr<viewer::Texture> current = outer ? outerScreenTexture_ : mainScreenTexture_;
  const std::optional<std::pair<int, int>>& made = outer ? outerPixelSize_ : mainPixelSize_;
  if (current && made && *made == size) {
    // The upload and the mipmaps go to the render thread together, one after the other in its
    // queue: a video frame takes one turn of the render thread between two frames, not two.
    // A release or another screen that replaces the texture meanwhile destroys it only after
    // both, in the same queue.
    QCoro::Task<void> uploading = current->setImage(0, *rgba, width, height, viewer::PixelDataFormat::RGBA,
                                                    viewer::PixelDataType::UBYTE);
    QCoro::Task<void> mipmapping = current->generateMipmaps();
    (outer ? outerPixels_ : mainPixels_) = ShowcaseLiveFrameScreens::Pixels{rgba, width, height};
    std::exception_ptr failure;
    try {
      co_await std::move(uploading);
    } catch (...) {
      failure = std::current_exception();
    }
    co_await std::move(mipmapping);
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // 5.
  _v();
  QCoro::Task<std::shared_ptr<viewer::Texture>> uploading = _upload(*rgba, width, height);
  std::shared_ptr<viewer::Texture> texture = co_await std::move(uploading);
  instance->setParameterTexture("screen", *texture, *sampler_);
  std::shared_ptr<viewer::Texture> previous;
  if (outer) {
    previous = std::exchange(outerScreenTexture_, texture);
    outerPixelSize_ = size;
    outerPixels_ = ShowcaseLiveFrameScreens::Pixels{rgba, width, height};
  } else {
    previous = std::exchange(mainScreenTexture_, texture);
    if (deck_) deck_->bindScreen(*texture);
    mainPixelSize_ = size;
    mainPixels_ = ShowcaseLiveFrameScreens::Pixels{rgba, width, height};
  }
  QCoro::Task<void> step = _destroyTexture(std::move(previous));
  co_await std::move(step);
}

QCoro::Task<void> CorvaneShowcaseBackend::_createFillMaterial() {
  std::shared_ptr<viewer::FFIFilamentApp> app = _app();
  QCoro::Task<std::shared_ptr<viewer::Material>> building = app->createMaterial(_assetBytes(kBackdropMaterial));
  std::shared_ptr<viewer::Material> material = co_await std::move(building);
  QCoro::Task<std::shared_ptr<viewer::MaterialInstance>> instancing = material->createInstance();
  std::shared_ptr<viewer::MaterialInstance> instance = _seen(co_await std::move(instancing));
  instance->setParameterTexture("fill", *placeholder_, *sampler_);
  instance->setParameterFloat("gain", backdropGain_);
  instance->setParameterFloat("roughness", 0.95);
  fillMaterial_ = material;
  fillInstance_ = instance;
}

QCoro::Task<void> CorvaneShowcaseBackend::setBackdropFill(std::optional<toolkit::Image> image) {
  _v();
  if (!image) {
    if (fillTexture_ && backdrop_ && tintEntity_ && tintInstance_) {
      backdrop_->setMaterialInstanceAt(*tintInstance_, *tintEntity_);
    }
    QCoro::Task<void> step = _dropFillTexture();
    co_await std::move(step);
    co_return;
  }
  if (!fillInstance_) {
    QCoro::Task<void> creating = _createFillMaterial();
    co_await std::move(creating);
  }
  QCoro::Task<std::shared_ptr<viewer::Texture>> uploading = _uploadImage(*image);
  std::shared_ptr<viewer::Texture> texture = co_await std::move(uploading);
  fillInstance_->setParameterTexture("fill", *texture, *sampler_);
  fillInstance_->setParameterFloat("gain", backdropGain_);
  std::shared_ptr<viewer::Texture> previous = std::exchange(fillTexture_, texture);
  if (!previous && backdrop_ && tintEntity_) backdrop_->setMaterialInstanceAt(*fillInstance_, *tintEntity_);
  QCoro::Task<void> step = _destroyTexture(std::move(previous));
  co_await std::move(step);
}

QCoro::Task<void> CorvaneShowcaseBackend::_dropFillTexture() {
  std::shared_ptr<viewer::Texture> texture = std::exchange(fillTexture_, nullptr);
  if (!texture) co_return;
  if (fillInstance_ && placeholder_) fillInstance_->setParameterTexture("fill", *placeholder_, *sampler_);
  QCoro::Task<void> step = texture->destroy();
  co_await std::move(step);
}

QCoro::Task<void> CorvaneShowcaseBackend::setBackdrop(Color color) {
  // 1.
  backdropColor_ = color;
  const double r = GradientRamp::toLinear(color.r), g = GradientRamp::toLinear(color.g),
               b = GradientRamp::toLinear(color.b);
  // 2.
  if (!skyFile_) {
    viewer::CorvaneViewerFFI& v = _v();
    QCoro::Task<void> step = v.setBackgroundColor(r, g, b, 1);
    co_await std::move(step);
  }
  // 3.
  if (tintInstance_) {
    tintInstance_->setParameterFloat4("baseColorFactor", std::min(r / backdropGain_, 1.0),
                                      std::min(g / backdropGain_, 1.0), std::min(b / backdropGain_, 1.0), 1);
  }
  // 4.
  if (fillInstance_) fillInstance_->setParameterFloat("gain", backdropGain_);
}

QCoro::Task<void> CorvaneShowcaseBackend::setFinish(ShowcaseFinish finish) {
  if (!device_) co_return;
  std::vector<std::pair<std::string, ShowcaseSurface>> kept;
  for (const auto& [node, surface] : finish.surfaces) {
    if (deck_ && deck_->setSurface(node, surface)) continue;
    kept.emplace_back(node, surface);
  }
  _applyFinishTo(*device_, kept, "finish " + finish.id, std::nullopt);
}

void CorvaneShowcaseBackend::_applyFinishTo(viewer::FFIAsset& asset,
                                            const std::vector<std::pair<std::string, ShowcaseSurface>>& surfaces,
                                            const std::string& label, const std::optional<Color>& tint) {
  for (const auto& [node, surface] : surfaces) {
    const std::optional<::EntityId> entity = asset.getChildEntity(node);
    if (!entity) {
      kCorvaneShowcaseBackendTexturesLog.info(label + ": no \"" + node + "\" node - skipped");
      continue;
    }
    std::shared_ptr<viewer::MaterialInstance> instance = _seen(asset.getMaterialInstanceAt(*entity));
    const Color colour = node == "Body" && tint ? tint->withAlpha(surface.color.a) : surface.color;
    instance->setParameterFloat4("baseColorFactor", GradientRamp::toLinear(colour.r), GradientRamp::toLinear(colour.g),
                                 GradientRamp::toLinear(colour.b), colour.a);
    instance->setParameterFloat("roughnessFactor", surface.roughness);
    instance->setParameterFloat("metallicFactor", surface.metallic);
  }
}

}  // namespace kestrune
