/*
 * Answers the method calls of one channel by keeping a list of textures that show rendering
 * surfaces and copying surface frames into them. A call enters DispatchMethodCall, which picks a
 * handler. An ordinary frame mark becomes a job that returns through performBlit on the worker,
 * while a mark during a resize is copied at once. Methods whose names end in Locked, and
 * performBlit, expect mutex_ to be held and must not lock it again. Destroying a texture takes two
 * steps: its jobs are blocked first, and its surfaces go when the registrar calls back.
 */
#include "corvane_view_plugin.h"

#include <exception>
#include <set>
#include <string>
#include <utility>

#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "plugin_log.h"

namespace corvane::viewhost::windows {
namespace {

using toolkit::EncodableList;
using toolkit::EncodableValue;

// The parameter type turns a plain 0 into an int64_t, so these replies carry the 64-bit kind of
// integer.
EncodableValue int64Value(int64_t value) { return EncodableValue(value); }
EncodableValue pointerValue(const void* pointer) {
  // The address goes through uintptr_t because a pointer has no direct static_cast to an integer;
  // null arrives as 0 on the usual platforms.
  return EncodableValue(static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)));
}
void replyZero(toolkit::MethodResult& result) { result.success(int64Value(0)); }

// The context made before any plug-in asked for one (CorvaneViewPluginCApiPrepareRenderingContext):
// kept for the rest of the process, handed to the first plug-in that needs a context.
struct PreparedContext {
  std::mutex mutex;
  RenderingContext* context = nullptr;
  // Set once and never cleared, so one context is not handed to two plug-ins.
  bool taken = false;
};
PreparedContext& preparedContext() {
  // Allocated and never deleted, so no static destructor runs at exit while another thread may
  // still use it. The static's initialization is thread-safe.
  static PreparedContext* prepared = new PreparedContext();
  return *prepared;
}

// Succeeds at most once per process. A second plug-in, or the same one asking again after
// destroyContext, gets null and makes its own context.
RenderingContext* takePreparedContext() {
  PreparedContext& prepared = preparedContext();
  std::lock_guard<std::mutex> guard(prepared.mutex);
  if (!prepared.context || prepared.taken) return nullptr;
  prepared.taken = true;
  return prepared.context;
}

// Null when the value is of any other kind; an int32 is not widened.
const int64_t* asInt64(const EncodableValue& value) { return value.getIf<int64_t>(); }

// The int32 items of a list argument, checked by kind; false when the list is shorter
// or an item has another kind.
bool readInt32Items(const EncodableList& list, std::size_t from, std::size_t count, int32_t* out) {
  if (list.size() < from + count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t* item = list[from + i].getIf<int32_t>();
    if (!item) return false;
    out[i] = *item;
  }
  return true;
}

}  // namespace

// The worker keeps a reference to mutex_, which the class declares before blitWorker_ and so
// builds first. The lambda's use of this is fine here because the worker thread starts only with
// the first job.
CorvaneViewPlugin::CorvaneViewPlugin(toolkit::TextureRegistrar* textureRegistrar,
                                     toolkit::PluginRegistrar* registrar,
                                     std::unique_ptr<toolkit::MethodChannel> channel)
    : registrar_(registrar),
      textureRegistrar_(textureRegistrar),
      channel_(std::move(channel)),
      blitWorker_(mutex_, [this](const BlitJob& job) { performBlit(job); }),
      self_(std::make_shared<CorvaneViewPlugin*>(this)) {}

CorvaneViewPlugin::~CorvaneViewPlugin() {
  // Joins the pacing thread first, since that thread reads this object's members until it ends.
  StopFrameScheduler();
  // The jobs still queued run through performBlit during this call and need mutex_, so the
  // destructor must not hold it here. The textures are still alive at this point.
  blitWorker_.Stop();
  *self_ = nullptr;
  // No call may reach the plug-in once it is gone.
  if (channel_) channel_->setMethodCallHandler({});
  pendingResizes_.clear();
  channel_.reset();
}

