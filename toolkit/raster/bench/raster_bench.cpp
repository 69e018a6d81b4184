// Our codecs beside vips on a 4000 x 3000 picture, whole process against whole process, each
// side on the program's own path and holding its input its own way: a decode reads the file
// into memory (as the program's loaders do; vips maps it) and keeps the pixels as the program
// keeps a picture, premultiplied (the picture is opaque, so they read as they were); an encode
// is given the picture in four bands, as the program holds a frame it exports (ours reads it
// into memory, vips maps it), and writes the file as it makes it (the export row: as the
// program's still export does, into a temporary file beside the target that is then renamed
// over it). Both sides use the same
// settings (PNG: the same filter and level; JPEG: quality 90 with 4:2:0 chroma), give the same
// output (where the file has three bands both drop alpha; a decode writes four bands on both
// sides: the PNG has an alpha band, and vips adds one to the JPEG's three as our decoder does),
// and are timed from starting the process until it has exited. The two sides alternate over
// several rounds; the table gives each side's minimum and median, their ratios (ours / vips),
// processor time and peak memory, and every output is checked: decoded again and compared with
// the source. Our side is this program started again with --run (see runTool).
//
// Before that, the in-process timings of our codecs alone (Google Benchmark) and the PNG
// encoder's peak memory above the picture it is given.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/canvas/image.h"
#include "toolkit/raster/image_codec.h"

extern char** environ;

namespace {

using toolkit::RgbaImage;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kRounds = 5;
// Each row's median peak memory, ours / vips.
constexpr double kMemoryGoal = 1.2;

// Smooth gradients with a little texture: compresses like a photograph rather than a flat fill.
const RgbaImage& content() {
  static const RgbaImage img = [] {
    RgbaImage im(kWidth, kHeight);
    std::uint32_t noise = 12345;
    for (int y = 0; y < im.height(); ++y) {
      std::uint8_t* p = im.row(y);
      for (int x = 0; x < im.width(); ++x, p += 4) {
        noise = noise * 1664525u + 1013904223u;
        const int n = static_cast<int>(noise >> 29);
        p[0] = static_cast<std::uint8_t>((x * 255 / (kWidth - 1) + n) & 0xFF);
        p[1] = static_cast<std::uint8_t>((y * 255 / (kHeight - 1) + n) & 0xFF);
        p[2] = static_cast<std::uint8_t>(((x ^ y) >> 4) & 0xFF);
        p[3] = 255;
      }
    }
    return im;
  }();
  return img;
}

const toolkit::PngEncodeOptions kPngRgb{.compressionLevel = 6, .filter = toolkit::PngFilter::none,
                                        .layout = toolkit::PngLayout::rgb};

const Bytes& jpegFile() {
  static const Bytes b = toolkit::encodeJpeg(content(), {.quality = 90});
  return b;
}
// What a decode reads: RGBA, each row's filter chosen as libpng chooses it, level 6.
const Bytes& pngFile() {
  static const Bytes b = toolkit::encodePng(content(), {.compressionLevel = 6, .filter = toolkit::PngFilter::adaptive});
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
  for (auto _ : state) benchmark::DoNotOptimize(toolkit::encodePng(content(), kPngRgb));
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- files -------------------------------------------------------------------------------

Bytes readFile(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    b.resize(static_cast<std::size_t>(std::max(0L, std::ftell(f))));
    std::fseek(f, 0, SEEK_SET);
    b.resize(std::fread(b.data(), 1, b.size(), f));
    std::fclose(f);
  }
  return b;
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// The native format of vips: a 64-byte header (little-endian here), then the pixels.
struct RawPicture {
  int width = 0, height = 0, bands = 0;
  Bytes pixels;
};

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::optional<RawPicture> readRaw(const std::string& path) {
  const Bytes b = readFile(path);
  if (b.size() < 64 || le32(b.data()) != 0x08f2a6b6u || le32(b.data() + 20) != 0) return std::nullopt;
  RawPicture r{static_cast<int>(le32(b.data() + 4)), static_cast<int>(le32(b.data() + 8)),
               static_cast<int>(le32(b.data() + 12)), {}};
  const std::size_t size = std::size_t(r.width) * r.height * r.bands;
  if (r.bands < 1 || r.bands > 4 || b.size() < 64 + size) return std::nullopt;
  r.pixels.assign(b.begin() + 64, b.begin() + 64 + static_cast<long>(size));
  return r;
}

bool writeRaw(const std::string& path, int width, int height, int bands, const std::uint8_t* pixels) {
  std::uint8_t header[64] = {};
  auto put = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, 0x08f2a6b6u);
  put(4, std::uint32_t(width));
  put(8, std::uint32_t(height));
  put(12, std::uint32_t(bands));
  put(16, 8);    // bits a band
  put(28, 22);   // sRGB
  put(32, 0x3f800000u), put(36, 0x3f800000u);  // one pixel a millimetre
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), 64);
  out.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(std::size_t(width) * height * bands));
  return static_cast<bool>(out);
}

