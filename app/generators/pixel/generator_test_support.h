#pragma once
// Test helpers of the pixel generators: running a record through the worker entry and reading
// pixels back.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/generators/generator.h"
#include "app/generators/pixel/pixel_bands.h"
#include "app/generators/run_generator.h"

namespace kestrune::gentest {

using Pixel = std::array<int, 4>;

template <class P>
std::vector<std::uint8_t> runParams(const P& params, int w, int h, std::int64_t seed = 0) {
  return runGenerator(GenContext{w, h, seed, std::make_shared<const P>(params)});
}

inline Pixel pixelAt(const std::vector<std::uint8_t>& bytes, int w, int x, int y) {
  const std::size_t o = (static_cast<std::size_t>(w) * y + x) * 4;
  return {bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]};
}

// Every pixel of the buffer equals p.
inline bool allPixelsAre(const std::vector<std::uint8_t>& bytes, const Pixel& p) {
  for (std::size_t o = 0; o < bytes.size(); o += 4) {
    if (bytes[o] != p[0] || bytes[o + 1] != p[1] || bytes[o + 2] != p[2] || bytes[o + 3] != p[3]) return false;
  }
  return true;
}

// Sets the band threads for one scope.
class BandThreads {
 public:
  explicit BandThreads(int threads) : before_(pixelBandThreads()) { setPixelBandThreads(threads); }
  ~BandThreads() { setPixelBandThreads(before_); }
  BandThreads(const BandThreads&) = delete;
  BandThreads& operator=(const BandThreads&) = delete;

 private:
  int before_;
};

}  // namespace kestrune::gentest
