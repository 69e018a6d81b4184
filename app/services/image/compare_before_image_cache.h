#pragma once
// The "before" images of the before/after compare: per document session and page (key
// "session|page") the page flattened as it looked when it was first shown or last marked as
// the new "before", the canvas size at that moment and the remap matrix that canvas
// transforms since then have accumulated. Captures run asynchronously; each one takes a
// number from one counter per key that a release does not reset, and only the newest capture
// of a key is kept. Process-wide; UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// What a capture flattens: the document's canvas size now and the flattening of it into
// one image (the export service's layer flattening for editor documents).
struct CompareBeforeDocument {
  toolkit::Size canvasSize;
  std::function<QCoro::Task<toolkit::Image>()> flatten;
};

class CompareBeforeImageCache : public toolkit::ChangeNotifier {
 public:
  static CompareBeforeImageCache& instance();

  CompareBeforeImageCache() = default;
  CompareBeforeImageCache(const CompareBeforeImageCache&) = delete;
  CompareBeforeImageCache& operator=(const CompareBeforeImageCache&) = delete;

  // The session id, "|" and the page id.
  static std::string keyFor(const std::string& sessionId, const std::string& pageId);

  // Starts a capture of the key: the size is taken now and the matrix forgotten; the image
  // is stored (and listeners told) when it is still the key's newest capture once flattened,
  // else dropped. A failed flatten is logged and completes normally.
  QCoro::Task<void> capture(std::string key, CompareBeforeDocument document);
  // Completes at once when a capture of the key was started and not released; else capture.
  QCoro::Task<void> captureIfAbsent(std::string key, CompareBeforeDocument document);
  // Captures flatten once the task the gate gives completes (start-up holds them until its
  // first frame is on the screen); one that a newer capture or a release overtook meanwhile
  // never flattens. No gate: they flatten at once.
  void setCaptureGate(std::function<QCoro::Task<void>()> gate) { gate_ = std::move(gate); }
  // Folds a canvas transform in after the earlier ones; only for a key with a capture.
  void remap(const std::string& key, const toolkit::Matrix4& matrix);
  // The same for every key of the session; listeners are told once.
  void remapSession(const std::string& sessionId, const toolkit::Matrix4& matrix);
  // Forgets the session's images, sizes, matrices and captures; a capture still flattening
  // is dropped when it arrives.
  void release(const std::string& sessionId);

  std::optional<toolkit::Image> imageFor(const std::string& key) const;
  std::optional<toolkit::Size> sizeFor(const std::string& key) const;
  // Identity when no transform was folded in since the capture.
  toolkit::Matrix4 matrixFor(const std::string& key) const;
  bool hasCapture(const std::string& key) const { return generations_.count(key) != 0; }
  std::size_t imageCount() const { return images_.size(); }

 private:
  static bool inSession(const std::string& key, const std::string& sessionId);

  std::map<std::string, toolkit::Image> images_;
  std::map<std::string, toolkit::Matrix4> matrices_;
  std::map<std::string, toolkit::Size> sizes_;
  // The number of the key's newest capture; present while a capture stands.
  std::map<std::string, std::uint64_t> generations_;
  // Every capture's number comes from here, so one that started before a release is never
  // taken for a later one of the same key.
  std::uint64_t captureCounter_ = 0;
  std::function<QCoro::Task<void>()> gate_;
};

}  // namespace kestrune