// Needs mutex_ held. It takes the prepared context's mutex inside, so the order is mutex_ first,
// then that one; code holding the prepared mutex must not go for mutex_.
RenderingContext* CorvaneViewPlugin::ensureContextLocked() {
  if (!context_) context_ = takePreparedContext();
  if (!context_) context_ = new RenderingContext();  // kept for the rest of the process
  return context_;
}

// The pointer is borrowed from the list, so it may be used only while mutex_ stays held;
// afterwards an unregister callback could free the texture.
ViewD3DTexture* CorvaneViewPlugin::findTextureLocked(int64_t textureId) const {
  for (const auto& texture : textures_) {
    if (texture->textureId() == textureId) return texture.get();
  }
  return nullptr;
}

RenderingContext* CorvaneViewPlugin::context() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return context_;
}

std::vector<int64_t> CorvaneViewPlugin::textureIds() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<int64_t> ids;
  for (const auto& texture : textures_) ids.push_back(texture->textureId());
  return ids;
}

bool CorvaneViewPlugin::textureDescriptor(int64_t textureId, PixelBufferDescriptor& out) const {
  std::lock_guard<std::mutex> guard(mutex_);
  ViewD3DTexture* texture = findTextureLocked(textureId);
  if (!texture) return false;
  out = texture->descriptor();
  return true;
}

// Gives a copy taken under the lock, because the entry itself can be erased by the next mark or
// cancel; out is left untouched on false.
bool CorvaneViewPlugin::pendingResize(int64_t textureId, PendingResize& out) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = pendingResizes_.find(textureId);
  if (found == pendingResizes_.end()) return false;
  out = found->second;
  return true;
}

void CorvaneViewPlugin::DispatchMethodCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  const std::string& method = call.method;
  const EncodableValue& arguments = call.arguments;
  try {
    if (method == "getSharedContext") {
      getSharedContext(result);
    } else if (method == "getDriverPlatform") {
      getDriverPlatform(result);
    } else if (method == "createTexture") {
      CreateTexture(arguments, result);
    } else if (method == "resizeTexture") {
      ResizeTexture(arguments, result);
    } else if (method == "cancelResizeTexture") {
      cancelResizeTexture(arguments, result);
    } else if (method == "markTextureFrameAvailable") {
      markTextureFrameAvailable(arguments, result);
    } else if (method == "destroyTexture") {
      DestroyTexture(arguments, result);
    } else if (method == "destroyContext") {
      destroyContext(result);
    } else if (method == "startFrameScheduler") {
      // Both start calls share one handler; the flag says whether the first argument is a native
      // port (true) or a callback address (false).
      startFrameScheduler(arguments, result, false);
    } else if (method == "startFrameSchedulerWithPort") {
      startFrameScheduler(arguments, result, true);
    } else if (method == "stopFrameScheduler") {
      StopFrameScheduler();
      replyZero(result);
    } else if (method == "initDartApi") {
      initDartApi(arguments, result);
    } else {
      result.error("NOT_IMPLEMENTED", "Method is not implemented %s", EncodableValue(method));
    }
  } catch (const std::exception& error) {
    // Only the rendering context's construction or an allocation can throw here.
    logErr(std::string("CorvaneViewPlugin: ") + method + " failed: " + error.what());
    // A handler may have replied before it threw, and a call must not be answered twice.
    if (!result.hasReplied()) result.error("NO_CONTEXT", "No rendering context");
  }
}

// Makes a context when there is none. The lock covers only the choice of context; the pointer
// stays usable after it because the plug-in never deletes a context, even when destroyContext
// forgets it.
void CorvaneViewPlugin::getSharedContext(toolkit::MethodResult& result) {
  RenderingContext* context;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    context = ensureContextLocked();
  }
  result.success(pointerValue(context->GetSharedContext()));
}

