#pragma once
// The showcase's 3D backend as the renderer facade sees it: the operations it may start,
// and the values that cross between the scene driver, the facade and the backend.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_fold.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_values.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class ShowcaseUnavailableReason { web, gpu };
// "ShowcaseUnavailableReason.gpu"
std::string toString(ShowcaseUnavailableReason reason);

struct ShowcaseAvailable {
  bool operator==(const ShowcaseAvailable&) const = default;
};
struct ShowcaseUnavailable {
  ShowcaseUnavailableReason reason = ShowcaseUnavailableReason::gpu;
  bool operator==(const ShowcaseUnavailable&) const = default;
};
using ShowcaseRendererAvailability = std::variant<ShowcaseAvailable, ShowcaseUnavailable>;

enum class ShowcaseQuality { exportQuality, exportFast };
// "ShowcaseQuality.export", "ShowcaseQuality.exportFast"
std::string toString(ShowcaseQuality quality);

struct ShowcasePick {
  double distance = 0;  // metres from the camera to the picked surface point
  bool operator==(const ShowcasePick&) const = default;
};

struct ShowcaseDeviceAsset {
  std::string id;
  std::shared_ptr<const std::vector<std::uint8_t>> glb;
  std::string screenNode = "Screen";
  std::vector<std::string> innerScreenNodes{};
  std::optional<std::string> outerScreenNode{};
  std::optional<std::string> pivotNode{};
  std::optional<ShowcaseHinge> hinge{};
  std::optional<std::string> spineNode{};
  std::optional<ShowcaseUiPlane> innerUiPlane{};
  std::optional<ShowcaseUiPlane> screenUiPlane{};
  std::optional<ShowcaseLaptopLid> lid{};
  std::optional<ShowcaseUiPlane> deckUiPlane{};
};

struct ShowcaseBackdropAsset {
  std::string id;
  std::shared_ptr<const std::vector<std::uint8_t>> glb;
  std::string tintNode = "Cyclorama";
};

struct ShowcasePropModel {
  std::string id;
  std::shared_ptr<const std::vector<std::uint8_t>> glb;
  std::optional<ShowcaseFinish> finish;
  std::optional<Color> tint;
};

// The app icon's rectangle on a screen (fractions of the screen) when it sits in the grid
// and when it sits in the dock; the empty rectangle where the stage has none.
struct ShowcaseIconSlots {
  toolkit::Rect grid;
  toolkit::Rect dock;
  bool operator==(const ShowcaseIconSlots&) const = default;
  const toolkit::Rect& forSlot(ShowcaseIconSlot slot) const { return slot == ShowcaseIconSlot::dock ? dock : grid; }
};

// Work that runs before each frame the live view draws, once that frame's time has come:
// what it changes in the scene is drawn in that frame.
using ShowcaseLiveFrameHook = std::function<QCoro::Task<void>()>;

class ShowcaseBackend {
 public:
  virtual ~ShowcaseBackend() = default;

  // Sets the work to run before each live frame (an empty one: nothing runs). True when this
  // backend runs it before every live frame it draws; false (the default) when it does not.
  virtual bool setBeforeLiveFrame(ShowcaseLiveFrameHook hook) {
    (void)hook;
    return false;
  }

  virtual QCoro::Task<ShowcaseRendererAvailability> probe() = 0;
  virtual QCoro::Task<void> apply(ShowcaseRenderState state) = 0;
  virtual QCoro::Task<void> renderLive() = 0;
  virtual QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState state, toolkit::Size size,
                                                             ShowcaseQuality quality) = 0;
  virtual QCoro::Task<void> setLivePaused(bool paused) = 0;
  // While an export runs the live view draws at a reduced rate, so that the export's frames
  // get the machine; false returns it to its full rate.
  virtual QCoro::Task<void> setLiveRateReduced(bool reduced) = 0;
  virtual QCoro::Task<void> setLiveMaxCoc(int maxCoc) = 0;
  virtual QCoro::Task<void> setIconTexture(toolkit::Image image) = 0;
  virtual QCoro::Task<void> setScreenTexture(toolkit::Image image, std::optional<ShowcaseIconSlots> iconSlots,
                                             ShowcaseScreenSlot slot, std::optional<toolkit::Image> wallpaper) = 0;
  virtual QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> rgba, int width,
                                            int height, ShowcaseScreenSlot slot) = 0;
  virtual QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image> image) = 0;
  virtual QCoro::Task<void> setBackdrop(Color color) = 0;
  virtual QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> ktx) = 0;
  virtual QCoro::Task<void> setEnvironment(ShowcaseEnvironment environment) = 0;
  virtual QCoro::Task<void> setFinish(ShowcaseFinish finish) = 0;
  virtual QCoro::Task<void> setColorGrade(ShowcaseGrade grade) = 0;
  virtual QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight> lights) = 0;
  virtual QCoro::Task<void> setKeyLight(ShowcaseKeyLight light) = 0;
  virtual QCoro::Task<void> setProps(std::vector<ShowcasePropModel> props) = 0;
  virtual QCoro::Task<void> loadDevice(ShowcaseDeviceAsset asset) = 0;
  virtual QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset asset) = 0;
  virtual QCoro::Task<int64_t> attachTexture(toolkit::Size size) = 0;
  virtual QCoro::Task<int64_t> resizeTexture(toolkit::Size size) = 0;
  virtual QCoro::Task<void> detachTexture() = 0;
  virtual QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset position) = 0;
  virtual QCoro::Task<void> releaseDocumentResources() = 0;
  virtual QCoro::Task<void> dispose() = 0;
};

// The one backend of the application (on the 3D viewer).
std::unique_ptr<ShowcaseBackend> createShowcaseBackend();

}  // namespace kestrune
