/*
 * Gives a view a render target on an image supplied by the platform plug-in and keeps the two
 * matched through creation, resizing and destruction. Each of these runs as one serialized
 * registry step with rendering fenced, because it swaps resources that a frame would use. New
 * engine objects are built completely before renderTargets_ names them, so a failed build can be
 * undone while the previous target stays recorded. A target replaced by a resize waits in
 * retiredRenderTargets_, where onFrameRendered, to be called once per rendered frame, counts it
 * down and destroys it.
 */
#include "app/viewer_client/platform/native_texture_surface_manager.h"
#include "app/core/exception_text.h"

#include <algorithm>

#include "toolkit/async/detach.h"

namespace kestrune::viewer {

using DescriptorPtr = std::shared_ptr<PlatformTextureDescriptor>;

namespace {

const std::set<TextureUsage> kColorUsages{TextureUsage::TEXTURE_USAGE_BLIT_SRC,
                                          TextureUsage::TEXTURE_USAGE_COLOR_ATTACHMENT,
                                          TextureUsage::TEXTURE_USAGE_SAMPLEABLE};
const std::set<TextureUsage> kDepthUsages{
    TextureUsage::TEXTURE_USAGE_BLIT_SRC, TextureUsage::TEXTURE_USAGE_DEPTH_ATTACHMENT,
    TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_STENCIL_ATTACHMENT};

// Asks the engine library for a texture on an external image.
constexpr int64_t kExternalTexture = -1;

// A missing texture gives an empty action, which the ordered destruction skips. The lambda's copy
// of the pointer keeps the texture alive until its step runs.
AsyncAction destroyerOf(const std::shared_ptr<Texture>& texture) {
  if (!texture) return {};
  return [texture] { return texture->destroy(); };
}

}  // namespace

// The base class is initialised before underlying_, so the text is read before the pointer is
// moved away.
FilamentResourceRollbackFailure::FilamentResourceRollbackFailure(std::exception_ptr underlying)
    : std::runtime_error("Could not safely roll back partially-created Filament resources: " + exceptionText(underlying)),
      underlying_(std::move(underlying)) {}

// The render target goes first, since it refers to both textures; note that the parameters stand
// in another order. A step that throws ends the sequence, so the textures outlive a target that
// could not be destroyed.
QCoro::Task<void> destroyRenderTargetResourcesInOrder(AsyncAction destroyColor, AsyncAction destroyDepth,
                                                      AsyncAction destroyRenderTarget) {
  if (destroyRenderTarget) {
    QCoro::Task<void> step = destroyRenderTarget();
    co_await std::move(step);
  }
  if (destroyColor) {
    QCoro::Task<void> step = destroyColor();
    co_await std::move(step);
  }
  if (destroyDepth) {
    QCoro::Task<void> step = destroyDepth();
    co_await std::move(step);
  }
}

NativeTextureSurfaceManager::NativeTextureSurfaceManager(NativeRenderingLifecycleController& lifecycle,
                                                         OptionsProvider options,
                                                         std::shared_ptr<const toolkit::MethodChannel> channel,
                                                         AppProvider app, int32_t backend)
    : lifecycle_(lifecycle), options_(options), app_(std::move(app)), registry_(std::move(channel), options, backend) {}

std::shared_ptr<RenderTarget> NativeTextureSurfaceManager::renderTargetFor(const std::shared_ptr<View>& view) const {
  for (const auto& binding : renderTargets_) {
    if (sameView(binding.view, view)) return binding.renderTarget;
  }
  return nullptr;
}

// Keeps at most one entry per view. The replaced target is not destroyed here, so a caller that
// must dispose of it fetches it with renderTargetFor first.
void NativeTextureSurfaceManager::setRenderTargetFor(const std::shared_ptr<View>& view,
                                                     std::shared_ptr<RenderTarget> renderTarget) {
  for (auto& binding : renderTargets_) {
    if (sameView(binding.view, view)) {
      binding.renderTarget = std::move(renderTarget);
      return;
    }
  }
  renderTargets_.push_back({view, std::move(renderTarget)});
}

// --- creation ------------------------------------------------------------------------------

QCoro::Task<DescriptorPtr> NativeTextureSurfaceManager::createAndBind(std::shared_ptr<View> view, int width,
                                                                      int height) {
  // The fence is taken inside the serialized step: mutations share a single pause reason, so if
  // two overlapped, the first to end would lift the pause of the other. The arguments are captured
  // by value because the work can outlast this call.
  return registry_.serialized<DescriptorPtr>([this, view, width, height] {
    return lifecycle_.duringTextureMutation<DescriptorPtr>(
        [this, view, width, height] { return createAndBindStep(view, width, height); });
  });
}

// Creates a texture and binds it to the view, or undoes the attempt and throws. A size such as
// 800x0 is refused before anything is allocated, so that error needs no rollback.
QCoro::Task<DescriptorPtr> NativeTextureSurfaceManager::createAndBindStep(std::shared_ptr<View> view, int width,
                                                                          int height) {
  // A negative size is as meaningless as an empty one and would reach the plug-in as garbage.
  if (width <= 0 || height <= 0)
    throw std::invalid_argument("Invalid dimensions for texture descriptor: " + std::to_string(width) + "x" +
                                std::to_string(height));
  // Noted before the new texture is bound, so that a failure can hand the view back to the
  // descriptors it had.
  PlatformTextureDescriptorRegistry::DescriptorList previous;
  for (const auto& descriptor : registry_.descriptors()) {
    if (sameView(descriptor->boundView, view)) previous.push_back(descriptor);
  }
  QCoro::Task<DescriptorPtr> creating = registry_.create(width, height);
  DescriptorPtr descriptor = co_await std::move(creating);

  // The undo steps must be awaited, and co_await is not allowed in a catch handler, so the error
  // is stored and dealt with afterwards.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> viewport = view->setViewport(width, height);
    co_await std::move(viewport);
    QCoro::Task<bool> binding = registry_.bindToView(descriptor, view, true);
    const bool bound = co_await std::move(binding);
    // False means the registry did not complete the binding, so the render target is built here on
    // the texture's hardware handle. A handle of 0 leaves nothing to build on.
    if (!bound) {
      if (descriptor->hardwareTextureId == 0)
        throw std::logic_error(
            "Platform texture did not provide a hardware handle and does not support deferred binding");
      QCoro::Task<void> resources = createFilamentResources(descriptor, view, width, height);
      co_await std::move(resources);
    }
    // The plug-in's first blit of a new surface copies nothing. Spent now, while nothing can
    // have rendered into the surface yet, it leaves the first rendered frame to be shown
    // instead of waiting for the second.
    toolkit::detach(descriptor->markTextureFrameAvailable(), "markTextureFrameAvailable");
    co_return descriptor;
  } catch (...) {
    failure = std::current_exception();
  }

