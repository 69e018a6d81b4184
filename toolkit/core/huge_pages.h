#pragma once
// Large buffers that are filled once, front to back: on this platform the first-touch faults
// of small pages cost more than most work done on the pixels, so such buffers ask for huge
// pages over the whole 2 MiB pages they span, before their first write.
#include <cstddef>

namespace toolkit {

// Advises the kernel to back [data, data + bytes) with huge pages where it can (a buffer of
// less than 4 MiB is left alone). Advice only: nothing changes for the buffer's owner.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace toolkit
