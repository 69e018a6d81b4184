#pragma once
// A widget that shows one registered texture, scaled to its rectangle.
#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstdint>

#include "toolkit/textures/texture_registrar.h"

namespace toolkit {

class TextureView : public QWidget {
  Q_OBJECT
 public:
  TextureView(TextureRegistrar* registrar, std::int64_t textureId, QWidget* parent = nullptr);

  std::int64_t textureId() const { return textureId_; }
  void setTextureId(std::int64_t id);
  // Paints shown since creation (repaints caused by new frames included).
  std::uint64_t paintCount() const { return paints_; }
  // Paints that showed a frame the previous paint had not shown, and the time all paints took.
  std::uint64_t newFramesPainted() const { return newFrames_; }
  std::chrono::nanoseconds paintTime() const { return paintTime_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextureRegistrar* registrar_;
  std::int64_t textureId_;
  std::uint64_t paints_ = 0;
  std::uint64_t newFrames_ = 0;
  std::uint64_t lastFrameShown_ = 0;
  std::chrono::nanoseconds paintTime_{0};
};

// Wraps an image's pixels (no copy) as a QImage; valid while `image` lives.
QImage imageAsQImage(const Image& image);

}  // namespace toolkit