void CorvaneViewPlugin::getDriverPlatform(toolkit::MethodResult& result) {
  RenderingContext* context;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!context_) {
      logErr("No context, creating new one");
    } else {
      logErr("Context already exists, returning existing");
    }
    context = ensureContextLocked();
  }
  result.success(pointerValue(context->GetPlatform()));
}

// Replies 0 even when there was no context. The next call that needs one goes through
// ensureContextLocked again, while resizing and frame marks do not create one themselves.
void CorvaneViewPlugin::destroyContext(toolkit::MethodResult& result) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Forgotten, not destroyed: its surfaces stay valid for jobs still naming it.
    context_ = nullptr;
    logErr("Destroyed context");
  }
  replyZero(result);
}

void CorvaneViewPlugin::CreateTexture(const EncodableValue& arguments, toolkit::MethodResult& result) {
  int32_t values[4];
  const EncodableList* list = arguments.getIf<EncodableList>();
  if (!list || !readInt32Items(*list, 0, 4, values)) {
    result.error("BAD_ARGUMENT", "Expected [width, height, a, b] as 32-bit integers");
    return;
  }
  // Checked before the cast to unsigned, where -1 would become 4294967295. Zero passes this check.
  if (values[0] < 0 || values[1] < 0) {
    result.error("BAD_ARGUMENT", "Texture width and height must not be negative");
    return;
  }
  const uint32_t width = static_cast<uint32_t>(values[0]);
  const uint32_t height = static_cast<uint32_t>(values[1]);

  // Held until the texture is in the list, so a frame mark or an unregister callback for the new
  // id waits instead of failing to find it.
  std::lock_guard<std::mutex> guard(mutex_);
  RenderingContext* context = ensureContextLocked();
  void* surface = context->CreateRenderingSurface(width, height, static_cast<uint32_t>(values[2]),
                                                  static_cast<uint32_t>(values[3]));
  if (!surface) {
    result.error("Failed to create D3D texture", std::string());
    return;
  }
  void* externalImage = context->CreateExternalImageForSurface(surface);
  auto texture = std::make_shared<ViewD3DTexture>(surface, width, height);
  // The provider takes a weak pointer, so the registrar does not keep the texture alive; textures_
  // does.
  const int64_t textureId = textureRegistrar_->registerTexture(ViewD3DTexture::frameProvider(texture));
  // Must come before the texture joins the list, because findTextureLocked matches on this id and
  // it would still be -1.
  texture->setTextureId(textureId);
  // A registrar may hand out an id that an earlier texture had; its block ends here,
  // or the new texture would never show a frame.
  blitWorker_.UnblockTextureBlits(textureId);
  textures_.push_back(std::move(texture));
  logOut("Registered View texture ID " + std::to_string(textureId));
  // The reply is the texture id, the external image's address and a constant 0, in that order.
  result.success(EncodableList{int64Value(textureId), pointerValue(externalImage), int64Value(0)});
}

// Runs without mutex_, since OnTextureUnregistered locks it and a callback made from inside
// unregisterTexture would deadlock on it.
void CorvaneViewPlugin::DestroyTexture(const EncodableValue& arguments, toolkit::MethodResult& result) {
  const int64_t* id = asInt64(arguments);
  if (!id) {
    result.error("BAD_ARGUMENT", "Missing View texture ID");
    return;
  }
  const int64_t textureId = *id;
  logErr("Unregistering View texture ID " + std::to_string(textureId));
  // Comes before the unregistering, so that no queued or later job aims at the texture while the
  // registrar lets it go.
  blitWorker_.BlockTextureBlits(textureId);
  // The result passed in belongs to the caller's stack frame, and the callback may run after that
  // has ended, so a copy on the heap answers instead.
  auto reply = std::make_shared<toolkit::MethodResult>(result);
  std::weak_ptr<CorvaneViewPlugin*> plugin = self_;
  textureRegistrar_->unregisterTexture(textureId, [reply, textureId, plugin] {
    logErr("TextureRegistrar unregister callback for View texture ID " + std::to_string(textureId));
    // Locking keeps only the shared cell alive, not the plug-in. The destructor sets the cell to
    // null, so both the lock and the value in it are tested.
    std::shared_ptr<CorvaneViewPlugin*> alive = plugin.lock();
    if (alive && *alive && (*alive)->OnTextureUnregistered(textureId)) {
      reply->success(int64Value(0));
    } else {
      reply->error("NO_CONTEXT", "Failed to unregister View texture");
    }
  });
}