  bool rollbackFailed = false;
  // Rethrown only to learn its type, which decides between keeping the descriptor and destroying
  // it.
  try {
    std::rethrow_exception(failure);
  } catch (const FilamentResourceRollbackFailure&) {
    rollbackFailed = true;
  } catch (...) {
  }
  if (rollbackFailed) {
    // Engine resources on the texture's image may still exist: keep the texture registered.
    descriptor->releaseBinding();
    log_.error(exceptionText(failure));
  } else {
    try {
      QCoro::Task<void> destroying = registry_.destroy(descriptor);
      co_await std::move(destroying);
    } catch (...) {
      log_.warning("Failed to clean up texture descriptor after binding failure: " +
                   exceptionText(std::current_exception()));
    }
  }
  QCoro::Task<void> restoring = restoreBindingsAfterFailure(previous, view);
  co_await std::move(restoring);
  std::rethrow_exception(failure);
}

// Descriptors that have left the registry or been destroyed are passed over. Each rebinding has
// its own try, so one failure does not keep the rest from being restored or hide the caller's
// error.
QCoro::Task<void> NativeTextureSurfaceManager::restoreBindingsAfterFailure(
    PlatformTextureDescriptorRegistry::DescriptorList previous, std::shared_ptr<View> view) {
  for (const auto& descriptor : previous) {
    if (!registry_.contains(descriptor) || descriptor->isDestroyed()) continue;
    try {
      QCoro::Task<bool> binding = registry_.bindToView(descriptor, view, true);
      co_await std::move(binding);
    } catch (...) {
      log_.warning("Failed to restore the previous texture binding: " + exceptionText(std::current_exception()));
    }
  }
}

