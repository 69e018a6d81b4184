#pragma once
// The interface of every client object that wraps an engine object. Wrappers are
// identified by the engine object they wrap, not by themselves.
#include <cstddef>
#include <functional>
#include <memory>

namespace kestrune::viewer {

class NativeHandle {
 public:
  virtual ~NativeHandle() = default;

  // The address of the engine object.
  virtual const void* getNativeHandle() const = 0;

  // True when `other` is a wrapper of the same engine object (null is never equal).
  bool equals(const NativeHandle* other) const {
    return other != nullptr && other->getNativeHandle() == getNativeHandle();
  }
  bool operator==(const NativeHandle& other) const { return equals(&other); }
  std::size_t hashCode() const { return std::hash<const void*>{}(getNativeHandle()); }
};

// For keeping shared wrappers in hashed containers by their engine object.
struct NativeHandleHash {
  std::size_t operator()(const std::shared_ptr<const NativeHandle>& h) const { return h ? h->hashCode() : 0; }
};
struct NativeHandleEqual {
  bool operator()(const std::shared_ptr<const NativeHandle>& a,
                  const std::shared_ptr<const NativeHandle>& b) const {
    if (!a || !b) return a == b;
    return a->equals(b.get());
  }
};

}  // namespace kestrune::viewer
