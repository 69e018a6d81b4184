#pragma once
// Fresh memory that reads zero everywhere. A large block is mapped straight from the system,
// which hands its pages out zeroed as they are first touched: nobody clears it by hand, and
// the zeroing is spread over the threads that first write each page. Small blocks come from
// the heap, cleared.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace toolkit {

// Gives a block back the way it was obtained; it knows the block's size for that.
struct ZeroedBytesRelease {
  std::size_t bytes = 0;
  void operator()(std::uint8_t* data) const;
};

using ZeroedBytes = std::unique_ptr<std::uint8_t[], ZeroedBytesRelease>;

// `bytes` bytes of zero (null for 0); throws std::bad_alloc when the system has no memory.
// Blocks of 4 MiB and more are mapped and advised onto huge pages.
ZeroedBytes allocateZeroedBytes(std::size_t bytes);

}  // namespace toolkit
