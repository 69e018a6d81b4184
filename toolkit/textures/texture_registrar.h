#pragma once
// The texture registrar: 64-bit ids for pixel-buffer textures that widgets paint.
// A producer registers a frame provider, marks frames available from any thread, and the
// UI thread pulls the newest frame once per mark (marks that arrive meanwhile coalesce).
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "toolkit/canvas/image.h"

namespace toolkit {

class TextureRegistrar : public QObject {
  Q_OBJECT
 public:
  // Called on the UI thread after a mark; returns the frame to show (a null image keeps
  // the previous frame).
  using FrameProvider = std::function<Image()>;

  explicit TextureRegistrar(QObject* parent = nullptr);
  ~TextureRegistrar() override;

  // Returns a new id (> 0, never handed out again by this registrar). Any thread.
  std::int64_t registerTexture(FrameProvider provider);

  // Asks the UI thread to pull a new frame. False for an id that is not registered. Any thread.
  bool markTextureFrameAvailable(std::int64_t id);

  // Removes the texture; `done` runs on the UI thread once it is gone (also when the id was
  // unknown, so a waiting caller is always answered). Returns whether the id was registered.
  bool unregisterTexture(std::int64_t id, std::function<void()> done = {});

  bool isRegistered(std::int64_t id) const;
  // The last frame pulled for `id` (null before the first mark or when unknown). UI thread.
  Image currentFrame(std::int64_t id) const;
  // Frames pulled so far for `id`. UI thread.
  std::uint64_t framesShown(std::int64_t id) const;
  // Time spent in `id`'s frame provider so far (turning a mark into the image to show). UI thread.
  std::chrono::nanoseconds pullTime(std::int64_t id) const;

 Q_SIGNALS:
  void frameAvailable(qint64 id);
  void textureUnregistered(qint64 id);

 private:
  struct Entry {
    FrameProvider provider;
    bool pullQueued = false;
    Image frame;
    std::uint64_t frames = 0;
    std::chrono::nanoseconds pullTime{0};
  };
  void pull(std::int64_t id);

  mutable std::mutex mutex_;
  std::unordered_map<std::int64_t, Entry> textures_;
  std::int64_t nextId_ = 1;
};

}  // namespace toolkit
