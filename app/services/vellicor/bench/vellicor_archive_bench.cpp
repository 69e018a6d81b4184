// Saving and opening a project with one 256 MiB media file, beside the real tools doing the
// same work on that file: `zip -0` (goal: saving within 1.5x of it) and `unzip` (goal:
// opening within 1.5x of it). Saving hashes the file and streams it into the archive;
// opening checks the archive and extracts the entry into a fresh media folder, proving it by
// its SHA-1.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/vellicor/vellicor_archive.h"

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

// 256u << 20 is 268,435,456 bytes, a whole multiple of the 1 MiB chunk that mediaFile() writes, so
// its loop ends exactly on this size.
constexpr std::size_t kMediaBytes = 256u << 20;

// Made on the first call and then shared by all the benchmarks. The process id keeps two runs
// apart, and main() removes the folder at the end.
fs::path workDir() {
  static const fs::path dir = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("vellicor_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A recording: bytes that do not compress.
const fs::path& mediaFile() {
  static const fs::path path = [] {
    const fs::path p = workDir() / "clip.mp4";
    std::vector<char> chunk(1 << 20);
    // A xorshift generator with a fixed start, so each run writes the same bytes. The start must
    // not be zero: zero shifted and xored stays zero.
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    std::ofstream out(p, std::ios::binary);
    for (std::size_t written = 0; written < kMediaBytes; written += chunk.size()) {
      for (char& c : chunk) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    return p;
  }();
  return path;
}

nlohmann::ordered_json meta() {
  // The plan looks for showcase.settings.screen.path, and the path's ".mp4" ending makes it count
  // as media. Without either, the archive would hold no media and the timings would mean nothing.
  return {{"showcase", {{"settings", {{"screen", {{"kind", "video"}, {"path", mediaFile().string()}}}}}}}};
}

bool runQuiet(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    // execv takes a null-terminated array and does not search PATH, so argv[0] has to be the
    // tool's full path.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool killed by a signal counts as failed, and so does one that could not be started, which
  // exits with 127.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const fs::path& projectFile() {
  static const fs::path path = [] {
    const fs::path p = workDir() / "saved.vellicor";
    // Built once, outside the timed loop of BM_OpenProject. The 4096 project bytes need no
    // meaning, since that benchmark does not read the project entry.
    const VellicorMediaPlan plan = QCoro::waitFor(planVellicorMedia(meta()));
    QCoro::waitFor(writeVellicorArchive(p, std::vector<std::uint8_t>(4096, 1), plan));
    return p;
  }();
  return path;
}

void BM_SaveProject(benchmark::State& state) {
  // Creates the media file before the loop, so generating it is not timed.
  mediaFile();
  const fs::path out = workDir() / "bench.vellicor";
  for (auto _ : state) {
    // Planning belongs to the measured work: it is the step that hashes the file.
    const VellicorMediaPlan plan = QCoro::waitFor(planVellicorMedia(meta()));
    QCoro::waitFor(writeVellicorArchive(out, std::vector<std::uint8_t>(4096, 1), plan));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

void BM_ZipStored(benchmark::State& state) {
  mediaFile();
  const fs::path out = workDir() / "bench.zip";
  for (auto _ : state) {
    // zip updates an archive that already exists, so each round has to start without one.
    fs::remove(out);
    if (!runQuiet({KESTRUNE_ZIP, "-0", "-q", "-j", out.string(), mediaFile().string()}))
      state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

void BM_OpenProject(benchmark::State& state) {
  const fs::path& file = projectFile();
  int round = 0;
  for (auto _ : state) {
    // A file already there with the right size and SHA-1 would be kept, not extracted, so each
    // round gets a folder of its own.
    const fs::path media = workDir() / ("media" + std::to_string(round++));
    const auto files = QCoro::waitFor(extractVellicorMedia(readVellicorArchive(project::ZipSource::openFile(file)), media)).files;
    if (files.size() != 1) state.SkipWithError("no media");
    state.PauseTiming();
    fs::remove_all(media);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

void BM_Unzip(benchmark::State& state) {
  const fs::path archive = workDir() / "plain.zip";
  fs::remove(archive);
  // Stored with -0, so unzip copies the bytes and inflates nothing, like the media entries of a
  // project.
  runQuiet({KESTRUNE_ZIP, "-0", "-q", "-j", archive.string(), mediaFile().string()});
  int round = 0;
  for (auto _ : state) {
    const fs::path out = workDir() / ("unzipped" + std::to_string(round++));
    if (!runQuiet({KESTRUNE_UNZIP, "-q", "-o", archive.string(), "-d", out.string()}))
      state.SkipWithError("unzip failed");
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

// Wall-clock time is needed here: the work happens in worker jobs and child processes, which the
// CPU time of the benchmark's own thread would miss.
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // QCoro::waitFor runs an event loop, which needs the application object to exist first.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Has to come after the last benchmark, as the paths kept in statics point into this folder.
  // With an error code, a failed removal does not throw.
  fs::remove_all(workDir(), ec);
  return 0;
}