bool CorvaneViewPlugin::OnTextureUnregistered(int64_t textureId) {
  logErr("CorvaneViewPlugin::OnTextureUnregistered");
  std::lock_guard<std::mutex> guard(mutex_);
  if (!context_) {
    logErr("No rendering context is active, cannot destroy View texture ID" + std::to_string(textureId));
    return false;
  }
  auto found = textures_.begin();
  while (found != textures_.end() && (*found)->textureId() != textureId) ++found;
  if (found == textures_.end()) {
    logErr("Failed to find View texture associated with View texture ID " + std::to_string(textureId));
    return false;
  }
  // Moved out before the erase, so the texture object lives until its surfaces have been dealt
  // with.
  std::shared_ptr<ViewD3DTexture> texture = std::move(*found);
  textures_.erase(found);
  logErr("Erased view texture");

  std::vector<void*> surfaces{texture->GetSurface()};
  auto pending = pendingResizes_.find(textureId);
  if (pending != pendingResizes_.end()) {
    surfaces.push_back(pending->second.oldSurface);
    surfaces.push_back(pending->second.newSurface);
    pendingResizes_.erase(pending);
  }
  // The texture's own surface is normally also the resize's old one. A texture on A with a resize
  // from A to B lists A, A, B, and the set lets A and B be destroyed once each.
  std::set<void*> destroyed;
  for (void* surface : surfaces) {
    if (surface && destroyed.insert(surface).second) context_->DestroyRenderingSurface(surface);
  }
  texture.reset();
  return true;
}

// Only prepares the swap: the texture keeps its surface and size until markTextureFrameAvailable
// has counted two marks. The client gets the new surface's external image at once.
void CorvaneViewPlugin::ResizeTexture(const EncodableValue& arguments, toolkit::MethodResult& result) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!context_) {
    result.error("NO_CONTEXT", "No rendering context");
    return;
  }
  const EncodableList* list = arguments.getIf<EncodableList>();
  int32_t size[2];
  // The id must be an int64 and the two sizes int32. The empty test has to come before item 0 is
  // read.
  if (!list || list->empty() || !asInt64((*list)[0]) || !readInt32Items(*list, 1, 2, size)) {
    result.error("BAD_ARGUMENT", "Expected [View texture ID, width, height]");
    return;
  }
  if (size[0] < 0 || size[1] < 0) {
    result.error("BAD_ARGUMENT", "Texture width and height must not be negative");
    return;
  }
  const int64_t textureId = *asInt64((*list)[0]);
  const uint32_t width = static_cast<uint32_t>(size[0]);
  const uint32_t height = static_cast<uint32_t>(size[1]);

  ViewD3DTexture* texture = findTextureLocked(textureId);
  if (!texture) {
    result.error("NOT_FOUND", "View texture not found");
    return;
  }
  void* oldSurface = texture->GetSurface();
  auto earlier = pendingResizes_.find(textureId);
  if (earlier != pendingResizes_.end()) {
    // Only the unused new surface goes; the old one is still shown. A resize from A to B followed
    // by one to C destroys B and leaves a resize from A to C, with its count back at 0.
    context_->DestroyRenderingSurface(earlier->second.newSurface);
    pendingResizes_.erase(earlier);
  }
  void* newSurface = context_->CreateRenderingSurface(width, height, 0, 0);
  if (!newSurface) {
    result.error("CREATE_FAILED", "Failed to create new D3D texture");
    // The texture still points at its old surface and no resize is pending, so later marks take
    // the ordinary path through the worker.
    return;
  }
  void* externalImage = context_->CreateExternalImageForSurface(newSurface);
  pendingResizes_[textureId] = PendingResize{oldSurface, newSurface, width, height, externalImage, 0};
  result.success(EncodableList{pointerValue(externalImage)});
}

