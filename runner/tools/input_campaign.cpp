// A seeded mutation campaign over files a person opens: project files (".vellicor"),
// showcase presets and Radiance HDR environments.
//   vellicor_input_campaign [--seed N] [--count K] [--kinds vellicor,preset,hdr] [--workers W]
//   vellicor_input_campaign --replay vellicor|preset|hdr|picture FILE...
// Case i of a kind mutates one of that kind's base files with seed N + i and opens it with
// the reader the program uses, in a forked worker: the whole project open (archive checks,
// the family file and its document, media extraction into a scratch folder), the preset
// reader, the HDR decoder. Each case ends read, refused with the reader's own error, or as
// a fault: a crash, a hang (CPU time), any other exception, or a worker whose memory grew
// past 1.25 x its largest result + 64 MiB. Prints the counts per kind and every fault with
// the seed that makes it again; exits 1 when there is a fault, 2 on bad arguments.
// --replay opens each named file of one kind alone in a worker of its own and prints what
// came of it: read or refused (with the reader's words), its CPU time, the worker's memory
// rise and, for a project, the bytes of media it left behind; pictures are decoded with
// all their frames.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include "app/services/hdri/radiance_hdr.h"
#include "app/services/hdri/radiance_hdr_fixture_test.h"
#include "app/services/project/raw_zip_builder_test.h"
#include "app/services/showcase/showcase_preset.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/services/vellicor/crafted_vellicor_test.h"
#include "app/services/vellicor/vellicor_archive.h"
#include "app/vellicor_app/vellicor_file.h"
#include "toolkit/core/json_text.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrune::project::testing::RawEntry;
using kestrune::project::testing::buildRawZip;
using kestrune::vellicor_testing::entriesOf;
using toolkit::testing::CaseRandom;

constexpr std::uint64_t kFixedBytes = std::uint64_t{64} << 20;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ---- bases --------------------------------------------------------------------------------

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The small project of the tests, and one whose family file holds layers of several kinds,
// an effect and the showcase of a built-in template.
std::vector<Bytes> projectBases() {
  const Bytes small = readFile(std::filesystem::path(VELLICOR_CAMPAIGN_TESTDATA) / "base_min.vellicor");
  const std::string identity = "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]";
  nlohmann::ordered_json manifest = toolkit::parseJsonText<nlohmann::ordered_json>(R"({
    "version": 1, "name": "Campaign", "canvasWidth": 1024, "canvasHeight": 1024,
    "backgroundFill": {"type": "solid", "color": 4294967295},
    "layers": [
      {"id": "a", "type": "shape", "name": "Plate", "transform": )" + identity + R"(, "bounds": [12, 20, 300, 200],
       "opacity": 0.8, "blendMode": 3, "fill": {"type": "solid", "color": 4278190335},
       "effects": [{"type": "drop_shadow", "id": "s", "isEnabled": true, "opacity": 1.0, "blendMode": 3,
                    "fillStyle": {"type": "solid", "color": 3422552064}, "offsetDx": 0.0, "offsetDy": 4.0,
                    "blur": 8.0, "spread": 0.0}]},
      {"id": "c", "type": "text", "name": "Title", "transform": )" + identity + R"(, "bounds": [4, 8, 400, 60],
       "text": "Hello", "fontSize": 48, "clipToBelow": true},
      {"id": "e", "type": "adjustment", "name": "Grade", "transform": )" + identity + R"(, "bounds": [0, 0, 1024, 1024],
       "adjustments": {"exposure": 0.5, "contrast": -10}, "pivotX": 0.25}
    ]})");
  const auto library = kestrune::showcaseTemplateLibrary();
  manifest["appIcon"] = {{"showcase", library.empty() ? nlohmann::ordered_json::object() : library.front().timeline.toJson()}};
  const std::string text = manifest.dump();
  const Bytes family = buildRawZip({RawEntry("manifest.json", bytesOf(text))}).bytes;
  const Bytes rich = buildRawZip({RawEntry("vellicor.json", bytesOf(R"({"format": "vellicor", "version": 1, "media": {}})")),
                                  RawEntry("project.kestrune", family)})
                         .bytes;
  return {small, rich};
}

std::vector<Bytes> presetBases() {
  std::vector<Bytes> out;
  for (const kestrune::ShowcaseTemplate& t : kestrune::showcaseTemplateLibrary()) {
    kestrune::ShowcaseTimeline timeline = t.timeline;
    out.push_back(bytesOf(kestrune::encodeShowcasePreset(timeline)));
    if (out.size() == 4) break;
  }
  return out;
}

