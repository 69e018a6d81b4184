// The viewer end to end: a viewer made through the plug-in facade renders a device-like
// model into a view texture of the real view plug-in, reached over an in-process
// messenger pair, and a toolkit TextureView shows it. Frames come from the engine
// library's own ticks through the client frame scheduler.
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "app/viewer_client/viewer/corvane_viewer_ffi.h"
#include "corvane_view_plugin.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"
#include "toolkit/textures/texture_view.h"

namespace {

using kestrune::viewer::CorvaneViewerFFI;
using kestrune::viewer::EngineLibrary;
using kestrune::viewer::FFIFilamentApp;
using kestrune::viewer::PlatformTextureDescriptor;
using ViewerFacade = kestrune::viewer::CorvaneViewPlugin;
using HostPlugin = corvane::viewhost::windows::CorvaneViewPlugin;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

void append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

using Vec3 = std::array<float, 3>;

// A slab of the outline below, extruded between z = -depth/2 and +depth/2, as triangles.
std::vector<Vec3> extrude(const std::vector<std::array<float, 2>>& outline, float depth) {
  std::vector<Vec3> out;
  const float front = depth / 2, back = -depth / 2;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = outline[i];
    const auto& b = outline[(i + 1) % n];
    // Faces as fans around the centre; the outline is convex.
    out.push_back({0, 0, front});
    out.push_back({a[0], a[1], front});
    out.push_back({b[0], b[1], front});
    out.push_back({0, 0, back});
    out.push_back({b[0], b[1], back});
    out.push_back({a[0], a[1], back});
    // The rim.
    out.push_back({a[0], a[1], back});
    out.push_back({b[0], b[1], back});
    out.push_back({b[0], b[1], front});
    out.push_back({a[0], a[1], back});
    out.push_back({b[0], b[1], front});
    out.push_back({a[0], a[1], front});
  }
  return out;
}

// A rounded rectangle of half extents (hw, hh) and corner radius r, counter-clockwise.
std::vector<std::array<float, 2>> roundedRectangle(float hw, float hh, float r, int segments) {
  std::vector<std::array<float, 2>> outline;
  const float pi = 3.14159265358979f;
  const std::array<std::array<float, 2>, 4> centres{{{hw - r, hh - r}, {-hw + r, hh - r}, {-hw + r, -hh + r}, {hw - r, -hh + r}}};
  for (int corner = 0; corner < 4; ++corner) {
    for (int s = 0; s <= segments; ++s) {
      const float angle = pi / 2 * (corner + float(s) / segments);
      outline.push_back({centres[corner][0] + r * std::cos(angle), centres[corner][1] + r * std::sin(angle)});
    }
  }
  return outline;
}

// The device's proportions; the screen sits just in front of the body's face.
constexpr float kBodyHalfWidth = 0.55f, kBodyHalfHeight = 1.1f, kBodyDepth = 0.12f;
constexpr float kScreenHalfWidth = 0.4f, kScreenHalfHeight = 0.92f;