void CorvaneViewPlugin::cancelResizeTexture(const EncodableValue& arguments, toolkit::MethodResult& result) {
  const int64_t* id = asInt64(arguments);
  if (!id) {
    result.error("BAD_ARGUMENT", "Missing View texture ID");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto pending = pendingResizes_.find(*id);
    if (pending != pendingResizes_.end()) {
      // The texture never left the old surface, so dropping the new one undoes the resize.
      // Cancelling when nothing is pending also replies 0.
      if (context_) context_->DestroyRenderingSurface(pending->second.newSurface);
      pendingResizes_.erase(pending);
    }
  }
  replyZero(result);
}

// Replies 0 on each path, including a missing context or an unknown id, which are only logged.
void CorvaneViewPlugin::markTextureFrameAvailable(const EncodableValue& arguments,
                                                  toolkit::MethodResult& result) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const int64_t* id = asInt64(arguments);
    if (!context_) {
      logOut("No context");
    } else if (!id || *id == -1) {
      logOut("Bad texture");
    } else if (ViewD3DTexture* texture = findTextureLocked(*id); !texture) {
      logErr("Failed to find View texture for ID " + std::to_string(*id));
    } else if (auto pending = pendingResizes_.find(*id); pending != pendingResizes_.end()) {
      PendingResize& resize = pending->second;
      // Resizing 800x600 to 1024x768: the first mark makes the count 1 and copies the old surface;
      // the second makes it 2, and the texture switches to the new surface and size.
      ++resize.markCount;
      if (resize.markCount >= 2) {
        // The new surface gets its frame before the texture points at it, and the old
        // one goes only once nothing refers to it.
        context_->ClearPendingFirstBlit(resize.newSurface);
        context_->Blit(resize.newSurface);
        // Must precede presentSurfaceLocked, which does nothing unless the texture already points
        // at the surface it is given.
        texture->SetSurface(resize.newSurface, resize.width, resize.height);
        presentSurfaceLocked(*context_, *id, resize.newSurface);
        context_->DestroyRenderingSurface(resize.oldSurface);
        // Ends the life of the resize reference, so it has to stay after the last use of it.
        pendingResizes_.erase(pending);
      } else {
        context_->Blit(resize.oldSurface);
        presentSurfaceLocked(*context_, *id, resize.oldSurface);
      }
      // A resize mark was copied on this thread, so the registrar is told here; for an ordinary
      // mark performBlit does it after the copy.
      textureRegistrar_->markTextureFrameAvailable(*id);
    } else {
      // The surface and context are fixed now, so the job keeps naming them even if the texture is
      // switched or the context forgotten before it runs.
      blitWorker_.EnqueueBlit(BlitJob{context_, textureRegistrar_, texture->GetSurface(), *id});
    }
  }
  replyZero(result);
}

void CorvaneViewPlugin::presentSurfaceLocked(RenderingContext& context, int64_t textureId, void* surface) {
  ViewD3DTexture* texture = findTextureLocked(textureId);
  // A job queued before a resize swap still names the old surface; this stops its frame from
  // replacing the new surface's.
  if (!texture || texture->GetSurface() != surface) return;
  // The surface's front buffer itself, not a copy: the surface leaves it alone while the
  // registrar or the widget still holds it.
  corvane::surface::SurfacePixels pixels = context.ShareSurfacePixels(surface);
  // A surface that never had a frame is transparent black: keep what is shown instead.
  if (!pixels.found || pixels.frames == 0) return;
  texture->SetPixels(surface, toolkit::Image::fromSharedPremultiplied(static_cast<int>(pixels.width),
                                                                      static_cast<int>(pixels.height),
                                                                      std::move(pixels.shared)));
}