// A run-length file and a flat one, 64 x 8, with runs, literals and a bright spot.
std::vector<Bytes> hdrBases() {
  const int w = 64, h = 8;
  std::vector<std::array<std::uint8_t, 4>> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels.push_back(x == 40 && y == 3 ? std::array<std::uint8_t, 4>{255, 240, 200, 140}
                                         : std::array<std::uint8_t, 4>{std::uint8_t(x < 32 ? 128 : 64 + x),
                                                                       std::uint8_t(100 + y), std::uint8_t(x * 3), 128});
    }
  }
  return {kestrune::hdri::radiance_testing::rleFile(w, h, pixels), kestrune::hdri::radiance_testing::flatFile(w, h, pixels)};
}

// ---- mutations ----------------------------------------------------------------------------

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// The size, count and offset fields of an archive's local headers, directory and its end.
std::vector<std::size_t> zipSizeFields(const Bytes& b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + 46 <= b.size(); ++i) {
    const std::uint32_t sig = le32(b, i);
    if (sig == 0x04034b50) out.insert(out.end(), {i + 18, i + 22, i + 26, i + 28});
    if (sig == 0x02014b50) out.insert(out.end(), {i + 20, i + 24, i + 28, i + 30, i + 32, i + 42});
  }
  for (std::size_t i = 0; i + 22 <= b.size(); ++i) {
    if (le32(b, i) == 0x06054b50) out.insert(out.end(), {i + 8, i + 10, i + 12, i + 16});
  }
  return out;
}

Bytes mutatePlain(const Bytes& base, CaseRandom& random) {
  return toolkit::testing::mutateBytes(base, random, [](const Bytes&) { return std::vector<std::size_t>{}; }, false);
}

// A third of the cases edit the archive's own bytes; the rest edit one entry, or one entry
// of the family file inside it, and write the archives again with valid checksums, so the
// edit reaches the readers behind the archive checks.
Bytes mutateProject(const Bytes& base, CaseRandom& random) {
  const std::uint64_t layer = random.below(3);
  if (layer == 0) return toolkit::testing::mutateBytes(base, random, zipSizeFields, false);
  std::vector<RawEntry> outer = entriesOf(base);
  for (RawEntry& e : outer) e.method = 0;
  if (layer == 1) {
    RawEntry& e = outer[random.below(outer.size())];
    e.content = mutatePlain(e.content, random);
  } else {
    for (RawEntry& e : outer) {
      if (e.name != "project.kestrune") continue;
      std::vector<RawEntry> inner = entriesOf(e.content);
      for (RawEntry& i : inner) i.method = 0;
      RawEntry& target = inner[random.below(inner.size())];
      target.content = mutatePlain(target.content, random);
      e.content = buildRawZip(inner).bytes;
    }
  }
  return buildRawZip(outer).bytes;
}

// ---- readers ------------------------------------------------------------------------------

enum class Outcome : std::uint8_t { read, refused };

struct Kind {
  std::string name;
  std::vector<Bytes> bases;
  Bytes (*mutate)(const Bytes&, CaseRandom&);
  // Returns the outcome and the bytes of the result (the bound's allowance).
  std::pair<Outcome, std::uint64_t> (*open)(const Bytes&);
};

// Why the last file was refused (for the check of the bases and the replay), and the
// bytes of media the last project open left in its folder.
std::string lastRefusal;
std::uint64_t lastMediaBytes = 0;

