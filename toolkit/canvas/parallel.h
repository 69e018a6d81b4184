#pragma once
// Splits [0, count) into bands run on the global thread pool. The calling thread takes bands
// too, so this never waits on a pool that is busy (or on one of its own threads).
#include <functional>

namespace toolkit {

// fn(begin, end) should not throw; a band that does is logged and left unfinished.
// Small work (count < minPerBand * 2) runs inline.
void parallelFor(int count, int minPerBand, const std::function<void(int begin, int end)>& fn);

}  // namespace toolkit
