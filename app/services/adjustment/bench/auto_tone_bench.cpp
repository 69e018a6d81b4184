// Auto tone over a 4096 x 4096 photograph-like picture beside Pillow's ImageOps.autocontrast
// with a 0.25 % cutoff on the same picture. Both are timed in process on one thread: ours here,
// Pillow inside /usr/bin/python3, which reads the picture from a PPM file this program writes
// and reports the medians of its own timed calls: its CPU time is shown as the manual time
// (compare it with our CPU column on a loaded machine), its wall time as the counter "wall_ms".
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/adjustment/auto_tone.h"

namespace {

using kestrune::AutoToneRequest;

constexpr int kSide = 4096;

// Smooth colour fields inside 30..220 with fine noise and a few hard shapes, opaque.
std::vector<std::uint8_t> photoLike(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  unsigned seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) % 17) - 8;
      const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (w / 6) * (w / 6);
      int r = 40 + 150 * x / w + noise;
      int g = 60 + 120 * y / h + noise;
      int b = disc ? 200 + noise / 2 : 35 + 100 * (x + y) / (w + h) + noise;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::clamp(r, 30, 220));
      p[1] = static_cast<std::uint8_t>(std::clamp(g, 30, 220));
      p[2] = static_cast<std::uint8_t>(std::clamp(b, 30, 220));
      p[3] = 255;
    }
  }
  return px;
}

const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> px = photoLike(kSide, kSide);
  return px;
}

void BM_ComputeAutoToneRgba(benchmark::State& state) {
  AutoToneRequest request;
  request.pixels = picture();
  request.width = kSide;
  request.height = kSide;
  request.perChannel = state.range(0) != 0;
  request.neutralize = false;
  for (auto _ : state) {
    std::vector<std::uint8_t> out = kestrune::computeAutoToneRgba(request);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(request.perChannel ? "tone (per channel)" : "contrast (summed)");
}
BENCHMARK(BM_ComputeAutoToneRgba)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

struct PillowTimes {
  double wall = -1;
  double cpu = -1;
};

// One Pillow run of `repeats` timed calls: its median wall and CPU seconds (negative when it
// did not run).
PillowTimes pillowMedianSeconds(int repeats) {
  const std::string file = "/tmp/vellicor_auto_tone_bench_" + std::to_string(::getpid()) + ".ppm";
  {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << kSide << " " << kSide << "\n255\n";
    const auto& px = picture();
    std::vector<char> rgb(static_cast<std::size_t>(kSide) * kSide * 3);
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
      rgb[i * 3] = static_cast<char>(px[i * 4]);
      rgb[i * 3 + 1] = static_cast<char>(px[i * 4 + 1]);
      rgb[i * 3 + 2] = static_cast<char>(px[i * 4 + 2]);
    }
    out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  }
  const std::string command = "/usr/bin/python3 '" PILLOW_AUTOCONTRAST_SCRIPT "' '" + file + "' " + std::to_string(repeats);
  PillowTimes times;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf %lf", &times.wall, &times.cpu) != 2) times = {};
    ::pclose(pipe);
  }
  std::remove(file.c_str());
  return times;
}

void BM_PillowAutocontrast(benchmark::State& state) {
  const PillowTimes times = pillowMedianSeconds(15);
  if (times.cpu < 0) {
    state.SkipWithError("Pillow did not run (python3-pil missing?)");
    return;
  }
  for (auto _ : state) state.SetIterationTime(times.cpu);
  state.counters["wall_ms"] = times.wall * 1000;
  state.SetLabel("Pillow ImageOps.autocontrast(cutoff=0.25), RGB");
}
BENCHMARK(BM_PillowAutocontrast)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
