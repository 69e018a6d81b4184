/*
 * Rounds a buffer inward to whole 2 MiB pages and advises the kernel on just that range.
 */
#include "toolkit/core/huge_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace toolkit {

void adviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (data == nullptr || bytes < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // A 4 MiB buffer at 3 MiB gives begin 4 MiB and end 6 MiB.
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace toolkit
