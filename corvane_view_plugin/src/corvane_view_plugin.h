#pragma once
// The viewer texture plug-in: holds the engine library's rendering context, registers
// its rendering surfaces as toolkit textures, copies frames into them and answers the
// viewer client on "corvane_view/event".
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "blit_worker.h"
#include "rendering_context.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/textures/texture_registrar.h"
#include "view_d3d_texture.h"

namespace corvane::viewhost::windows {

inline constexpr const char* kChannelName = "corvane_view/event";

// A resize waiting for its swap, one at most per texture.
struct PendingResize {
  void* oldSurface = nullptr;
  void* newSurface = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  void* externalImage = nullptr;
  int32_t markCount = 0;
};

class CorvaneViewPlugin : public toolkit::Plugin {
 public:
  using FrameCallback = void (*)(int64_t tick);

  // Takes the channel; the registrars are not owned.
  CorvaneViewPlugin(toolkit::TextureRegistrar* textureRegistrar, toolkit::PluginRegistrar* registrar,
                    std::unique_ptr<toolkit::MethodChannel> channel);
  ~CorvaneViewPlugin() override;
  CorvaneViewPlugin(const CorvaneViewPlugin&) = delete;
  CorvaneViewPlugin& operator=(const CorvaneViewPlugin&) = delete;

  void DispatchMethodCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

  // True when the texture left the list and its surfaces were destroyed.
  bool OnTextureUnregistered(int64_t textureId);
  void StopFrameScheduler();

  // For inspection (tests and diagnostics); each takes the plug-in mutex.
  RenderingContext* context() const;
  std::vector<int64_t> textureIds() const;
  // A copy of the texture's descriptor; false when no texture has the id.
  bool textureDescriptor(int64_t textureId, PixelBufferDescriptor& out) const;
  bool pendingResize(int64_t textureId, PendingResize& out) const;
  BlitWorker& blitWorker() { return blitWorker_; }
  std::mutex& pluginMutex() const { return mutex_; }
  bool frameSchedulerRunning() const { return running_.load(); }
  // Frame periods the pacing threads have waited out so far, ticked or not.
  uint64_t pacedFrames() const { return pacedFrames_.load(); }

 private:
  RenderingContext* ensureContextLocked();
  ViewD3DTexture* findTextureLocked(int64_t textureId) const;
  // Copies the surface's front buffer into the texture, when it shows that surface and
  // the surface has had a frame; with the plug-in mutex held.
  void presentSurfaceLocked(RenderingContext& context, int64_t textureId, void* surface);
  void performBlit(const BlitJob& job);

  void getSharedContext(toolkit::MethodResult& result);
  void getDriverPlatform(toolkit::MethodResult& result);
  void destroyContext(toolkit::MethodResult& result);
  void CreateTexture(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
  void DestroyTexture(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
  void ResizeTexture(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
  void cancelResizeTexture(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
  void markTextureFrameAvailable(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
  void startFrameScheduler(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result,
                           bool withPort);
  void initDartApi(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
  void VBlankPacer(bool portVariant);

  toolkit::PluginRegistrar* registrar_;
  toolkit::TextureRegistrar* textureRegistrar_;
  std::unique_ptr<toolkit::MethodChannel> channel_;
  RenderingContext* context_ = nullptr;  // never destroyed by the plug-in
  std::map<int64_t, PendingResize> pendingResizes_;
  FrameCallback frameCallback_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> pacedFrames_{0};
  std::thread pacingThread_;
  int64_t port_ = 0;
  bool hasPort_ = false;

  // Guards the texture list, the pending resizes, the context pointer and every blit.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ViewD3DTexture>> textures_;  // in registration order
  BlitWorker blitWorker_;
  // Lets an unregister callback that outlives the plug-in tell that it is gone.
  std::shared_ptr<CorvaneViewPlugin*> self_;
};

// What the registration export does: the channel on the registrar's messenger, the
// plug-in handed to the registrar (which owns it). Null without a usable registrar.
CorvaneViewPlugin* registerCorvaneViewPlugin(toolkit::PluginRegistrar* registrar);

}  // namespace corvane::viewhost::windows