RgbaImage toRgba(const RawPicture& r) {
  RgbaImage img(r.width, r.height);
  const std::size_t n = std::size_t(r.width) * r.height;
  const std::uint8_t* from = r.pixels.data();
  std::uint8_t* to = img.data();
  if (r.bands == 4) {
    std::memcpy(to, from, n * 4);
  } else {
    for (std::size_t i = 0; i < n; ++i, to += 4, from += r.bands) {
      to[0] = from[0], to[1] = from[r.bands > 2 ? 1 : 0], to[2] = from[r.bands > 2 ? 2 : 0], to[3] = 255;
    }
  }
  return img;
}

// ---- our side as a process of its own ---------------------------------------------------

int pngEncoderPeak();

// raster_bench --run peak                        the PNG encoder's peak memory, printed
// raster_bench --run decode IN OUT.v             any format to RGBA in the raw format
// raster_bench --run png LEVEL FILTER rgb|rgba IN.v OUT
// raster_bench --run export LEVEL FILTER rgb|rgba IN.v OUT   the same through a temporary file
// raster_bench --run jpeg QUALITY IN.v OUT
int runTool(int argc, char** argv) {
  const std::string op = argc > 2 ? argv[2] : "";
  if (op == "peak") return pngEncoderPeak();
  try {
    if (op == "decode" && argc == 5) {
      // As the program's loaders do it: the file read into memory, decoded, and the pixels
      // moved into the premultiplied image the program keeps (premultiplied where they are).
      const int fd = open(argv[3], O_RDONLY);
      struct stat st {};
      if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return 2;
      Bytes file(static_cast<std::size_t>(st.st_size));
      for (std::size_t got = 0; got < file.size();) {
        const ssize_t n = pread(fd, file.data() + got, file.size() - got, off_t(got));
        if (n <= 0) return close(fd), 2;
        got += std::size_t(n);
      }
      close(fd);
      toolkit::Image kept = toolkit::decodeImage(file).image.toCanvasImage();
      file = Bytes();
      return writeRaw(argv[4], kept.width(), kept.height(), 4, kept.premultipliedData()) ? 0 : 1;
    }
    if (((op == "png" || op == "export") && argc == 8) || (op == "jpeg" && argc == 6)) {
      // The input read a band of rows at a time and turned into RGBA as it comes: the process
      // holds the picture our encoders are given, and no second copy of it.
      const int fd = open(argv[argc - 2], O_RDONLY);
      if (fd < 0) return 2;
      std::uint8_t header[64];
      if (pread(fd, header, 64, 0) != 64) return close(fd), 2;
      const int width = int(le32(header + 4)), height = int(le32(header + 8)), bands = int(le32(header + 12));
      if (le32(header) != 0x08f2a6b6u || (bands != 3 && bands != 4) || width <= 0 || height <= 0) {
        return close(fd), 2;
      }
      // The picture's memory in large pages, as our decoders take it.
      Bytes rgba;
      rgba.reserve(std::size_t(width) * height * 4);
      {
        constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
        const auto from = (reinterpret_cast<std::uintptr_t>(rgba.data()) + kLarge - 1) / kLarge * kLarge;
        const auto to = reinterpret_cast<std::uintptr_t>(rgba.data() + rgba.capacity()) / kLarge * kLarge;
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
      }
      const std::size_t inRow = std::size_t(width) * bands;
      const int bandRows = std::max(1, int((std::size_t{1} << 20) / inRow));
      Bytes band(inRow * std::size_t(bandRows));
      off_t offset = 64;
      for (int y = 0; y < height; y += bandRows) {
        const int rows = std::min(bandRows, height - y);
        const std::size_t want = inRow * std::size_t(rows);
        for (std::size_t got = 0; got < want;) {
          const ssize_t n = pread(fd, band.data() + got, want - got, offset);
          if (n <= 0) return close(fd), 2;
          got += std::size_t(n), offset += n;
        }
        if (bands == 4) {
          rgba.insert(rgba.end(), band.begin(), band.begin() + static_cast<long>(want));
          continue;
        }
        const std::size_t at = rgba.size();
        rgba.resize(at + std::size_t(width) * 4 * std::size_t(rows));  // within the capacity
        const std::uint8_t* from = band.data();
        std::uint8_t* to = rgba.data() + at;
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(rows); ++i, from += 3, to += 4) {
          to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 255;
        }
      }
      close(fd);
      band = Bytes();
      const RgbaImage image(width, height, std::move(rgba));
      // The file written as the encoder makes it, as vips writes its own; the export's goes to
      // a temporary file beside it first, synced and renamed over it, as the program's does.
      const std::string target = argv[argc - 1];
      const std::string written = op == "export" ? target + ".part" : target;
      const int out = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) return 2;
      const toolkit::ByteSink sink = [out](const std::uint8_t* data, std::size_t length) {
        for (std::size_t done = 0; done < length;) {
          const ssize_t n = write(out, data + done, length - done);
          if (n <= 0) throw std::runtime_error("the output could not be written");
          done += std::size_t(n);
        }
      };
      if (op == "png" || op == "export") {
        const std::string filter = argv[4];
        toolkit::PngEncodeOptions o{.compressionLevel = std::atoi(argv[3])};
        o.filter = filter == "none" ? toolkit::PngFilter::none
                   : filter == "paeth" ? toolkit::PngFilter::paeth
                                       : toolkit::PngFilter::adaptive;
        o.layout = std::string(argv[5]) == "rgb" ? toolkit::PngLayout::rgb : toolkit::PngLayout::rgba;
        toolkit::encodePng(image, o, sink);
        if (op == "export" && (fsync(out) != 0 || close(out) != 0 || rename(written.c_str(), target.c_str()) != 0)) {
          return 1;
        }
        if (op == "export") return 0;
      } else {
        toolkit::encodeJpeg(image, {.quality = std::atoi(argv[3])}, sink);
      }
      return close(out) == 0 ? 0 : 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown --run arguments\n");
  return 2;
}

