#pragma once
// The decoded displacement maps of layers, by layer id: each with the very bytes object it was
// decoded from. One decode per bytes object, shared by every caller; bytes that did not decode
// are remembered (by their identity) and not tried again until clear. A decode that a newer
// decode of its layer, a remove or a clear overtook is dropped on arrival. Listeners are told
// when a map is stored. UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/layers/kept_layer_record.h"
#include "app/layers/smart_object/displacement_spec.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class DisplacementMapCache {
 public:
  // Maps with more pixels than this are refused before they are decoded.
  static constexpr std::int64_t kMaxMapPixels = std::int64_t{8192} * 8192;

  using Decoder = std::function<QCoro::Task<toolkit::Image>(AssetBytes bytes)>;

  static DisplacementMapCache& instance();

  // The stored map of the layer when it was decoded from the spec's very bytes object; starts
  // nothing.
  std::optional<toolkit::Image> peek(const std::string& layerId, const DisplacementSpec& spec) const;
  // The map, decoding it when needed: none when the bytes did not decode (now or before), or
  // when a newer decode of the layer, a remove or a clear overtook this one.
  QCoro::Task<std::optional<toolkit::Image>> ensure(std::string layerId, DisplacementSpec spec);
  // Drops the layer's map; a decode in flight for it is dropped on arrival.
  void remove(const std::string& layerId);
  // Drops every map, forgets the failed bytes, and drops every decode in flight on arrival.
  void clear();

  // Told after every stored map.
  toolkit::ChangeNotifier& listeners() { return listeners_; }

  // Tests: the decoder used from now on (none restores the bounded codec decode).
  void setDecoderForTesting(Decoder decoder) { decoder_ = std::move(decoder); }
  bool inFlight(const std::string& layerId, const DisplacementSpec& spec) const;

 private:
  DisplacementMapCache() = default;
  QCoro::Task<std::optional<toolkit::Image>> _decode(std::string layerId, AssetBytes bytes, std::uint64_t serial,
                                                     std::uint64_t generation, std::uint64_t epoch);
  static std::string keyOf(const std::string& layerId, const DisplacementSpec& spec);

  struct Entry {
    std::uint64_t serial = 0;  // the identity of the bytes the image came from
    toolkit::Image image;
  };
  std::map<std::string, Entry> maps_;
  std::map<std::string, toolkit::SharedFuture<std::optional<toolkit::Image>>> inFlight_;
  std::set<std::uint64_t> failed_;
  std::map<std::string, std::uint64_t> generations_;
  std::uint64_t epoch_ = 0;
  toolkit::ChangeNotifier listeners_;
  Decoder decoder_;
};

}  // namespace kestrune
