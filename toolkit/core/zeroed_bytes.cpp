#include "toolkit/core/zeroed_bytes.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

#include "toolkit/core/huge_pages.h"

namespace toolkit {
namespace {

// From this size on a block is mapped: the heap would hand back memory it has to clear, since
// it keeps blocks below its mapping threshold (which grows up to 32 MiB as blocks are freed).
constexpr std::size_t kMappedZeroedBytes = std::size_t(4) << 20;

}  // namespace

void ZeroedBytesRelease::operator()(std::uint8_t* data) const {
  if (data == nullptr) return;
  if (bytes >= kMappedZeroedBytes) {
    ::munmap(data, bytes);
  } else {
    std::free(data);
  }
}

ZeroedBytes allocateZeroedBytes(std::size_t bytes) {
  if (bytes == 0) return ZeroedBytes(nullptr, ZeroedBytesRelease{0});
  if (bytes >= kMappedZeroedBytes) {
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    adviseHugePages(data, bytes);
    return ZeroedBytes(static_cast<std::uint8_t*>(data), ZeroedBytesRelease{bytes});
  }
  void* data = std::calloc(bytes, 1);
  if (data == nullptr) throw std::bad_alloc();
  return ZeroedBytes(static_cast<std::uint8_t*>(data), ZeroedBytesRelease{bytes});
}

}  // namespace toolkit
