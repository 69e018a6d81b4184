#pragma once
// Toolkit textures of the view plug-in that views render into, and the registry that keeps
// them: which texture is bound to which view, serialised texture operations, frame marks.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log.h"
#include "app/viewer_client/bindings/value_types.h"
#include "app/viewer_client/implementation/serial_queue.h"
#include "app/viewer_client/interface/engine_objects.h"
#include "toolkit/channels/method_channel.h"

namespace kestrune::viewer {

// The plug-in's channel and the methods the client calls on it.
inline constexpr const char* kViewPluginChannel = "corvane_view/event";

// Whether two wrappers name the same engine view.
bool sameView(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b);

// The plug-in options the surfaces read their formats from.
struct NativeOptions {
  AndroidTextureSource textureSource = AndroidTextureSource::surfaceTexture;  // unused here
  TextureFormat colorFormat = TextureFormat::RGBA8;
  TextureFormat depthFormat = TextureFormat::DEPTH24_STENCIL8;
};

struct CorvaneViewOptions {
  NativeOptions nativeOptions;
};

// One toolkit texture of the plug-in.
class PlatformTextureDescriptor {
 public:
  virtual ~PlatformTextureDescriptor() = default;

  int64_t viewTextureId = 0;    // the toolkit texture id; never changes
  int64_t hardwareTextureId = 0;  // external image of the current surface; 0: none
  int width = 0;
  int height = 0;
  std::shared_ptr<View> boundView;

  // Sets the bound view; answers whether the binding is complete on its own (never here).
  virtual bool bindToView(std::shared_ptr<View> view) {
    boundView = std::move(view);
    return false;
  }
  virtual void releaseBinding() { boundView.reset(); }
  virtual bool isDestroyed() const = 0;
  virtual bool isSurfaceUnavailable() const { return false; }
  virtual QCoro::Task<void> markTextureFrameAvailable() = 0;
  // Releases the toolkit texture; later calls do nothing.
  virtual QCoro::Task<void> destroy() = 0;
  virtual bool equals(const PlatformTextureDescriptor& other) const = 0;
};

class MethodChannelPlatformTextureDescriptor final : public PlatformTextureDescriptor {
 public:
  struct Allocation {
    int64_t viewTextureId = 0;
    int64_t hardwareTextureId = 0;
    std::optional<int64_t> windowHandle;
  };

  // "createTexture" with [width, height, 0, 0].
  static QCoro::Task<std::shared_ptr<MethodChannelPlatformTextureDescriptor>> allocate(
      std::shared_ptr<const toolkit::MethodChannel> channel, int width, int height);

  MethodChannelPlatformTextureDescriptor(std::shared_ptr<const toolkit::MethodChannel> channel,
                                         const Allocation& allocation, int width, int height);

  bool isDestroyed() const override { return destroyed_; }
  QCoro::Task<void> markTextureFrameAvailable() override;
  QCoro::Task<void> destroy() override;
  bool equals(const PlatformTextureDescriptor& other) const override;
  const toolkit::MethodChannel& channel() const { return *channel_; }

 private:
  std::shared_ptr<const toolkit::MethodChannel> channel_;
  bool destroyed_ = false;
};

class PlatformTextureDescriptorRegistry {
 public:
  using Allocator = std::function<QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>>(int width, int height)>;
  using DescriptorList = std::vector<std::shared_ptr<PlatformTextureDescriptor>>;

  explicit PlatformTextureDescriptorRegistry(Allocator allocator);
  virtual ~PlatformTextureDescriptorRegistry() = default;

  // Runs `action` after every earlier serialised action has finished, well or not; its
  // error goes to the returned task only.
  template <typename T>
  QCoro::Task<T> serialized(std::function<QCoro::Task<T>()> action) {
    return queue_.run<T>(std::move(action));
  }

  DescriptorList descriptors() const { return descriptors_; }
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> create(int width, int height);
  bool contains(const std::shared_ptr<PlatformTextureDescriptor>& descriptor) const;
  // Fails with "Cannot bind an unregistered texture descriptor" for a descriptor not here.
  QCoro::Task<bool> bindToView(std::shared_ptr<PlatformTextureDescriptor> descriptor, std::shared_ptr<View> view,
                               bool releaseExistingBindings = true);
  QCoro::Task<void> destroy(std::shared_ptr<PlatformTextureDescriptor> descriptor);
  // Releases the view's bindings, runs `destroyRenderTarget`, then destroys the textures that
  // were bound; when the render-target destruction fails the bindings are restored.
  QCoro::Task<void> destroyBindingsForView(std::shared_ptr<View> view,
                                           std::function<QCoro::Task<void>()> destroyRenderTarget);
  // Drops destroyed descriptors, then sends a frame mark for each remaining one.
  void markFrameAvailable();
  bool hasUnavailableSurfaces() const;
  void clear() { descriptors_.clear(); }

 protected:
  void remove(const std::shared_ptr<PlatformTextureDescriptor>& descriptor);

 private:
  Allocator allocator_;
  DescriptorList descriptors_;
  SerialQueue queue_;
  Log log_{"PlatformTextureDescriptorRegistry"};
};

// The pointers the engine needs from the plug-in at start; each may be null.
struct FilamentRenderingContext {
  void* driverPlatform = nullptr;
  void* sharedContext = nullptr;
};

class NativePlatformTextureDescriptorRegistry final : public PlatformTextureDescriptorRegistry {
 public:
  using OptionsProvider = std::function<CorvaneViewOptions()>;

  NativePlatformTextureDescriptorRegistry(std::shared_ptr<const toolkit::MethodChannel> channel,
                                          OptionsProvider options, int32_t backend);

  QCoro::Task<FilamentRenderingContext> getFilamentRenderingContext();
  QCoro::Task<void> destroyFilamentRenderingContext();
  // "resizeTexture": answers the external image of the new surface.
  QCoro::Task<int64_t> resizeWindowsTexture(std::shared_ptr<PlatformTextureDescriptor> descriptor, int width,
                                            int height);
  QCoro::Task<void> cancelWindowsTextureResize(std::shared_ptr<PlatformTextureDescriptor> descriptor);

 private:
  std::shared_ptr<const toolkit::MethodChannel> channel_;
  int32_t backend_;
};

}  // namespace kestrune::viewer
