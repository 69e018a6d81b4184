// A frame's way from a rendering surface to the pixels on screen: read back, blitted,
// handed to the registrar and painted by the texture view, it arrives unchanged.
#include <gtest/gtest.h>

#include <QImage>

#include "plugin_test_support.h"
#include "toolkit/textures/texture_view.h"

namespace corvane::viewhost::windows::testing {
namespace {

class FramePathTest : public PluginTest {
 protected:
  void mark(int64_t id) {
    Answer answer = dispatch("markTextureFrameAvailable", id);
    ASSERT_EQ(answer.value, EncodableValue(int64_t{0}));
  }
  // The widget's pixel at its centre, as it paints.
  static QColor centreOf(toolkit::TextureView& view) {
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
  }
};

TEST_F(FramePathTest, ASolidColourFrameReachesTheWidgetUnchanged) {
  struct Case {
    const char* what;
    int32_t textureWidth, textureHeight;
    int widgetWidth, widgetHeight;
  };
  const Case cases[] = {
      {"a texture of the widget's size", 37, 23, 37, 23},
      {"a texture larger than the widget", 80, 50, 37, 23},
      {"a texture smaller than the widget", 20, 12, 37, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Created texture = createTexture(c.textureWidth, c.textureHeight);
    ASSERT_GT(texture.id, 0);
    toolkit::TextureView view(textures.get(), texture.id);
    view.resize(c.widgetWidth, c.widgetHeight);
    view.show();

    renderColour(texture.externalImage, 13, 201, 77);
    mark(texture.id);
    mark(texture.id);  // a new surface's first blit copies nothing
    ASSERT_TRUE(showsColour(texture.id, rgba(13, 201, 77)));
    EXPECT_EQ(centreOf(view), QColor(13, 201, 77));

    // The next frame replaces it, also while the widget still holds the one before.
    const toolkit::Image held = textures->currentFrame(texture.id);
    renderColour(texture.externalImage, 250, 3, 128);
    mark(texture.id);
    ASSERT_TRUE(showsColour(texture.id, rgba(250, 3, 128)));
    EXPECT_EQ(centreOf(view), QColor(250, 3, 128));
    EXPECT_EQ(firstPixel(held), rgba(13, 201, 77)) << "a frame the widget held was overwritten";

    dispatch("destroyTexture", texture.id);
  }
}

}  // namespace
}  // namespace corvane::viewhost::windows::testing
