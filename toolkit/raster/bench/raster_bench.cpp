// Decode and encode a 4000 x 3000 JPEG and PNG, then time the vips command line on the
// same files and print our time as a ratio of its time.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/raster/image_codec.h"

namespace {

using toolkit::RgbaImage;
using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with a little texture: compresses like a photograph rather than a flat fill.
const RgbaImage& content() {
  static const RgbaImage img = [] {
    RgbaImage im(4000, 3000);
    std::uint32_t noise = 12345;
    for (int y = 0; y < im.height(); ++y) {
      std::uint8_t* p = im.row(y);
      for (int x = 0; x < im.width(); ++x, p += 4) {
        noise = noise * 1664525u + 1013904223u;
        const int n = static_cast<int>(noise >> 29);
        p[0] = static_cast<std::uint8_t>((x * 255 / 3999 + n) & 0xFF);
        p[1] = static_cast<std::uint8_t>((y * 255 / 2999 + n) & 0xFF);
        p[2] = static_cast<std::uint8_t>(((x ^ y) >> 4) & 0xFF);
        p[3] = 255;
      }
    }
    return im;
  }();
  return img;
}

const Bytes& jpegFile() {
  static const Bytes b = toolkit::encodeJpeg(content(), {.quality = 90});
  return b;
}
const Bytes& pngFile() {
  static const Bytes b = toolkit::encodePng(content(), {.compressionLevel = 6, .layout = toolkit::PngLayout::rgb});
  return b;
}

void BM_DecodeJpeg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(toolkit::decodeImage(jpegFile()));
}
void BM_EncodeJpeg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(toolkit::encodeJpeg(content(), {.quality = 90}));
}
void BM_DecodePng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(toolkit::decodeImage(pngFile()));
}
void BM_EncodePng(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        toolkit::encodePng(content(), {.compressionLevel = 6, .layout = toolkit::PngLayout::rgb}));
  }
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->Iterations(3);

template <typename F>
double bestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double commandSeconds(const std::string& command) {
  return bestSeconds(3, [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  });
}

void compareWithVips() {
  if (std::system("command -v vips >/dev/null 2>&1") != 0) {
    std::printf("vips is not installed: no comparison\n");
    return;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vellicor_raster_bench";
  std::filesystem::create_directories(dir);
  auto save = [&](const char* name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                      static_cast<std::streamsize>(b.size()));
    return (dir / name).string();
  };
  const std::string jpg = save("in.jpg", jpegFile());
  const std::string png = save("in.png", pngFile());
  const std::string raw = (dir / "in.v").string();
  // One thread each, as our codecs use one; the fixed process start cost is taken off.
  const std::string vips = "VIPS_CONCURRENCY=1 vips ";
  std::system((vips + "copy " + png + " " + raw).c_str());
  const std::string tiny = save("tiny.png", toolkit::encodePng(RgbaImage(1, 1)));
  const double start = commandSeconds(vips + "avg " + tiny + " >/dev/null");

  struct Row {
    const char* name;
    double ours;
    std::string command;
  };
  const Row rows[] = {
      {"decode JPEG", bestSeconds(3, [] { toolkit::decodeImage(jpegFile()); }), vips + "avg " + jpg + " >/dev/null"},
      {"encode JPEG", bestSeconds(3, [] { toolkit::encodeJpeg(content(), {.quality = 90}); }),
       vips + "copy " + raw + " " + (dir / "out.jpg").string() + "[Q=90]"},
      {"decode PNG", bestSeconds(3, [] { toolkit::decodeImage(pngFile()); }), vips + "avg " + png + " >/dev/null"},
      {"encode PNG",
       bestSeconds(3, [] { toolkit::encodePng(content(), {.compressionLevel = 6, .layout = toolkit::PngLayout::rgb}); }),
       vips + "copy " + raw + " " + (dir / "out.png").string() + "[compression=6]"},
  };
  std::printf("\n4000 x 3000, best of 3; vips: one thread, %.1f ms process start subtracted\n", start * 1e3);
  std::printf("%-12s %10s %10s %12s\n", "", "ours ms", "vips ms", "ours / vips");
  for (const Row& r : rows) {
    const double v = std::max(1e-6, commandSeconds(r.command) - start);
    std::printf("%-12s %10.1f %10.1f %12.2f\n", r.name, r.ours * 1e3, v * 1e3, r.ours / v);
  }
  std::filesystem::remove_all(dir);
}

// The export's 4K stills: our encoder (rows compressed in bands on every core) against
// vips pngsave at the same level and filter, time and size side by side.
void comparePngAt4k() {
  if (std::system("command -v vips >/dev/null 2>&1") != 0) return;
  RgbaImage img(3840, 2160);
  for (int y = 0; y < img.height(); ++y) {
    const std::uint8_t* from = content().row(y % content().height());
    std::copy(from, from + img.stride(), img.row(y));
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vellicor_raster_bench_4k";
  std::filesystem::create_directories(dir);
  const Bytes source = toolkit::encodePng(img, {.compressionLevel = 1});
  const std::string in = (dir / "in.png").string();
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(source.data()),
                                            static_cast<std::streamsize>(source.size()));
  const std::string raw = (dir / "in.v").string();
  std::system(("vips copy " + in + " " + raw).c_str());
  const std::string tiny = (dir / "tiny.v").string();
  std::system(("vips black " + tiny + " 1 1 --bands 4").c_str());
  const std::string out = (dir / "out.png").string();
  const double start = commandSeconds("vips copy " + tiny + " " + out + "[compression=1]");

  struct Row {
    const char* name;
    toolkit::PngEncodeOptions options;
    const char* vipsOptions;
  };
  const Row rows[] = {
      {"export (6, paeth)", {.compressionLevel = 6, .filter = toolkit::PngFilter::paeth}, "[compression=6,filter=paeth]"},
      {"default (6, all)", {.compressionLevel = 6}, "[compression=6,filter=all]"},
  };
  std::printf("\n3840 x 2160 RGBA PNG, best of 3, %d cores; vips pngsave, %.1f ms process start subtracted\n",
              [] {
                cpu_set_t set;
                CPU_ZERO(&set);
                return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
              }(),
              start * 1e3);
  std::printf("%-18s %9s %9s %12s %11s %11s %10s\n", "", "ours ms", "vips ms", "vips / ours", "ours bytes",
              "vips bytes", "size ratio");
  for (const Row& r : rows) {
    Bytes ours;
    const double oursSeconds = bestSeconds(3, [&] { ours = toolkit::encodePng(img, r.options); });
    const double vipsSeconds =
        std::max(1e-6, commandSeconds("vips copy " + raw + " " + out + r.vipsOptions) - start);
    const auto vipsBytes = static_cast<double>(std::filesystem::file_size(out));
    std::printf("%-18s %9.1f %9.1f %12.2f %11zu %11.0f %10.3f\n", r.name, oursSeconds * 1e3, vipsSeconds * 1e3,
                vipsSeconds / oursSeconds, ours.size(), vipsBytes, static_cast<double>(ours.size()) / vipsBytes);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Make the content and the files once, outside every timed loop.
  jpegFile();
  pngFile();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compareWithVips();
  comparePngAt4k();
  return 0;
}