// Each resource is written to created as soon as it exists, so after a throw the caller knows what
// to destroy: if the depth texture fails, only the colour texture is set. The caller must keep
// created alive until the task ends. The view gets the new target last, so an earlier failure
// leaves it on its former one.
QCoro::Task<void> NativeTextureSurfaceManager::buildResources(std::shared_ptr<FilamentApp> app,
                                                              std::shared_ptr<View> view, int width, int height,
                                                              int64_t image, bool setViewport, Created& created) {
  const NativeOptions options = options_().nativeOptions;
  QCoro::Task<std::shared_ptr<Texture>> color =
      app->createTexture(width, height, kColorUsages, options.colorFormat, kExternalTexture, 1,
                         TextureSamplerType::SAMPLER_2D);
  created.color = co_await std::move(color);
  QCoro::Task<void> external = app->setExternalImage(created.color, static_cast<intptr_t>(image));
  co_await std::move(external);
  QCoro::Task<std::shared_ptr<Texture>> depth =
      app->createTexture(width, height, kDepthUsages, options.depthFormat, 0, 1, TextureSamplerType::SAMPLER_2D);
  created.depth = co_await std::move(depth);
  QCoro::Task<std::shared_ptr<RenderTarget>> target =
      app->createRenderTarget(width, height, created.color, created.depth);
  created.renderTarget = co_await std::move(target);
  const std::vector<std::shared_ptr<SwapChain>> swapChains = app->getSwapChains();
  // Without a swap chain the view could never be rendered; say so instead of reading past
  // an empty list.
  if (swapChains.empty()) throw std::logic_error("Cannot bind a texture without a swap chain");
  QCoro::Task<void> attaching = app->renderManager().attach(view, swapChains.front());
  co_await std::move(attaching);
  // A resize asks for this; on creation createAndBindStep has set the viewport already.
  if (setViewport) {
    QCoro::Task<void> viewport = view->setViewport(width, height);
    co_await std::move(viewport);
  }
  QCoro::Task<void> binding = view->setRenderTarget(created.renderTarget);
  co_await std::move(binding);
}

// Answers whether the destruction succeeded instead of throwing, since the caller has an earlier
// error to report. Null members give empty actions, so a partly filled argument is allowed.
QCoro::Task<bool> NativeTextureSurfaceManager::destroyCreatedRenderTarget(Created created) {
  try {
    AsyncAction destroyTarget;
    if (created.renderTarget) destroyTarget = [target = created.renderTarget] { return target->destroy(); };
    QCoro::Task<void> destroying =
        destroyRenderTargetResourcesInOrder(destroyerOf(created.color), destroyerOf(created.depth), destroyTarget);
    co_await std::move(destroying);
    co_return true;
  } catch (...) {
    log_.warning("Failed to roll back partially-created Filament resources: " + exceptionText(std::current_exception()));
    co_return false;
  }
}

// Builds the new target before the old one is touched. After a complete rollback the build error
// is rethrown as it was; a failed rollback throws FilamentResourceRollbackFailure, which makes
// createAndBindStep keep the texture registered.
QCoro::Task<void> NativeTextureSurfaceManager::createFilamentResources(DescriptorPtr descriptor,
                                                                       std::shared_ptr<View> view, int width,
                                                                       int height) {
  (void)options_();
  std::shared_ptr<FilamentApp> app = app_();
  if (!app) throw std::logic_error("Cannot bind a texture after Filament shutdown");
  std::shared_ptr<RenderTarget> old = renderTargetFor(view);

  Created created;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> building =
        buildResources(app, view, width, height, descriptor->hardwareTextureId, false, created);
    co_await std::move(building);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    QCoro::Task<bool> rollingBack = destroyCreatedRenderTarget(created);
    const bool rolledBack = co_await std::move(rollingBack);
    if (rolledBack) std::rethrow_exception(failure);
    throw FilamentResourceRollbackFailure(failure);
  }

  setRenderTargetFor(view, created.renderTarget);
  if (old) {
    // The old target can go at once: rendering is fenced and the view already uses the new one. A
    // failure is only logged, since the new binding is complete.
    try {
      QCoro::Task<void> destroying = destroyRenderTarget(old);
      co_await std::move(destroying);
    } catch (...) {
      log_.warning("Failed while replacing a texture render target; retaining superseded resources: " +
                   exceptionText(std::current_exception()));
    }
  }
}

QCoro::Task<void> NativeTextureSurfaceManager::destroyRenderTarget(std::shared_ptr<RenderTarget> renderTarget) {
  // The textures are asked for first because the target is destroyed before them.
  std::shared_ptr<Texture> color = renderTarget->getColorTexture();
  std::shared_ptr<Texture> depth = renderTarget->getDepthTexture();
  QCoro::Task<void> destroying = destroyRenderTargetResourcesInOrder(
      destroyerOf(color), destroyerOf(depth), [renderTarget] { return renderTarget->destroy(); });
  co_await std::move(destroying);
}

// --- resizing ------------------------------------------------------------------------------

QCoro::Task<DescriptorPtr> NativeTextureSurfaceManager::resize(DescriptorPtr descriptor, std::shared_ptr<View> view,
                                                               int width, int height) {
  return registry_.serialized<DescriptorPtr>([this, descriptor, view, width, height] {
    return lifecycle_.duringTextureMutation<DescriptorPtr>(
        [this, descriptor, view, width, height] { return resizeStep(descriptor, view, width, height); });
  });
}

