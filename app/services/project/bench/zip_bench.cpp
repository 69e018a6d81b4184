// Reading and writing a 256 MiB deflated entry, beside the real tools doing the same work:
// `unzip -p` of the same file (goal: reading and checking within 1.5x of it) and Python's
// zipfile at libzip's default deflate level (goal: writing within 1.5x of it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/project/kestrune_archive_policy.h"
#include "app/services/project/zip_reader.h"
#include "app/services/project/zip_writer.h"

namespace {

using namespace kestrune::project;
namespace fs = std::filesystem;

// 256 shifted left by 20 is 268435456, which still fits in 32 unsigned bits.
constexpr std::size_t kEntryBytes = 256u << 20;
const std::string kEntryName = "assets/large.bin";
// libzip deflates at zlib's best level unless told otherwise.
constexpr int kLibzipDefaultLevel = 9;

// Text-like content that deflates about as well as layer data: words from a small vocabulary.
const std::vector<std::uint8_t>& content() {
  // Built on the first call and shared from then on, so later calls in a timed loop cost next to
  // nothing.
  static const std::vector<std::uint8_t> bytes = [] {
    static const char* words[] = {"layer ", "mask ", "0.125, ", "transform ", "\"opacity\": 1, ", "glyph ",
                                  "path M 10 20 L 30 40 ", "shadow ", "\n", "fill #ff8800 "};
    std::vector<std::uint8_t> out;
    out.reserve(kEntryBytes);
    std::uint32_t x = 7;
    while (out.size() < kEntryBytes) {
      // A linear congruential step that wraps modulo 2^32; the fixed seed gives the same bytes in
      // every run.
      x = x * 1664525u + 1013904223u;
      // The top byte picks the word, because the low bits of such a generator repeat after few
      // steps. The first step gives x = 1025555898, whose top byte is 61, so index 1, "mask ".
      const char* w = words[(x >> 24) % 10];
      for (const char* p = w; *p != 0 && out.size() < kEntryBytes; ++p) out.push_back(static_cast<std::uint8_t>(*p));
      // A low byte under 40 comes up in about one step in six.
      if ((x & 0xff) < 40) out.push_back(static_cast<std::uint8_t>(x >> 8));  // some noise
    }
    // The noise byte is added without a size check, so it can follow a word that just filled the
    // buffer; this cuts it off.
    out.resize(kEntryBytes);
    return out;
  }();
  return bytes;
}

// The process id in the name keeps concurrent runs apart. main removes the directory at the end.
fs::path workDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zip_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Runs a program without a shell, its output thrown away; true when it exits with 0.
bool runQuiet(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only standard output is redirected, so the program's error messages still show.
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    // execv does not search PATH, so the first element must be the program's path. The pointers
    // refer to the strings in argv, which must stay alive until the call.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // When execv fails the child exits with 127, and a program killed by a signal has no exit
  // status; both give false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Written once, on the first call. Both reading benchmarks use this file, so they inflate the same
// bytes.
const fs::path& archiveFile() {
  static const fs::path path = [] {
    const fs::path p = workDir() / "large.zip";
    ZipWriter writer(p);
    writer.addFile(kEntryName, content());
    writer.finish();
    return p;
  }();
  return path;
}

const fs::path& contentFile() {
  static const fs::path path = [] {
    const fs::path p = workDir() / "large.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(content().data()),
                                            static_cast<std::streamsize>(content().size()));
    return p;
  }();
  return path;
}

void BM_ReadAndCheckEntry(benchmark::State& state) {
  // Asked for before the loop, so that making the content and the archive is not timed.
  const fs::path& path = archiveFile();
  for (auto _ : state) {
    // Opening is part of the timed work, since unzip opens the archive in each run too.
    ZipReader reader = KestruneArchivePolicy::defaults().open(ZipSource::openFile(path));
    KestruneLoadBudget budget(KestruneArchivePolicy::defaults());
    // The result of find is dereferenced unchecked; archiveFile wrote the entry under this same
    // name.
    std::vector<std::uint8_t> bytes = KestruneArchivePolicy::defaults().readBytes(reader, *reader.find(kEntryName), budget);
    benchmark::DoNotOptimize(bytes.data());
    if (bytes.size() != kEntryBytes) state.SkipWithError("short read");
  }
  // Throughput counts inflated bytes: three iterations make 805306368.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntryBytes));
}

void BM_UnzipPipeEntry(benchmark::State& state) {
  const fs::path& path = archiveFile();
  for (auto _ : state) {
    if (!runQuiet({KESTRUNE_UNZIP, "-p", path.string(), kEntryName})) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntryBytes));
}

void BM_WriteEntry(benchmark::State& state) {
  const fs::path out = workDir() / "written.zip";
  // Builds the shared bytes ahead of the timed loop, or the first pass would pay for them.
  content();
  for (auto _ : state) {
    ZipWriter writer(out);
    writer.addFile(kEntryName, content());
    writer.finish();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntryBytes));
}

void BM_ZipfileWriteEntry(benchmark::State& state) {
  const fs::path& in = contentFile();
  const fs::path out = workDir() / "zipfile.zip";
  // With -c, Python puts "-c" in sys.argv[0], so the input path is argument 1 and the level
  // argument 4.
  const std::string script =
      "import sys, zipfile\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED, compresslevel=int(sys.argv[4])) as z:\n"
      "    z.writestr(sys.argv[3], data)\n";
  // Each pass also pays for starting Python and reading the input file, while BM_WriteEntry has
  // its bytes in memory.
  for (auto _ : state) {
    if (!runQuiet({KESTRUNE_PYTHON3, "-c", script, in.string(), out.string(), kEntryName,
                   std::to_string(kLibzipDefaultLevel)}))
      state.SkipWithError("zipfile failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntryBytes));
}

// Real time is needed to compare with the tools: their work runs in child processes, which this
// process's CPU time leaves out.
BENCHMARK(BM_ReadAndCheckEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnzipPipeEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZipfileWriteEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code, a directory that cannot be removed does not throw after the results are
  // printed.
  std::error_code ec;
  fs::remove_all(workDir(), ec);
  return 0;
}
