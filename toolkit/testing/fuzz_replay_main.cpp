// The replay program of a fuzz target: the target's own source (its LLVMFuzzerTestOneInput)
// built with the project's compiler and this main in place of libFuzzer's. It runs the target
// once on every file it is given (a folder: every regular file in it, in name order), as
// libFuzzer does when given files, and holds each input to the bounds the fuzzer sets
// (scripts/fuzz: -timeout=10, -rss_limit_mb=2048): an input that takes more than 10 s of CPU
// or takes the process past 2048 MiB fails the replay. A crash or an exception that leaves
// the target ends the process, as under the fuzzer. Arguments that begin with '-' (libFuzzer's
// options) are skipped, so a command line of the fuzzer replays as it is.
//   fuzz_<name> [-option...] FILE_OR_FOLDER...
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr double kMaxCpuSecondsPerInput = 10;
constexpr long kMaxRssMiB = 2048;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

// The files of the arguments in the order given, each folder's files by name.
bool collectInputs(const std::vector<std::string>& arguments, std::vector<std::filesystem::path>& out) {
  bool ok = true;
  for (const std::string& argument : arguments) {
    std::error_code ec;
    const std::filesystem::path path(argument);
    if (std::filesystem::is_directory(path, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
      }
      if (ec) {
        std::fprintf(stderr, "cannot list %s: %s\n", argument.c_str(), ec.message().c_str());
        ok = false;
      }
      std::sort(files.begin(), files.end());
      out.insert(out.end(), files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(path, ec)) {
      out.push_back(path);
    } else {
      std::fprintf(stderr, "no file or folder %s\n", argument.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') arguments.emplace_back(argv[i]);
  }
  if (arguments.empty()) {
    std::fprintf(stderr, "usage: %s [-option...] FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  bool ok = collectInputs(arguments, inputs);
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }

  const double start = cpuSeconds();
  double slowest = 0;
  std::string slowestName;
  bool rssReported = false;
  for (const std::filesystem::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      ok = false;
      continue;
    }
    const double before = cpuSeconds();
    // A copy of exactly the input's size, as libFuzzer hands it: a read past the end lands
    // beyond the allocation.
    std::vector<std::uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    const double spent = cpuSeconds() - before;
    if (spent > slowest) slowest = spent, slowestName = input.filename().string();
    if (spent > kMaxCpuSecondsPerInput) {
      std::fprintf(stderr, "%s: %.1f s of CPU, past the bound of %.0f s\n", input.c_str(), spent,
                   kMaxCpuSecondsPerInput);
      ok = false;
    }
    if (!rssReported && peakRssMiB() > kMaxRssMiB) {
      rssReported = true;
      std::fprintf(stderr, "%s: the process reached %ld MiB, past the bound of %ld MiB\n", input.c_str(),
                   peakRssMiB(), kMaxRssMiB);
      ok = false;
    }
  }
  std::printf("%zu inputs replayed in %.2f s of CPU; slowest %s (%.3f s); peak %ld MiB\n", inputs.size(),
              cpuSeconds() - start, slowestName.c_str(), slowest, peakRssMiB());
  return ok ? 0 : 1;
}
