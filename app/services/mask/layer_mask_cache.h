#pragma once
// The effective mask alpha of layers: a layer mask's plane refined (feather, contract/expand,
// smooth edges), inverted and scaled by its density, as an image whose alpha the painters clip
// with. LayerMaskCache is the process-wide owner of these images: it computes them when a paint
// first asks (refinements of large masks on a worker, the image made asynchronously), keeps
// them in a 192 MiB least-recently-used store, hands a paint the image of the mask's current
// settings when it is ready and the layer's previous image while it is not, and tells its
// listeners when a new image lands. A paint never waits.
//
// Images handed out stay the cache's: draw them within the current paint only. UI thread only;
// only encodeMaskForCache runs elsewhere, on copies.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/layers/layer_mask.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// Everything an effective mask is computed from; the settings held to their ranges.
struct EffectiveMaskSpec {
  MaskPlane alpha;  // width x height bytes, shared and never written
  int width = 0;
  int height = 0;
  int contractExpand = 0;  // -500 .. 500
  double feather = 0;      // 0 .. 1000
  double smooth = 0;       // 0 .. 100
  bool inverted = false;
  double density = 1;  // 0 .. 1

  // Contract/expand, feather or smooth do something.
  bool needsRefinement() const;

  // Throws std::invalid_argument when the mask's plane does not hold width x height bytes.
  static EffectiveMaskSpec of(const LayerMask& mask);
};

struct EncodedMask {
  MaskPlane refined;          // before inversion and density; the spec's own plane when not refined
  std::vector<std::uint8_t> rgba;  // white, with the effective alpha
};

// The refined plane and the RGBA bytes of a spec; pure, safe on a worker.
EncodedMask encodeMaskForCache(const EffectiveMaskSpec& spec);
// The spec's own plane when it needs no refinement, else the refined plane.
MaskPlane refineMaskPlane(const EffectiveMaskSpec& spec);
// The plane inverted when asked and scaled towards "hides nothing" (255) by 1 - density: the
// plane itself when neither changes anything.
MaskPlane invertAndDensity(const MaskPlane& plane, bool inverted, double density);
// Four bytes a pixel: 255, 255, 255 and the plane's value.
std::vector<std::uint8_t> packMaskRgba(const std::vector<std::uint8_t>& plane);

class LayerMaskCache : public toolkit::ChangeNotifier {
 public:
  static constexpr std::int64_t kMaxBytes = 201'326'592;  // 192 MiB
  // Masks of more pixels than this are refined on a worker.
  static constexpr std::int64_t kInlinePixels = 1'000'000;
  // An image handed out or touched this recently is not evicted for a newer one.
  static constexpr std::chrono::microseconds kRecentUse{500'000};

  // The work that completes later: the refinement of a large mask (on a worker) and the
  // making of the image from RGBA bytes. Tests inject their own and a clock.
  struct Executors {
    std::function<QCoro::Task<EncodedMask>(EffectiveMaskSpec spec)> refine;
    std::function<QCoro::Task<toolkit::Image>(std::vector<std::uint8_t> rgba, int width, int height)> decode;
  };
  using Clock = std::function<std::chrono::microseconds()>;  // a steady clock

  explicit LayerMaskCache(Executors executors = {}, Clock clock = {}, std::int64_t maxBytes = kMaxBytes);
  ~LayerMaskCache();
  LayerMaskCache(const LayerMaskCache&) = delete;
  LayerMaskCache& operator=(const LayerMaskCache&) = delete;

  static LayerMaskCache& instance();

  // The image of the mask's current settings when held; otherwise its computation is started
  // or queued behind the layer's running one, and the layer's previous image (or none) comes
  // back. Never waits.
  std::optional<toolkit::Image> getEffectiveAlpha(const std::string& layerId, const LayerMask& mask);

  // The image of the mask's current settings, computed now (beside the layer's queue) when it
  // is not held; fails with the computation's error.
  QCoro::Task<toolkit::Image> decodeFor(std::string layerId, LayerMask mask);

  struct State;

  // While a scope is open, images put or touched are never evicted. Scopes nest; ending the
  // last one runs the budget eviction. A scope ends once: by end() or when it goes.
  class PinScope {
   public:
    PinScope() = default;
    PinScope(PinScope&& other) noexcept : state_(std::move(other.state_)) { other.state_.reset(); }
    PinScope& operator=(PinScope&& other) noexcept;
    ~PinScope() { end(); }
    void end();

   private:
    friend class LayerMaskCache;
    explicit PinScope(std::weak_ptr<State> state) : state_(std::move(state)) {}
    std::weak_ptr<State> state_;
  };
  PinScope beginPinScope();

  // Forgets the layer's refined plane. With keepStaleFallback only its stamp goes (the next
  // paint gets new keys and the old images stay as its fallback); otherwise its generation
  // rises, its queued want is dropped, every image of the layer is evicted, its stamp and
  // fallback are forgotten, and listeners are told when an image went.
  void invalidateLayer(const std::string& layerId, bool keepStaleFallback = false);
  // Drops every image, stamp, fallback, time, pin, generation, memo and queued want; raises
  // the epoch; tells the listeners. Running computations finish, but what they make is never
  // adopted as a fallback.
  void clear();

  // The state, for tests and diagnostics.
  std::int64_t totalBytes() const;
  std::int64_t maxBytes() const;
  std::vector<std::string> keys() const;  // least recently touched first
  bool isComputing(const std::string& key) const;
  // The key of the mask's current settings (the stamp made when the layer has none).
  std::string keyFor(const std::string& layerId, const LayerMask& mask);
  // The layers whose refined planes are remembered, oldest first.
  std::vector<std::string> refinedMemoLayers() const;
  // How many refinements have run (inline and on workers).
  int refinementCount() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestrune
