/*
 * Wraps textures that the view plug-in owns, reached over a method channel, and keeps the list of
 * live ones with the view each is bound to. A descriptor is built from the plug-in's createTexture
 * answer and joins the registry's list once that succeeds; binding, frame marks and destruction
 * then work from the list. Plug-in calls suspend the coroutine, so other code can run in between,
 * and destruction marks a descriptor as gone before it waits. Callers that must not interleave
 * pass their work through serialized(), since these methods do not queue themselves.
 */
#include "app/viewer_client/platform/platform_texture_descriptor.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "toolkit/async/detach.h"

namespace kestrune::viewer {

using toolkit::EncodableList;
using toolkit::EncodableValue;

namespace {

// An integer element of a plug-in answer, or none for anything else.
std::optional<int64_t> integerAt(const EncodableValue& answer, std::size_t index) {
  // The size is tested before the element is read, so a short answer gives none: index 2 of a
  // two-element createTexture answer is simply a missing window handle.
  if (!answer.isList() || answer.asList().size() <= index) return std::nullopt;
  const EncodableValue& element = answer.asList()[index];
  if (!element.isInteger()) return std::nullopt;
  return element.asInteger();
}

// Null is a valid answer and becomes nullptr; any other non-integer throws. `method` only serves
// the wording of the error.
void* addressOf(const EncodableValue& answer, const char* method) {
  if (answer.isNull()) return nullptr;
  if (!answer.isInteger())
    throw std::runtime_error(std::string("The view plug-in answered ") + method + " with " + answer.kindName() +
                             " instead of an address");
  // An address with its top bit set arrives as a negative number; the cast through intptr_t keeps
  // its bits on a 64-bit build.
  return reinterpret_cast<void*>(static_cast<intptr_t>(answer.asInteger()));
}

// A task for the derived pointer does not convert to a task for the base pointer, so this awaits
// the one and returns its result as the other.
QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> allocateOnChannel(
    std::shared_ptr<const toolkit::MethodChannel> channel, int width, int height) {
  QCoro::Task<std::shared_ptr<MethodChannelPlatformTextureDescriptor>> allocating =
      MethodChannelPlatformTextureDescriptor::allocate(std::move(channel), width, height);
  std::shared_ptr<PlatformTextureDescriptor> descriptor = co_await std::move(allocating);
  co_return descriptor;
}

}  // namespace

// A null on either side is never a match, not even two nulls, so unbound descriptors are not taken
// for bindings of a null view. Two distinct wrappers match when their native handles are equal.
bool sameView(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
  if (!a || !b) return false;
  return a.get() == b.get() || a->getNativeHandle() == b->getNativeHandle();
}

// --- MethodChannelPlatformTextureDescriptor -------------------------------------------

QCoro::Task<std::shared_ptr<MethodChannelPlatformTextureDescriptor>> MethodChannelPlatformTextureDescriptor::allocate(
    std::shared_ptr<const toolkit::MethodChannel> channel, int width, int height) {
  QCoro::Task<EncodableValue> call =
      channel->invokeMethod("createTexture", EncodableList{int32_t{width}, int32_t{height}, int32_t{0}, int32_t{0}});
  EncodableValue answer = co_await std::move(call);
  // The plug-in answers [texture id, external image, window handle]; anything shorter or
  // not made of integers is as unusable as a refusal.
  std::optional<int64_t> textureId = integerAt(answer, 0);
  std::optional<int64_t> hardwareId = integerAt(answer, 1);
  // The first two elements are required and the third is optional: [7, 42] gives texture 7 without
  // a window handle, while [-1, 42] and [7] both throw.
  if (!textureId || *textureId == -1 || !hardwareId) throw std::runtime_error("Failed to create texture");
  Allocation allocation{*textureId, *hardwareId, integerAt(answer, 2)};
  co_return std::make_shared<MethodChannelPlatformTextureDescriptor>(std::move(channel), allocation, width, height);
}

MethodChannelPlatformTextureDescriptor::MethodChannelPlatformTextureDescriptor(
    std::shared_ptr<const toolkit::MethodChannel> channel, const Allocation& allocation, int w, int h)
    : channel_(std::move(channel)) {
  viewTextureId = allocation.viewTextureId;
  hardwareTextureId = allocation.hardwareTextureId;
  width = w;
  height = h;
}

QCoro::Task<void> MethodChannelPlatformTextureDescriptor::markTextureFrameAvailable() {
  // As this is a coroutine, the exception is stored in the returned task and reaches whoever
  // awaits it, not the plain call.
  if (destroyed_)
    throw std::logic_error("markTextureFrameAvailable cannot be called on a destroyed texture descriptor.");
  QCoro::Task<EncodableValue> call = channel_->invokeMethod("markTextureFrameAvailable", EncodableValue(viewTextureId));
  co_await std::move(call);
}

QCoro::Task<void> MethodChannelPlatformTextureDescriptor::destroy() {
  if (destroyed_) co_return;
  // Set before the request goes out, so a second destroy() during the wait sends nothing and a
  // frame mark is refused. The second call returns at once, without waiting for the first.
  destroyed_ = true;
  QCoro::Task<EncodableValue> call = channel_->invokeMethod("destroyTexture", EncodableValue(viewTextureId));
  co_await std::move(call);
}

// Compares plug-in texture ids, so two descriptor objects for one texture are equal; a descriptor
// of another class gives a null cast and is unequal.
bool MethodChannelPlatformTextureDescriptor::equals(const PlatformTextureDescriptor& other) const {
  const auto* peer = dynamic_cast<const MethodChannelPlatformTextureDescriptor*>(&other);
  return peer && peer->viewTextureId == viewTextureId;
}

// --- PlatformTextureDescriptorRegistry --------------------------------------------------

PlatformTextureDescriptorRegistry::PlatformTextureDescriptorRegistry(Allocator allocator)
    : allocator_(std::move(allocator)) {}

QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> PlatformTextureDescriptorRegistry::create(int width,
                                                                                                  int height) {
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> allocating = allocator_(width, height);
  std::shared_ptr<PlatformTextureDescriptor> descriptor = co_await std::move(allocating);
  // Reached only when the allocator succeeded; a failed allocation leaves the list as it was.
  descriptors_.push_back(descriptor);
  co_return descriptor;
}

// Goes by object identity, not by equals(): a second descriptor object with the same texture id
// does not count as registered.
bool PlatformTextureDescriptorRegistry::contains(const std::shared_ptr<PlatformTextureDescriptor>& descriptor) const {
  return std::find(descriptors_.begin(), descriptors_.end(), descriptor) != descriptors_.end();
}

void PlatformTextureDescriptorRegistry::remove(const std::shared_ptr<PlatformTextureDescriptor>& descriptor) {
  descriptors_.erase(std::remove(descriptors_.begin(), descriptors_.end(), descriptor), descriptors_.end());
}

QCoro::Task<bool> PlatformTextureDescriptorRegistry::bindToView(std::shared_ptr<PlatformTextureDescriptor> descriptor,
                                                                std::shared_ptr<View> view,
                                                                bool releaseExistingBindings) {
  if (!contains(descriptor)) throw std::logic_error("Cannot bind an unregistered texture descriptor");
  const bool bound = descriptor->bindToView(view);
  if (releaseExistingBindings) {
    // The new binding is already in place here, hence the test that skips `descriptor` itself.
    // With A bound to a view and B now bound to it, A is released; with releaseExistingBindings
    // false both stay bound.
    for (const auto& other : descriptors_) {
      if (other != descriptor && sameView(other->boundView, view)) other->releaseBinding();
    }
  }
  co_return bound;
}

QCoro::Task<void> PlatformTextureDescriptorRegistry::destroy(std::shared_ptr<PlatformTextureDescriptor> descriptor) {
  // Leaves the list before the wait below, so a markFrameAvailable() that runs meanwhile no longer
  // meets this descriptor. An unregistered descriptor is still destroyed, as removing it changes
  // nothing.
  remove(descriptor);
  descriptor->releaseBinding();
  QCoro::Task<void> destroying = descriptor->destroy();
  co_await std::move(destroying);
}

QCoro::Task<void> PlatformTextureDescriptorRegistry::destroyBindingsForView(
    std::shared_ptr<View> view, std::function<QCoro::Task<void>()> destroyRenderTarget) {
  // A separate list, because descriptors_ can change during the waits below and because the
  // released descriptors can no longer be found by their view.
  DescriptorList bound;
  for (const auto& descriptor : descriptors_) {
    if (sameView(descriptor->boundView, view)) bound.push_back(descriptor);
  }
  for (const auto& descriptor : bound) descriptor->releaseBinding();

  std::exception_ptr targetFailure;
  try {
    QCoro::Task<void> destroying = destroyRenderTarget();
    co_await std::move(destroying);
  } catch (...) {
    targetFailure = std::current_exception();
  }
  // The render target still exists, so its textures are kept and bound again, except those that
  // were destroyed while the call was waiting.
  if (targetFailure) {
    for (const auto& descriptor : bound) {
      if (!descriptor->isDestroyed()) descriptor->bindToView(view);
    }
    std::rethrow_exception(targetFailure);
  }

  // One failure does not stop the loop. If the second of three textures fails, the third is still
  // destroyed, all three leave the list and the second one's error is rethrown at the end.
  std::exception_ptr firstFailure;
  for (const auto& descriptor : bound) {
    try {
      QCoro::Task<void> destroying = descriptor->destroy();
      co_await std::move(destroying);
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
    // Removed after a failure too: destroy() sets its flag before it calls the plug-in, so the
    // descriptor counts as destroyed either way.
    remove(descriptor);
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

void PlatformTextureDescriptorRegistry::markFrameAvailable() {
  // Destroyed descriptors must go first, since marking one throws. erase() returns the next
  // element, so the iterator advances only when nothing was erased.
  for (auto it = descriptors_.begin(); it != descriptors_.end();) {
    if ((*it)->isDestroyed()) {
      log_.info("Removed descriptor (hardware ID " + std::to_string((*it)->hardwareTextureId) + ", view ID " +
                std::to_string((*it)->viewTextureId) + ")");
      it = descriptors_.erase(it);
    } else {
      ++it;
    }
  }
  // Sent without waiting; the plug-in answers every mark with success, so a failure here
  // means the channel itself broke and is only logged.
  for (const auto& descriptor : descriptors_) {
    toolkit::detach(descriptor->markTextureFrameAvailable(), "markTextureFrameAvailable");
  }
}

// False for an empty list, and for descriptors that keep the base class's default answer.
bool PlatformTextureDescriptorRegistry::hasUnavailableSurfaces() const {
  return std::any_of(descriptors_.begin(), descriptors_.end(),
                     [](const auto& descriptor) { return descriptor->isSurfaceUnavailable(); });
}

// --- NativePlatformTextureDescriptorRegistry --------------------------------------------

NativePlatformTextureDescriptorRegistry::NativePlatformTextureDescriptorRegistry(
    std::shared_ptr<const toolkit::MethodChannel> channel, OptionsProvider options, int32_t backend)
    : PlatformTextureDescriptorRegistry([channel, options](int width, int height) {
        (void)options();  // the texture-source setting has no meaning on this platform
        // The lambda holds its own copy of the channel. The base class is initialised before
        // channel_, so that copy is made before the parameter is moved from.
        return allocateOnChannel(channel, width, height);
      }),
      channel_(std::move(channel)),
      backend_(backend) {}

QCoro::Task<FilamentRenderingContext> NativePlatformTextureDescriptorRegistry::getFilamentRenderingContext() {
  QCoro::Task<EncodableValue> platformCall = channel_->invokeMethod("getDriverPlatform", EncodableValue(backend_));
  EncodableValue platform = co_await std::move(platformCall);
  QCoro::Task<EncodableValue> contextCall = channel_->invokeMethod("getSharedContext", EncodableValue(backend_));
  EncodableValue context = co_await std::move(contextCall);
  // Both answers are in before either is checked, so a malformed first answer still lets the
  // second call go out.
  co_return FilamentRenderingContext{addressOf(platform, "getDriverPlatform"), addressOf(context, "getSharedContext")};
}

QCoro::Task<void> NativePlatformTextureDescriptorRegistry::destroyFilamentRenderingContext() {
  QCoro::Task<EncodableValue> call = channel_->invokeMethod("destroyContext");
  co_await std::move(call);
}

// Only returns the new image id. The descriptor's hardwareTextureId, width and height keep their
// old values, so updating them is up to the caller.
QCoro::Task<int64_t> NativePlatformTextureDescriptorRegistry::resizeWindowsTexture(
    std::shared_ptr<PlatformTextureDescriptor> descriptor, int width, int height) {
  QCoro::Task<EncodableValue> call = channel_->invokeMethod(
      "resizeTexture", EncodableList{EncodableValue(descriptor->viewTextureId), int32_t{width}, int32_t{height}});
  EncodableValue answer = co_await std::move(call);
  std::optional<int64_t> image = integerAt(answer, 0);
  if (!image) throw std::logic_error("Native texture resize returned no external image");
  co_return *image;
}

// The texture is named by its id alone and the plug-in's answer is ignored; only a failed call is
// reported.
QCoro::Task<void> NativePlatformTextureDescriptorRegistry::cancelWindowsTextureResize(
    std::shared_ptr<PlatformTextureDescriptor> descriptor) {
  QCoro::Task<EncodableValue> call =
      channel_->invokeMethod("cancelResizeTexture", EncodableValue(descriptor->viewTextureId));
  co_await std::move(call);
}

}  // namespace kestrune::viewer
