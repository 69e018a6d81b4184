/*
 * Keeps a mutex-guarded table of frame providers with their last frames, and moves frame
 * production to the thread the registrar lives on. A mark sets a flag and posts a queued call; the
 * pull then runs the provider with the mutex released, stores the result under a second lock and
 * emits frameAvailable. Since an entry can vanish between two locks, the id is looked up afresh
 * after each one.
 */
#include "toolkit/textures/texture_registrar.h"

#include <QMetaObject>
#include <QPointer>

#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"

namespace toolkit {
namespace {
const Logger& texLog() {
  static const Logger log("textures");
  return log;
}
}  // namespace

TextureRegistrar::TextureRegistrar(QObject* parent) : QObject(parent) {}
TextureRegistrar::~TextureRegistrar() = default;

std::int64_t TextureRegistrar::registerTexture(FrameProvider provider) {
  std::lock_guard lock(mutex_);
  const std::int64_t id = nextId_++;
  textures_[id].provider = std::move(provider);
  return id;
}

bool TextureRegistrar::markTextureFrameAvailable(std::int64_t id) {
  {
    std::lock_guard lock(mutex_);
    auto it = textures_.find(id);
    if (it == textures_.end()) return false;
    if (it->second.pullQueued) return true;  // the queued pull will take the newest frame
    it->second.pullQueued = true;
  }
  QPointer<TextureRegistrar> self(this);
  QMetaObject::invokeMethod(
      this, [self, id] { if (self) self->pull(id); }, Qt::QueuedConnection);
  return true;
}

void TextureRegistrar::pull(std::int64_t id) {
  FrameProvider provider;
  {
    std::lock_guard lock(mutex_);
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    // Cleared before the provider runs, so a mark that arrives while it is working queues another
    // pull instead of being lost.
    it->second.pullQueued = false;
    // Copied so it can run unlocked: a provider may call back into the registrar, which would
    // deadlock on the non-recursive mutex, and the copy outlives an erased entry.
    provider = it->second.provider;
  }
  Image frame;
  const auto started = std::chrono::steady_clock::now();
  try {
    if (provider) frame = provider();
  } catch (const std::exception& e) {
    texLog().warning("frame provider of texture " + std::to_string(id) + " failed: " + e.what() +
                     " - kept the previous frame");
    // The counters stay as they were and no signal goes out; pullQueued is already false, so the
    // next mark tries again.
    return;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = textures_.find(id);
    if (it == textures_.end()) return;  // unregistered by the provider itself
    // A null frame leaves the old image in place but still counts as a pull and still emits the
    // signal.
    if (!frame.isNull()) it->second.frame = frame;
    ++it->second.frames;
    it->second.pullTime += std::chrono::steady_clock::now() - started;
  }
  Q_EMIT frameAvailable(id);
}

bool TextureRegistrar::unregisterTexture(std::int64_t id, std::function<void()> done) {
  bool found;
  {
    std::lock_guard lock(mutex_);
    found = textures_.erase(id) > 0;
  }
  if (!found) texLog().fine("unregister of unknown texture " + std::to_string(id));
  QPointer<TextureRegistrar> self(this);
  // Answer after any pull already queued has seen the removal.
  QMetaObject::invokeMethod(
      this,
      [self, id, found, done = std::move(done)] {
        if (self && found) Q_EMIT self->textureUnregistered(id);
        if (done) done();
      },
      Qt::QueuedConnection);
  return found;
}

bool TextureRegistrar::isRegistered(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  return textures_.count(id) > 0;
}

Image TextureRegistrar::currentFrame(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = textures_.find(id);
  return it == textures_.end() ? Image() : it->second.frame;
}

std::uint64_t TextureRegistrar::framesShown(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = textures_.find(id);
  return it == textures_.end() ? 0 : it->second.frames;
}

std::chrono::nanoseconds TextureRegistrar::pullTime(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = textures_.find(id);
  return it == textures_.end() ? std::chrono::nanoseconds(0) : it->second.pullTime;
}

}  // namespace toolkit
