// The blur preview over a live texture: nothing without a region or strength, and with one
// the frame sharp inside the inner circle and blurred outside the outer one.
#include "app/ui/showcase/showcase_region_blur_view.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/ui/widgets/testing/harness.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune {
namespace {

// Black and white squares of 2 px: as sharp as a frame gets.
toolkit::Image checker(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v = ((x / 2 + y / 2) % 2) ? 255 : 0;
      const std::size_t i = (std::size_t(y) * w + x) * 4;
      px[i] = px[i + 1] = px[i + 2] = v;
      px[i + 3] = 255;
    }
  return toolkit::Image::fromStraight(w, h, px);
}

// The largest step between neighbouring pixels' red in a small box.
int contrast(const QImage& image, QPoint at) {
  int most = 0;
  for (int y = at.y() - 4; y < at.y() + 4; ++y)
    for (int x = at.x() - 4; x < at.x() + 4; ++x)
      most = std::max(most, std::abs(qRed(image.pixel(x, y)) - qRed(image.pixel(x + 1, y))));
  return most;
}

class ShowcaseRegionBlurViewTest : public ::testing::Test {
 protected:
  ShowcaseRegionBlurViewTest() {
    id_ = textures_.registerTexture([this] { return frame_; });
    window_ = std::make_unique<testing::TestWindow>(QSize(200, 200));
    view_ = window_->place(new ShowcaseRegionBlurView(new QLabel(), &textures_), QRect(0, 0, 200, 200));
    view_->setTextureId(id_);
    textures_.markTextureFrameAvailable(id_);
    EXPECT_TRUE(toolkit::testing::pumpUntil([this] { return !textures_.currentFrame(id_).isNull(); }));
  }
  QImage layerImage() {
    auto* layer = view_->findChild<QWidget*>("showcase-region-blur-layer");
    return layer ? layer->grab().toImage() : QImage();
  }

  toolkit::TextureRegistrar textures_;
  toolkit::Image frame_ = checker(200, 200);
  std::int64_t id_ = 0;
  std::unique_ptr<testing::TestWindow> window_;
  ShowcaseRegionBlurView* view_ = nullptr;
};

TEST_F(ShowcaseRegionBlurViewTest, NoRegionOrNoStrengthAddsNothing) {
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(view_->blurring());
  view_->setKey(ShowcaseBlurKey(0.5, 0.5, 0.3, 0.5, 0));
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(view_->blurring());
  EXPECT_EQ(view_->blurredFrames(), 0u);
  view_->setKey(ShowcaseBlurKey(0.5, 0.5, 0.3, 0.5, -1));
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(view_->blurring());
}

TEST_F(ShowcaseRegionBlurViewTest, SharpInsideTheInnerCircleBlurredOutsideTheOuter) {
  view_->setKey(ShowcaseBlurKey(0.5, 0.5, 0.3, 0.5, 0.05));  // outer 60 px, inner 30 px, sigma 10 px
  ASSERT_TRUE(toolkit::testing::pumpUntil([this] { return view_->blurredFrames() > 0; }));
  EXPECT_TRUE(view_->blurring());
  const QImage shown = layerImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_GT(contrast(shown, {100, 100}), 200) << "the centre stays sharp";
  EXPECT_LT(contrast(shown, {20, 20}), 40) << "the corner is blurred";
  EXPECT_LT(contrast(shown, {180, 100}), 40);
  // A new frame is blurred too; the region going away takes the copy away.
  const std::uint64_t before = view_->blurredFrames();
  frame_ = checker(200, 200);
  textures_.markTextureFrameAvailable(id_);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return view_->blurredFrames() > before; }));
  view_->setKey(std::nullopt);
  EXPECT_FALSE(view_->blurring());
}

}  // namespace
}  // namespace kestrune