struct ProcessRun {
  bool ok = false;
  double wall = 0, cpu = 0;  // seconds
  double peakMiB = 0;
};

// raster_bench --measure COMMAND...: runs the command in a process of its own and prints its
// wall-clock and processor seconds, its peak resident memory in KiB and its exit status. This
// small process starts it, not the benchmark: a process started from a large one counts the
// large one's memory as its own peak.
int measure(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  std::printf("%.6f %.6f %ld %d\n", wall, sec(usage.ru_utime) + sec(usage.ru_stime), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  (void)argc;
  return 0;
}

ProcessRun runProcess(const std::string& self, const std::vector<std::string>& command) {
  std::vector<std::string> args = {self, "--measure"};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ProcessRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
  close(fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child) return run;
  long peakKiB = 0;
  int exitStatus = -1;
  if (std::sscanf(out.c_str(), "%lf %lf %ld %d", &run.wall, &run.cpu, &peakKiB, &exitStatus) != 4) return run;
  run.peakMiB = double(peakKiB) / 1024.0;
  run.ok = exitStatus == 0;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- output checks -----------------------------------------------------------------------

// The mean absolute difference of the colour channels.
double meanDifference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.byteCount(); ++i) {
    if (i % 4 != 3) sum += std::uint64_t(std::abs(int(a.data()[i]) - int(b.data()[i])));
  }
  return double(sum) / (double(a.byteCount()) * 0.75);
}

