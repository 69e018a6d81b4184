#pragma once
// Splits [0, count) into bands run on the global thread pool. The calling thread takes bands
// too, so this never waits on a pool that is busy (or on one of its own threads).
#include <cstddef>
#include <functional>

namespace toolkit {

// fn(begin, end) should not throw; a band that does is logged and left unfinished.
// Small work (count < minPerBand * 2) runs inline.
void parallelFor(int count, int minPerBand, const std::function<void(int begin, int end)>& fn);

// Has the system back [data, data + bytes) with writable pages now, in bands on the pool, so that a
// large fresh buffer that is written whole next (a picture the size of a phone screen) does not
// take its first-touch faults, and the zeroing of its pages, one page at a time on the one thread
// that writes it first. Nothing is written: the contents stay as they are (fresh mappings zero).
// A buffer of less than 4 MiB, or a system without the request, is left alone.
void populatePagesInParallel(void* data, std::size_t bytes);

}  // namespace toolkit