// A GLB of a phone-like device: a dark rounded slab ("body") and a bright flat quad
// ("screen") on its face, both unlit so their colours reach the pixels unchanged.
std::vector<uint8_t> deviceGlb() {
  const std::vector<Vec3> body = extrude(roundedRectangle(kBodyHalfWidth, kBodyHalfHeight, 0.15f, 6), kBodyDepth);
  const float z = kBodyDepth / 2 + 0.005f;
  const float sw = kScreenHalfWidth, sh = kScreenHalfHeight;
  const std::vector<Vec3> screen{{-sw, -sh, z}, {sw, -sh, z}, {sw, sh, z}, {-sw, -sh, z}, {sw, sh, z}, {-sw, sh, z}};

  const std::size_t bodyBytes = body.size() * sizeof(Vec3);
  const std::size_t screenBytes = screen.size() * sizeof(Vec3);
  auto bounds = [](const std::vector<Vec3>& points) {
    Vec3 lo = points[0], hi = points[0];
    for (const Vec3& p : points) {
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], p[i]);
        hi[i] = std::max(hi[i], p[i]);
      }
    }
    auto text = [](const Vec3& v) {
      return "[" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "]";
    };
    return std::string(R"("min":)") + text(lo) + R"(,"max":)" + text(hi);
  };
  std::string json =
      R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_materials_unlit"],"scene":0,"scenes":[{"nodes":[0]}],)"
      R"("nodes":[{"name":"device","children":[1,2]},{"mesh":0,"name":"body"},{"mesh":1,"name":"screen"}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]},)"
      R"({"primitives":[{"attributes":{"POSITION":1},"material":1}]}],)"
      R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.02,0.02,0.02,1]},"extensions":{"KHR_materials_unlit":{}}},)"
      R"({"pbrMetallicRoughness":{"baseColorFactor":[0,1,0,1]},"extensions":{"KHR_materials_unlit":{}}}],)"
      R"("buffers":[{"byteLength":)" +
      std::to_string(bodyBytes + screenBytes) + R"(}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" +
      std::to_string(bodyBytes) + R"(},{"buffer":0,"byteOffset":)" + std::to_string(bodyBytes) +
      R"(,"byteLength":)" + std::to_string(screenBytes) + R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
      std::to_string(body.size()) + R"(,"type":"VEC3",)" + bounds(body) +
      R"(},{"bufferView":1,"componentType":5126,"count":)" + std::to_string(screen.size()) + R"(,"type":"VEC3",)" +
      bounds(screen) + "}]}";
  while (json.size() % 4) json.push_back(' ');
  std::vector<uint8_t> bin(bodyBytes + screenBytes);
  std::memcpy(bin.data(), body.data(), bodyBytes);
  std::memcpy(bin.data() + bodyBytes, screen.data(), screenBytes);

  std::vector<uint8_t> glb;
  append32(glb, 0x46546C67);
  append32(glb, 2);
  append32(glb, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
  append32(glb, uint32_t(json.size()));
  append32(glb, 0x4E4F534A);
  glb.insert(glb.end(), json.begin(), json.end());
  append32(glb, uint32_t(bin.size()));
  append32(glb, 0x004E4942);
  glb.insert(glb.end(), bin.begin(), bin.end());
  return glb;
}

struct Rgb {
  int r, g, b;
};
Rgb at(const QImage& image, double fx, double fy) {
  const QRgb p = image.pixel(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
  return {qRed(p), qGreen(p), qBlue(p)};
}
bool isScreen(Rgb c) { return c.g > 200 && c.r < 40 && c.b < 40; }
bool isBackground(Rgb c) { return c.b > 200 && c.r < 40 && c.g < 40; }
bool isBody(Rgb c) { return c.r < 40 && c.g < 40 && c.b < 40; }
std::string describe(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// What a complete frame of the device looks like in a picture of the widget: the screen
// in the middle, the background in all four corners, the body's dark rim between the
// screen's edge and the background. An empty or half-built frame fails one of these.
::testing::AssertionResult showsDevice(const QImage& picture) {
  if (picture.isNull()) return ::testing::AssertionFailure() << "no picture";
  const Rgb centre = at(picture, 0.5, 0.5);
  if (!isScreen(centre)) return ::testing::AssertionFailure() << "centre " << describe(centre);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
    const Rgb corner = at(picture, x, y);
    if (!isBackground(corner)) {
      return ::testing::AssertionFailure() << "corner " << x << "," << y << " " << describe(corner);
    }
  }
  // Scan along the middle row from the left: background, then body, then screen.
  const int y = picture.height() / 2;
  int firstBody = -1, firstScreen = -1;
  for (int x = 0; x < picture.width() / 2; ++x) {
    const QRgb p = picture.pixel(x, y);
    const Rgb c{qRed(p), qGreen(p), qBlue(p)};
    if (firstBody < 0 && isBody(c)) firstBody = x;
    if (firstScreen < 0 && isScreen(c)) firstScreen = x;
  }
  if (firstBody < 0 || firstScreen < 0 || firstBody > firstScreen) {
    return ::testing::AssertionFailure() << "no dark rim before the screen (body at " << firstBody << ", screen at "
                                         << firstScreen << ")";
  }
  return ::testing::AssertionSuccess();
}

QImage grab(toolkit::TextureView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

class ViewerInWidget : public ::testing::Test {
 protected:
  // The facade keeps one plug-in channel and one engine application object per process,
  // so the messenger pair, the registrar and the plug-in live for the whole suite.
  static void SetUpTestSuite() {
    EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    appMessenger = appSide.release();
    platformMessenger = platformSide.release();
    textures = new toolkit::TextureRegistrar();
    registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *platformMessenger, *textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
    ViewerFacade::setMessenger(appMessenger);
  }

  static HostPlugin* plugin() {
    if (registrar->pluginCount() != 1) return nullptr;
    return dynamic_cast<HostPlugin*>(registrar->plugin(0));
  }

  void SetUp() override {
    ASSERT_NE(plugin(), nullptr) << "the registration export handed the registrar no view plug-in";
    viewer = await(ViewerFacade::createViewer<CorvaneViewerFFI>());
    await(viewer->setBackgroundColor(0, 0, 1, 1));
    await(viewer->view()->setPostProcessing(false));
    await(viewer->getActiveCamera()->lookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}));
    await(viewer->loadGltfFromBuffer(deviceGlb()));
    await(viewer->setRendering(true));
  }

  void TearDown() override {
    ViewerFacade::instance().resumeFrameScheduler();
    if (viewer && !viewer->isDisposed()) {
      await(ViewerFacade::instance().destroyTextureForView(viewer->view()));
      await(viewer->dispose());
    }
  }

  // Pumps the event loop, grabbing the widget after every new frame, until `done`.
  template <typename Check>
  bool pumpFrames(toolkit::TextureView& widget, int64_t id, Check check, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    uint64_t seen = textures->framesShown(id);
    return pumpUntil(
        [&] {
          if (textures->framesShown(id) != seen) {
            seen = textures->framesShown(id);
            check(grab(widget));
          }
          return done();
        },
        timeout);
  }

  static inline toolkit::BinaryMessenger* appMessenger = nullptr;
  static inline toolkit::BinaryMessenger* platformMessenger = nullptr;
  static inline toolkit::TextureRegistrar* textures = nullptr;
  static inline toolkit::PluginRegistrar* registrar = nullptr;
  std::shared_ptr<CorvaneViewerFFI> viewer;
};