std::uint64_t bytesUnder(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

std::pair<Outcome, std::uint64_t> openProject(const Bytes& file) {
  QTemporaryDir scratch;
  if (!scratch.isValid()) throw std::runtime_error("no scratch folder");
  const std::filesystem::path media = std::filesystem::path(scratch.path().toStdString()) / "media";
  try {
    auto open = kestrune::decodeVellicor(kestrune::project::ZipSource::viewBytes(file), media,
                                         kestrune::kestruneFamilyCodec());
    // A throwing task is rethrown here (waiting on it directly would never return).
    const kestrune::VellicorOpen opened = toolkit::testing::await(std::move(open));
    lastMediaBytes = bytesUnder(media);
    return {Outcome::read, file.size() * 8};
  } catch (const kestrune::VellicorFileException& e) {
    lastRefusal = e.what();
    lastMediaBytes = bytesUnder(media);
    return {Outcome::refused, 0};
  }
}

std::pair<Outcome, std::uint64_t> openPreset(const Bytes& file) {
  const std::string text(file.begin(), file.end());
  const auto result = kestrune::decodeShowcasePreset(text, {"phone_island", "macbook_pro"});
  const bool ok = std::holds_alternative<kestrune::ShowcasePresetOk>(result);
  if (!ok) {
    lastRefusal = std::holds_alternative<kestrune::ShowcasePresetUnreadable>(result)     ? "unreadable"
                  : std::holds_alternative<kestrune::ShowcasePresetNotAPreset>(result)   ? "not a preset"
                  : std::holds_alternative<kestrune::ShowcasePresetTooNew>(result)       ? "too new"
                                                                                          : "unknown device";
  }
  return {ok ? Outcome::read : Outcome::refused, text.size() * 16};
}

std::pair<Outcome, std::uint64_t> openHdr(const Bytes& file) {
  try {
    const kestrune::hdri::EquirectHdr hdr = kestrune::hdri::decodeRadianceHdr(file);
    return {Outcome::read, hdr.pixels.size() * sizeof(float)};
  } catch (const kestrune::hdri::HdrFormatException& e) {
    lastRefusal = e.what();
    return {Outcome::refused, 0};
  }
}

// Pictures are replayed only (the suite's own raster campaign mutates them): every frame
// is asked for, the costliest way to open one.
std::pair<Outcome, std::uint64_t> openPicture(const Bytes& file) {
  try {
    const toolkit::DecodedImage d = toolkit::decodeImage(file, {.allFrames = true});
    std::uint64_t bytes = d.image.byteCount();
    for (const toolkit::ImageFrame& f : d.frames) bytes += f.image.byteCount();
    return {Outcome::read, bytes};
  } catch (const toolkit::RasterError& e) {
    lastRefusal = e.what();
    return {Outcome::refused, 0};
  }
}

// ---- arguments ----------------------------------------------------------------------------

bool parseNumber(std::string_view text, std::uint64_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

int usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: vellicor_input_campaign [--seed N] [--count K] [--kinds vellicor,preset,hdr] [--workers W]\n"
               "       vellicor_input_campaign --replay vellicor|preset|hdr|picture FILE...\n",
               why);
  return 2;
}

// What came of one file, written by its worker into memory the parent reads.
struct ReplayResult {
  std::uint8_t outcome;  // 0 not run, 1 read, 2 refused
  std::uint64_t mediaBytes;
  char refusal[240];
};