int maxDifference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.byteCount(); ++i) {
    if (i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
  }
  return worst;
}

// The luma component's sampling factors of a baseline or progressive JPEG ("2x2" is 4:2:0).
std::string jpegSampling(const Bytes& j) {
  for (std::size_t at = 2; at + 4 <= j.size();) {
    if (j[at] != 0xFF) return "?";
    const int marker = j[at + 1];
    const std::size_t length = std::size_t(j[at + 2]) << 8 | j[at + 3];
    if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && at + 11 < j.size()) {
      const int lumaH = j[at + 11] >> 4, lumaV = j[at + 11] & 15;
      const int chromaH = at + 14 < j.size() ? j[at + 14] >> 4 : 0;
      const int chromaV = at + 14 < j.size() ? j[at + 14] & 15 : 0;
      return std::to_string(lumaH / std::max(1, chromaH)) + "x" + std::to_string(lumaV / std::max(1, chromaV));
    }
    at += 2 + length;
  }
  return "?";
}

// Decodes one side's output and compares it with the source: "" when it holds, else why not.
std::string checkOutput(const std::string& kind, const std::string& path, const RgbaImage& source) {
  if (kind == "raw" || kind == "raw-jpeg") {
    // Both sides write the same four bands: a PNG's pixels exactly, a JPEG's within the
    // rounding of two builds of one decoder.
    const std::optional<RawPicture> r = readRaw(path);
    if (!r) return "unreadable raw output";
    if (r->bands != 4) return std::to_string(r->bands) + " bands written instead of 4";
    if (kind == "raw") {
      return r->width == source.width() && r->height == source.height() && r->pixels == source.bytes()
                 ? ""
                 : "pixels differ from the PNG's";
    }
    for (std::size_t i = 3; i < r->pixels.size(); i += 4) {
      if (r->pixels[i] != 255) return "alpha is not opaque everywhere";
    }
    const int d = maxDifference(toRgba(*r), source);
    return d <= 3 ? "" : "pixels differ by up to " + std::to_string(d);
  }
  const Bytes file = readFile(path);
  toolkit::DecodedImage d;
  try {
    d = toolkit::decodeImage(file);
  } catch (const std::exception& e) {
    return std::string("output does not decode: ") + e.what();
  }
  const int diff = maxDifference(d.image, source);
  if (kind == "png") return diff == 0 ? "" : "PNG pixels differ by up to " + std::to_string(diff);
  if (jpegSampling(file) != "2x2") return "JPEG chroma is not 4:2:0 (" + jpegSampling(file) + ")";
  const double mean = meanDifference(d.image, source);
  return mean <= 4 ? "" : "JPEG pixels differ by " + std::to_string(mean) + " on average";
}

// ---- the comparison ----------------------------------------------------------------------

struct Row {
  std::string name;
  std::vector<std::string> ours, vips;
  std::string oursOut, vipsOut;
  std::string check;  // "raw", "raw-jpeg", "png" or "jpeg"
  double goal = 0;    // the ratio ours / vips that the row must keep to, when it has one
};