TEST_F(ViewerInWidget, TheWidgetShowsTheDevicesScreenOverTheBackground) {
  auto descriptor = await(ViewerFacade::instance().createTextureAndBindToView(viewer->view(), 64, 96));
  ASSERT_NE(descriptor, nullptr);
  const int64_t id = descriptor->viewTextureId;
  EXPECT_TRUE(textures->isRegistered(id));

  toolkit::TextureView widget(textures, id);
  widget.resize(64, 96);
  widget.show();
  // Frames arrive by themselves: the engine's ticks drive the client scheduler.
  ASSERT_TRUE(pumpUntil([&] { return textures->framesShown(id) >= 3; }, std::chrono::seconds(20)))
      << "frames shown: " << textures->framesShown(id);
  const toolkit::Image frame = textures->currentFrame(id);
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.width(), 64);
  EXPECT_EQ(frame.height(), 96);
  EXPECT_TRUE(showsDevice(grab(widget)));
}

TEST_F(ViewerInWidget, AResizeShowsOnlyCompleteFramesAndTheNewSizeAfterTheSecondMark) {
  auto descriptor = await(ViewerFacade::instance().createTextureAndBindToView(viewer->view(), 64, 96));
  const int64_t id = descriptor->viewTextureId;
  toolkit::TextureView widget(textures, id);
  widget.resize(64, 96);
  widget.show();
  ASSERT_TRUE(pumpUntil([&] { return textures->framesShown(id) >= 2 && showsDevice(grab(widget)); },
                        std::chrono::seconds(20)));

  int pictures = 0;
  std::vector<std::string> faults;
  auto everyPicture = [&](const QImage& picture) {
    ++pictures;
    auto shown = showsDevice(picture);
    if (!shown) faults.push_back(std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ": " + shown.message());
  };

  widget.resize(96, 144);
  auto resizing = ViewerFacade::instance().resizeTexture(descriptor, viewer->view(), 96, 144);
  bool resized = false;
  auto waiter = [](QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> task, bool* flag,
                   std::shared_ptr<PlatformTextureDescriptor>* out) -> QCoro::Task<void> {
    *out = co_await std::move(task);
    *flag = true;
  };
  std::shared_ptr<PlatformTextureDescriptor> after;
  auto waiting = waiter(std::move(resizing), &resized, &after);
  ASSERT_TRUE(pumpFrames(widget, id, everyPicture, [&] { return resized; }));
  await(std::move(waiting));
  EXPECT_EQ(after.get(), descriptor.get()) << "a resize updates the same descriptor";
  EXPECT_EQ(descriptor->viewTextureId, id);
  EXPECT_EQ(descriptor->width, 96);
  EXPECT_EQ(descriptor->height, 144);

  // Until the plug-in's second mark the old surface stays on show; after it, the new one.
  HostPlugin* host = plugin();
  bool newSizeWhilePending = false;
  auto watchSizes = [&](const QImage& picture) {
    everyPicture(picture);
    corvane::viewhost::windows::PendingResize pending;
    if (host->pendingResize(id, pending) && textures->currentFrame(id).width() != 64) newSizeWhilePending = true;
  };
  ASSERT_TRUE(pumpFrames(widget, id, watchSizes, [&] {
    corvane::viewhost::windows::PendingResize pending;
    return !host->pendingResize(id, pending) && textures->currentFrame(id).width() == 96;
  })) << "the new surface never came on show";
  EXPECT_FALSE(newSizeWhilePending);
  EXPECT_EQ(textures->currentFrame(id).height(), 144);

  // A few more frames at the new size, then the retired render target is gone.
  const uint64_t shown = textures->framesShown(id);
  ASSERT_TRUE(pumpFrames(widget, id, everyPicture, [&] {
    return textures->framesShown(id) >= shown + 8 &&
           ViewerFacade::instance().textureSurfaces().retiredRenderTargetCount() == 0;
  }));
  EXPECT_GT(pictures, 2);
  EXPECT_TRUE(faults.empty()) << faults.size() << " incomplete pictures, first: " << faults.front();
  const QImage last = grab(widget);
  EXPECT_EQ(last.width(), 96);
  EXPECT_TRUE(showsDevice(last));

  // The swap frame by frame: with the scheduler paused, frames are rendered and marked by
  // hand. The first mark after a resize still shows the old surface, the second the new.
  ViewerFacade::instance().pauseFrameScheduler();
  ASSERT_TRUE(pumpUntil([] { return !ViewerFacade::instance().lifecycle().scheduler().isFrameInFlight(); }));
  widget.resize(64, 96);
  await(ViewerFacade::instance().resizeTexture(descriptor, viewer->view(), 64, 96));
  std::shared_ptr<FFIFilamentApp> app = FFIFilamentApp::instance();
  ASSERT_NE(app, nullptr);
  for (int mark = 1; mark <= 2; ++mark) {
    const uint64_t before = textures->framesShown(id);
    await(app->render());
    await(ViewerFacade::instance().textureSurfaces().onFrameRendered());
    ASSERT_TRUE(pumpUntil([&] { return textures->framesShown(id) > before; })) << "mark " << mark;
    corvane::viewhost::windows::PendingResize pending;
    const bool stillPending = host->pendingResize(id, pending);
    const toolkit::Image frame = textures->currentFrame(id);
    EXPECT_EQ(stillPending, mark == 1) << "mark " << mark;
    EXPECT_EQ(frame.width(), mark == 1 ? 96 : 64) << "mark " << mark;
    EXPECT_EQ(frame.height(), mark == 1 ? 144 : 96) << "mark " << mark;
    EXPECT_TRUE(showsDevice(grab(widget))) << "mark " << mark;
  }
}