// Runs on the worker with mutex_ already held. It uses the job's own context rather than context_,
// which may have been forgotten or replaced since the job was queued.
void CorvaneViewPlugin::performBlit(const BlitJob& job) {
  if (job.context) {
    job.context->Blit(job.surface);
    presentSurfaceLocked(*job.context, job.textureId, job.surface);
  }
  // Tells the registrar even when no new pixels were presented; it then pulls the image shown
  // before.
  if (job.textureRegistrar) job.textureRegistrar->markTextureFrameAvailable(job.textureId);
}

// The registrar ends up owning the plug-in and the plug-in its channel, so the returned pointer is
// only borrowed.
CorvaneViewPlugin* registerCorvaneViewPlugin(toolkit::PluginRegistrar* registrar) {
  if (!registrar || !registrar->messenger() || !registrar->textureRegistrar()) {
    logErr("CorvaneViewPlugin: registration without a usable registrar");
    return nullptr;
  }
  auto channel = std::make_unique<toolkit::MethodChannel>(*registrar->messenger(), kChannelName,
                                                          toolkit::StandardMethodCodec::instance());
  // Taken before the channel moves into the plug-in; moving a unique_ptr leaves the object where
  // it is, so this pointer stays good.
  toolkit::MethodChannel* channelRef = channel.get();
  auto plugin = std::make_unique<CorvaneViewPlugin>(registrar->textureRegistrar(), registrar, std::move(channel));
  CorvaneViewPlugin* pluginRef = plugin.get();
  // The handler holds a plain pointer to the plug-in, which is why the destructor clears the
  // handler.
  channelRef->setMethodCallHandler([pluginRef](toolkit::MethodCall call, toolkit::MethodResult result) {
    pluginRef->DispatchMethodCall(call, std::move(result));
  });
  registrar->addPlugin(std::move(plugin));
  return pluginRef;
}

}  // namespace corvane::viewhost::windows

CORVANE_VIEW_PLUGIN_EXPORT void CorvaneViewPluginCApiRegisterWithRegistrar(PluginRegistrarRef handle) {
  corvane::viewhost::windows::registerCorvaneViewPlugin(toolkit::PluginRegistrar::fromRef(handle));
}

// May be called repeatedly: it reports the same context each time, even after a plug-in has taken
// it.
CORVANE_VIEW_PLUGIN_EXPORT bool CorvaneViewPluginCApiPrepareRenderingContext(void** driverPlatform,
                                                                           void** sharedContext) {
  using namespace corvane::viewhost::windows;
  // Cleared first so that a caller who gets false for want of a platform reads null; either
  // pointer may be left out.
  if (driverPlatform) *driverPlatform = nullptr;
  if (sharedContext) *sharedContext = nullptr;
  try {
    PreparedContext& prepared = preparedContext();
    std::lock_guard<std::mutex> guard(prepared.mutex);
    if (!prepared.context) prepared.context = new RenderingContext();  // kept for the rest of the process
    void* platform = prepared.context->GetPlatform();
    // The context is kept all the same, so a later call asks it again rather than making another.
    if (!platform) return false;
    if (driverPlatform) *driverPlatform = platform;
    if (sharedContext) *sharedContext = prepared.context->GetSharedContext();
    return true;
  } catch (const std::exception& error) {
    // Turned into false here, so that this failure does not leave the C entry point as an
    // exception.
    logErr(std::string("CorvaneViewPlugin: the rendering context could not be made: ") + error.what());
    return false;
  }
}