void compareWithVips(const std::string& self) {
  std::printf("\nload before the comparison: ");
  std::fflush(stdout);
  std::system("uptime");
  if (std::system("command -v vips >/dev/null 2>&1") != 0) {
    std::printf("vips is not installed: no comparison\n");
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("vellicor_raster_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto at = [&](const char* name) { return (dir / name).string(); };
  writeFile(at("in.jpg"), jpegFile().data(), jpegFile().size());
  writeFile(at("in.png"), pngFile().data(), pngFile().size());
  // The encoders' input: the same pixels in four bands, as the program holds a frame.
  writeRaw(at("in4.v"), kWidth, kHeight, 4, content().data());
  const RgbaImage& source = content();
  const RgbaImage jpegSource = toolkit::decodeImage(jpegFile()).image;

  std::vector<Row> rows = {
      {"decode PNG RGBA", {self, "--run", "decode", at("in.png"), at("ours.v")},
       {"vips", "copy", at("in.png"), at("vips.v")}, at("ours.v"), at("vips.v"), "raw", 1.1},
      {"decode JPEG to RGBA", {self, "--run", "decode", at("in.jpg"), at("ours.v")},
       {"vips", "bandjoin_const", at("in.jpg"), at("vips.v"), "255"}, at("ours.v"), at("vips.v"), "raw-jpeg"},
      // The encoders are given the picture as the program holds a frame it exports, RGBA: ours
      // reads it into memory, vips maps it; where the file has three bands, both drop alpha.
      {"encode PNG RGB 6 none", {self, "--run", "png", "6", "none", "rgb", at("in4.v"), at("ours.png")},
       {"vips", "extract_band", at("in4.v"), at("vips.png") + "[compression=6,filter=none]", "0", "--n", "3"},
       at("ours.png"), at("vips.png"), "png"},
      {"encode PNG RGBA 6 paeth", {self, "--run", "png", "6", "paeth", "rgba", at("in4.v"), at("ours.png")},
       {"vips", "pngsave", at("in4.v"), at("vips.png"), "--compression", "6", "--filter", "paeth"}, at("ours.png"),
       at("vips.png"), "png"},
      // The export's still: opaque, alpha dropped, Paeth on every row, level 6, written through
      // a temporary file as the program's still export writes it.
      {"export RGBA to RGB paeth 6", {self, "--run", "export", "6", "paeth", "rgb", at("in4.v"), at("ours.png")},
       {"vips", "extract_band", at("in4.v"), at("vips.png") + "[compression=6,filter=paeth]", "0", "--n", "3"},
       at("ours.png"), at("vips.png"), "png"},
      {"encode PNG RGBA 6 all", {self, "--run", "png", "6", "all", "rgba", at("in4.v"), at("ours.png")},
       {"vips", "pngsave", at("in4.v"), at("vips.png"), "--compression", "6", "--filter", "all"}, at("ours.png"),
       at("vips.png"), "png"},
      {"encode JPEG Q90 4:2:0", {self, "--run", "jpeg", "90", at("in4.v"), at("ours.jpg")},
       {"vips", "extract_band", at("in4.v"), at("vips.jpg") + "[Q=90,subsample-mode=on]", "0", "--n", "3"},
       at("ours.jpg"), at("vips.jpg"), "jpeg", 1.1},
  };

  std::printf("\n%d x %d, whole process against whole process, %d rounds alternating (ours first in odd rounds)\n",
              kWidth, kHeight, kRounds);
  std::printf("%-26s %8s %8s %8s %8s %7s %7s %8s %8s %8s %8s %6s %9s %9s  %s\n", "", "ours min", "ours med",
              "vips min", "vips med", "min r", "med r", "ours cpu", "vips cpu", "ours MiB", "vips MiB", "MiB r",
              "ours B", "vips B", "outputs");
  std::string goals, memoryGoals;
  for (const Row& row : rows) {
    std::vector<double> ours, vips, oursCpu, vipsCpu, oursPeaks, vipsPeaks;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
      for (int side = 0; side < 2 && ok; ++side) {
        const bool oursNow = (side == 0) == (round % 2 == 0);
        const ProcessRun run = runProcess(self, oursNow ? row.ours : row.vips);
        if (!run.ok) {
          std::printf("%-24s %s failed\n", row.name.c_str(), oursNow ? "ours" : "vips");
          ok = false;
          break;
        }
        (oursNow ? ours : vips).push_back(run.wall * 1e3);
        (oursNow ? oursCpu : vipsCpu).push_back(run.cpu * 1e3);
        (oursNow ? oursPeaks : vipsPeaks).push_back(run.peakMiB);
      }
    }
    if (!ok) continue;
    const RgbaImage& expected = row.check == "raw-jpeg" ? jpegSource : source;
    const std::string oursCheck = checkOutput(row.check, row.oursOut, expected);
    const std::string vipsCheck = checkOutput(row.check, row.vipsOut, expected);
    const std::string verdict = oursCheck.empty() && vipsCheck.empty()
                                    ? "checked"
                                    : "ours: " + (oursCheck.empty() ? "ok" : oursCheck) +
                                          "; vips: " + (vipsCheck.empty() ? "ok" : vipsCheck);
    const double oursMin = *std::min_element(ours.begin(), ours.end());
    const double vipsMin = *std::min_element(vips.begin(), vips.end());
    // Each side's peak memory varies from run to run (vips maps its input in windows): the
    // median of the rounds.
    const double oursPeak = median(oursPeaks), vipsPeak = median(vipsPeaks);
    std::printf("%-26s %8.1f %8.1f %8.1f %8.1f %7.2f %7.2f %8.1f %8.1f %8.1f %8.1f %6.2f %9ju %9ju  %s\n",
                row.name.c_str(), oursMin, median(ours), vipsMin, median(vips), oursMin / vipsMin,
                median(ours) / median(vips), median(oursCpu), median(vipsCpu), oursPeak, vipsPeak,
                oursPeak / vipsPeak, std::uintmax_t(fs::file_size(row.oursOut)),
                std::uintmax_t(fs::file_size(row.vipsOut)), verdict.c_str());
    std::fflush(stdout);
    {
      char line[160];
      std::snprintf(line, sizeof line, "%s: peak memory ours / vips at most %.2f: %.2f, %s\n", row.name.c_str(),
                    kMemoryGoal, oursPeak / vipsPeak, oursPeak / vipsPeak <= kMemoryGoal ? "met" : "NOT met");
      memoryGoals += line;
    }
    if (row.goal > 0) {
      const bool met = oursCheck.empty() && vipsCheck.empty() && oursMin / vipsMin <= row.goal &&
                       median(ours) / median(vips) <= row.goal;
      char line[160];
      std::snprintf(line, sizeof line, "%s: ours / vips at most %.2f, min %.2f, median %.2f: %s\n", row.name.c_str(),
                    row.goal, oursMin / vipsMin, median(ours) / median(vips), met ? "met" : "NOT met");
      goals += line;
    }
  }
  std::printf("(times in ms; r = ours / vips; cpu = median processor time, ms; MiB = median peak resident memory)\n");
  std::printf("%s%s", goals.c_str(), memoryGoals.c_str());
  fs::remove_all(dir);
}

// The memory the PNG encoder takes above the picture it is given, in a process of its own
// (raster_bench --run peak): the high-water mark is reset (clear_refs 5) just before each
// encode. The first encode makes the buffers that later ones reuse (they are then part of
// what the process held before).
int pngEncoderPeak() {
  auto status = [](const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    }
    return -1.0;
  };
  const RgbaImage& img = content();
  std::printf("\nPNG encoder, 4000 x 3000 RGB level 6, %d cores, MiB:\n", [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  }());
  std::printf("  %-7s %12s %14s %9s %13s\n", "encode", "held before", "peak above it", "file", "encoder's own");
  for (int i = 0; i < 3; ++i) {
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";
    }
    const double before = status("VmRSS:");
    const Bytes png = toolkit::encodePng(img, kPngRgb);
    const double peak = status("VmHWM:");
    const double file = double(png.size()) / (1 << 20);
    std::printf("  %-7s %12.1f %14.1f %9.1f %13.1f\n", i == 0 ? "first" : "again", before, peak - before, file,
                peak - before - file);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--run") == 0) return runTool(argc, argv);
  if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) return measure(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Make the content and the files once, outside every timed loop.
  jpegFile();
  pngFile();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::fflush(stdout);
  if (std::system(("'" + self + "' --run peak").c_str()) != 0) std::printf("the peak memory run failed\n");
  compareWithVips(self);
  return 0;
}