// Builds a second set of resources on the pending image and records it only when all of it is
// ready. A failure rolls back the new set, cancels the pending resize and passes the build error
// on.
QCoro::Task<DescriptorPtr> NativeTextureSurfaceManager::resizeStep(DescriptorPtr descriptor,
                                                                   std::shared_ptr<View> view, int width, int height) {
  QCoro::Task<int64_t> resizing = registry_.resizeWindowsTexture(descriptor, width, height);
  const int64_t image = co_await std::move(resizing);
  // From here the plug-in holds a pending surface of the new size; the old one is still shown.
  std::shared_ptr<RenderTarget> old = renderTargetFor(view);

  Created created;
  std::exception_ptr failure;
  try {
    std::shared_ptr<FilamentApp> app = app_();
    if (!app) throw std::logic_error("Cannot resize a texture after Filament shutdown");
    QCoro::Task<void> building = buildResources(app, view, width, height, image, true, created);
    co_await std::move(building);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    QCoro::Task<bool> rollingBack = destroyCreatedRenderTarget(created);
    co_await std::move(rollingBack);
    try {
      QCoro::Task<void> cancelling = registry_.cancelWindowsTextureResize(descriptor);
      co_await std::move(cancelling);
    } catch (...) {
      log_.error("Failed to cancel native Windows texture resize: " + exceptionText(std::current_exception()));
    }
    std::rethrow_exception(failure);
  }

  setRenderTargetFor(view, created.renderTarget);
  // The old surface may still be on show, so its target is not destroyed here, as
  // createFilamentResources would do, but after a number of further frames.
  if (old) retiredRenderTargets_.push_back({old, kRetiredFrames});
  // Changed only after success: if a resize from 800x600 to 1024x768 fails, the descriptor still
  // reads 800x600.
  descriptor->hardwareTextureId = image;
  descriptor->width = width;
  descriptor->height = height;
  co_return descriptor;
}

// --- destruction and frames ---------------------------------------------------------------

QCoro::Task<void> NativeTextureSurfaceManager::destroyForView(std::shared_ptr<View> view) {
  return registry_.serialized<void>([this, view] {
    return lifecycle_.duringTextureMutation<void>([this, view] {
      return registry_.destroyBindingsForView(view, [this, view] { return destroyRenderTargetForView(view); });
    });
  });
}

QCoro::Task<void> NativeTextureSurfaceManager::destroyRenderTargetForView(std::shared_ptr<View> view) {
  std::shared_ptr<RenderTarget> target = renderTargetFor(view);
  if (!target) co_return;
  // Matches the target as well as the view, so an entry that was given another target during the
  // waits is kept.
  auto forget = [this, &view, &target] {
    renderTargets_.erase(std::remove_if(renderTargets_.begin(), renderTargets_.end(),
                                        [&](const Binding& b) {
                                          return sameView(b.view, view) && b.renderTarget == target;
                                        }),
                         renderTargets_.end());
  };
  std::shared_ptr<FilamentApp> app = app_();
  // With no engine object there is nothing to destroy through, so the entry is just dropped.
  if (!app) {
    forget();
    co_return;
  }
  // The view lets go of the target before it is destroyed, or it would refer to a dead object.
  QCoro::Task<void> unbinding = view->setRenderTarget(nullptr);
  co_await std::move(unbinding);
  QCoro::Task<void> destroying = destroyRenderTarget(target);
  co_await std::move(destroying);
  // Reached only if both steps succeeded; after a throw the entry stays and a later call finds it
  // again.
  forget();
}

QCoro::Task<void> NativeTextureSurfaceManager::onFrameRendered() {
  registry_.markFrameAvailable();
  if (retiredRenderTargets_.empty()) co_return;
  // Due targets are collected first and destroyed afterwards, because the list may change during a
  // wait, which would invalidate the iterator.
  std::vector<std::shared_ptr<RenderTarget>> due;
  for (auto it = retiredRenderTargets_.begin(); it != retiredRenderTargets_.end();) {
    // A target with 2 frames left goes to 1 and then 0 on the next two calls and is destroyed on
    // the third.
    if (it->framesLeft <= 0) {
      due.push_back(it->renderTarget);
      it = retiredRenderTargets_.erase(it);
    } else {
      --it->framesLeft;
      ++it;
    }
  }
  for (const auto& target : due) {
    // Already taken out of the list: a failure must not keep the others alive as well.
    try {
      QCoro::Task<void> destroying = destroyRenderTarget(target);
      co_await std::move(destroying);
    } catch (...) {
      log_.warning("Failed to destroy a retired render target: " + exceptionText(std::current_exception()));
    }
  }
}

// Only the references are dropped, with no destroy calls, since the engine that the objects
// belonged to is already gone.
void NativeTextureSurfaceManager::onEngineDestroyed() {
  registry_.clear();
  renderTargets_.clear();
  retiredRenderTargets_.clear();
}

}  // namespace kestrune::viewer