TEST_F(ViewerInWidget, DisposalLeavesThePluginWithoutTexturesOrLiveSurfaces) {
  auto descriptor = await(ViewerFacade::instance().createTextureAndBindToView(viewer->view(), 64, 96));
  const int64_t id = descriptor->viewTextureId;
  toolkit::TextureView widget(textures, id);
  widget.resize(64, 96);
  widget.show();
  ASSERT_TRUE(pumpUntil([&] { return textures->framesShown(id) >= 2; }, std::chrono::seconds(20)));
  // With frames paused, the resize stays waiting for its swap: destruction must take the
  // pending surface along with the shown one.
  ViewerFacade::instance().pauseFrameScheduler();
  await(ViewerFacade::instance().resizeTexture(descriptor, viewer->view(), 80, 120));
  HostPlugin* host = plugin();
  corvane::viewhost::windows::PendingResize pending;
  ASSERT_TRUE(host->pendingResize(id, pending));
  ASSERT_EQ(host->textureIds(), std::vector<int64_t>{id});
  ASSERT_NE(host->context(), nullptr);
  EXPECT_EQ(host->context()->liveSurfaceCount(), 2u);

  await(ViewerFacade::instance().destroyTextureForView(viewer->view()));
  await(viewer->dispose());
  EXPECT_TRUE(descriptor->isDestroyed());
  EXPECT_FALSE(textures->isRegistered(id));
  EXPECT_TRUE(host->textureIds().empty());
  ASSERT_NE(host->context(), nullptr);
  EXPECT_EQ(host->context()->liveSurfaceCount(), 0u);
  EXPECT_TRUE(ViewerFacade::instance().textureSurfaces().registry().descriptors().empty());
  // Nothing is marked any more, and the widget is left with nothing to show.
  const uint64_t shown = textures->framesShown(id);
  ASSERT_TRUE(toolkit::testing::pumpUntilSettledAfter(std::chrono::milliseconds(200)));
  EXPECT_EQ(textures->framesShown(id), shown);
  EXPECT_TRUE(textures->currentFrame(id).isNull());
  EXPECT_FALSE(host->pendingResize(id, pending));
}

}  // namespace
