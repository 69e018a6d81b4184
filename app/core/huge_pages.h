#pragma once
// Large buffers that are filled once, front to back: on this platform the first-touch faults
// of small pages cost more than most work done on the pixels, so such buffers ask for huge
// pages over the whole 2 MiB pages they span, before their first write.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune {

// Advises the kernel to back [data, data + bytes) with huge pages where it can (a buffer of
// less than 4 MiB is left alone). Advice only: nothing changes for the buffer's owner.
void adviseHugePages(void* data, std::size_t bytes);

template <typename T, typename A>
void adviseHugePages(std::vector<T, A>& buffer) {
  adviseHugePages(buffer.data(), buffer.capacity() * sizeof(T));
}

// A vector of n value-initialised elements whose storage was advised before it was written.
template <typename T>
std::vector<T> hugePageVector(std::size_t n) {
  std::vector<T> v;
  v.reserve(n);
  adviseHugePages(v);
  v.resize(n);
  return v;
}

// n bytes for a writer that fills every one of them: never cleared (memory the heap hands out
// again comes warm), advised before the first write.
inline std::unique_ptr<std::uint8_t[]> hugePageBytesToFill(std::size_t n) {
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
  adviseHugePages(bytes.get(), n);
  return bytes;
}

// A copy of the n elements at `data`, written into advised storage.
template <typename T>
std::vector<T> hugePageCopy(const T* data, std::size_t n) {
  std::vector<T> v;
  v.reserve(n);
  adviseHugePages(v);
  v.assign(data, data + n);
  return v;
}

// A copy of the elements, written into advised storage.
template <typename T>
std::vector<T> hugePageCopy(const std::vector<T>& source) {
  return hugePageCopy(source.data(), source.size());
}

}  // namespace kestrune