int replay(const std::vector<Kind>& all, const std::string& kindName, const std::vector<std::string>& files, char** argv) {
  const Kind* kind = nullptr;
  for (const Kind& k : all) {
    if (k.name == kindName) kind = &k;
  }
  if (!kind) return usage(("unknown kind " + kindName).c_str());
  auto* result = static_cast<ReplayResult*>(
      mmap(nullptr, sizeof(ReplayResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (result == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  bool clean = true;
  for (const std::string& name : files) {
    Bytes file;
    try {
      file = readFile(name);
    } catch (const std::exception& e) {
      std::printf("%s: %s\n", name.c_str(), e.what());
      clean = false;
      continue;
    }
    *result = ReplayResult{};
    toolkit::testing::CampaignOptions options;
    options.caseCount = 1;
    options.workers = 1;
    options.setUpWorker = [argv] {
      static int workerArgc = 1;
      if (!QCoreApplication::instance()) new QCoreApplication(workerArgc, argv);
    };
    options.runCase = [&](std::size_t) -> std::uint64_t {
      lastRefusal.clear();
      lastMediaBytes = 0;
      const auto [outcome, output] = kind->open(file);
      result->outcome = outcome == Outcome::read ? 1 : 2;
      result->mediaBytes = lastMediaBytes;
      std::snprintf(result->refusal, sizeof result->refusal, "%s", lastRefusal.c_str());
      return output;
    };
    const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
    std::string what = result->outcome == 1 ? "read" : result->outcome == 2 ? "refused: " + std::string(result->refusal) : "";
    for (const auto& fault : report.faults) what = "FAULT: " + fault.what, clean = false;
    std::printf("%s: %s; %llu ms of CPU, memory rise %.1f MiB", std::filesystem::path(name).filename().c_str(),
                what.c_str(), static_cast<unsigned long long>(report.longestCaseCpuMs),
                double(report.peakRiseBytes) / (1 << 20));
    if (kind->name == "vellicor") std::printf(", %llu bytes of media left", static_cast<unsigned long long>(result->mediaBytes));
    std::printf("\n");
  }
  munmap(result, sizeof(ReplayResult));
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--replay") {
    if (argc < 4) return usage("--replay takes a kind and at least one file");
    const std::vector<Kind> kinds = {{"vellicor", {}, mutateProject, openProject},
                                     {"preset", {}, mutatePlain, openPreset},
                                     {"hdr", {}, mutatePlain, openHdr},
                                     {"picture", {}, mutatePlain, openPicture}};
    return replay(kinds, argv[2], std::vector<std::string>(argv + 3, argv + argc), argv);
  }
  std::uint64_t seed = 1, count = 2000, workers = 4;
  std::string kinds = "vellicor,preset,hdr";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage(("missing value after " + std::string(arg)).c_str());
    const std::string_view value = argv[++i];
    if (arg == "--seed") {
      if (!parseNumber(value, seed)) return usage("--seed takes a whole number");
    } else if (arg == "--count") {
      if (!parseNumber(value, count) || count == 0 || count > 10'000'000) return usage("--count takes 1 to 10000000");
    } else if (arg == "--workers") {
      if (!parseNumber(value, workers) || workers == 0 || workers > 64) return usage("--workers takes 1 to 64");
    } else if (arg == "--kinds") {
      kinds = value;
    } else {
      return usage(("unknown argument " + std::string(arg)).c_str());
    }
  }

  std::vector<Kind> all = {{"vellicor", projectBases(), mutateProject, openProject},
                           {"preset", presetBases(), mutatePlain, openPreset},
                           {"hdr", hdrBases(), mutatePlain, openHdr}};
  std::vector<Kind> chosen;
  std::stringstream list(kinds);
  for (std::string name; std::getline(list, name, ',');) {
    bool found = false;
    for (const Kind& k : all) {
      if (k.name == name) chosen.push_back(k), found = true;
    }
    if (!found) return usage(("unknown kind " + name).c_str());
  }

  // Every base must read as it is, or the campaign measures nothing.
  for (const Kind& k : chosen) {
    for (std::size_t b = 0; b < k.bases.size(); ++b) {
      if (k.name == "vellicor") {
        // The project open runs on the application's event loop; made in a child so the
        // parent forks its workers without one.
        const pid_t pid = fork();
        if (pid == 0) {
          int childArgc = 1;
          QCoreApplication app(childArgc, argv);
          try {
            if (k.open(k.bases[b]).first == Outcome::read) _exit(0);
            std::fprintf(stderr, "%s\n", lastRefusal.c_str());
            _exit(1);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(1);
          }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "base %zu of %s does not open\n", b, k.name.c_str());
          return 1;
        }
      } else if (k.open(k.bases[b]).first != Outcome::read) {
        std::fprintf(stderr, "base %zu of %s does not open\n", b, k.name.c_str());
        return 1;
      }
    }
  }

  bool clean = true;
  std::printf("seed %llu, %llu cases per kind, %llu workers\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(workers));
  for (const Kind& kind : chosen) {
    // Outcomes cross from the workers in shared memory: one byte per case (0 not run,
    // 1 read, 2 refused).
    auto* outcomes = static_cast<std::uint8_t*>(
        mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (outcomes == MAP_FAILED) {
      std::perror("mmap");
      return 1;
    }
    toolkit::testing::CampaignOptions options;
    options.caseCount = count;
    options.workers = static_cast<int>(workers);
    options.setUpWorker = [argv] {
      static int workerArgc = 1;
      if (!QCoreApplication::instance()) new QCoreApplication(workerArgc, argv);
    };
    options.runCase = [&](std::size_t i) -> std::uint64_t {
      CaseRandom random(seed + i);
      const Bytes& base = kind.bases[random.below(kind.bases.size())];
      const Bytes file = kind.mutate(base, random);
      const auto [outcome, result] = kind.open(file);
      outcomes[i] = outcome == Outcome::read ? 1 : 2;
      return result;
    };
    const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
    std::size_t read = 0, refused = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      read += outcomes[i] == 1;
      refused += outcomes[i] == 2;
    }
    munmap(outcomes, count);
    std::printf("%-9s %zu run: %zu read, %zu refused, %zu faults; largest memory rise %.1f MiB, longest case %llu ms of CPU\n",
                kind.name.c_str(), report.casesRun, read, refused, report.faults.size(),
                double(report.peakRiseBytes) / (1 << 20), static_cast<unsigned long long>(report.longestCaseCpuMs));
    for (const auto& fault : report.faults) {
      std::printf("  fault: %s case %zu (seed %llu): %s\n", kind.name.c_str(), fault.index,
                  static_cast<unsigned long long>(seed + fault.index), fault.what.c_str());
    }
    if (!report.withinBound(kFixedBytes)) std::printf("  memory past the bound:\n%s", report.boundExceededBy(kFixedBytes).c_str());
    clean = clean && report.faults.empty() && report.withinBound(kFixedBytes);
  }
  return clean ? 0 : 1;
}
