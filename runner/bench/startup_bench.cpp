// Start-up to the first live frame. The program, started with a home folder of its own, from
// process start until its log says the first live frame is on the screen; beside a bare
// Filament program (this one, started with --bare) from process start until its first
// read-back of the same scene: the phone model with its screen material, home-screen picture
// and icon, the backdrop, the environment and a background of one colour (the program's live
// view clears to its backdrop colour through a colour skybox), with the live view's options
// and key light at the size of the program's first live frame (its log line gives the size).
// Both are timed from the parent, from starting the process until the child's line arrives.
// Software rendering keeps the programs it has compiled in a shader cache under
// XDG_CACHE_HOME, and a start with that cache filled skips most of the compiling, so both
// sides are timed in the same two states: a first start (an empty cache of its own) and a
// later start (a cache that earlier starts of the same side filled, before the rounds). One
// start does not fill a side's cache: started again on it, either side still compiles and
// writes more programs (a start is stopped right after its first frame, and the program's
// first frames do not draw the same scene state every time). So each side is started until a
// start adds nothing to its cache (at most kMostFillingStarts times; the summary says how many
// it took).
// The sides and states alternate over several rounds; the summary gives each side's minimum
// and median per state and the median of the rounds' ratios, which should stay at or under 1.25. Each side's
// output is checked: the program must say its first live frame is shown, the bare program
// that its read-back holds a picture (not one flat colour). The first round prints each
// side's log with the time each line arrived, and the summary gives the split of each side's
// start-up (the median over the rounds of when each step was done, read from its log lines):
// for the program its code running, the engine up, the models and the environment in the
// engine, the first frame begun (the frame scheduler's line gives how long it rendered) and
// the frame on the screen; for the bare program the files read, the engine and the whole
// scene up, the first read-back.
// Every new project starts on a random icon, and what its look costs before the first frame
// ranges from a few milliseconds (a flat look) to many times that (a bevelled one), so
// each round fixes the icon through VELLICOR_ICON_SEED: round i takes seed i of kIconSeeds, one
// seed for each of the 15 look families, ordered so that every five rounds hold one of the three
// bevelled looks (metallic, glass, emboss) and four of the others. VELLICOR_STARTUP_ICONS=random
// leaves the icon to the program's own draw instead. The rounds' table names each round's look.
// Needs a display (scripts/bench starts none: run it under xvfb-run, as the test suite runs).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/services/templates/appicon_random_icon.h"
#include "app/services/templates/appicon_vocabulary.h"
#include "runner/bench/bench_media.h"
#include "runner/bench/bare_filament_scene.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Three rounds by default; VELLICOR_STARTUP_ROUNDS asks for more (a machine that other work
// loads varies by more than a change of tens of milliseconds between three starts).
int roundsWanted() {
  const char* v = std::getenv("VELLICOR_STARTUP_ROUNDS");
  const long n = v ? std::strtol(v, nullptr, 10) : 0;
  return n >= 1 && n <= 100 ? int(n) : 3;
}
// The icon seeds of the rounds, taken in turn: the first seed of each look family among seeds
// spread evenly over the clock's 31-bit range (the draw gives 14 of the families about 7 % of
// starts each and emboss about 2 %). Each block of five holds one bevelled look.
constexpr std::int64_t kIconSeeds[] = {
    1288494, 286332,  71583,   429498,  143166,   // metallic, flat, mesh, outline, duotone
    3579150, 572664,  715830,  787413,  858996,   // glass, pastel, brand gradient, glow, neubrutal
    214749,  1073745, 1646409, 1789575, 2505405,  // emboss, liquid, depth, mono, framed
};

// The seed of a round, or none when the program draws its own (VELLICOR_STARTUP_ICONS=random).
std::optional<std::int64_t> iconSeedOfRound(int round) {
  const char* v = std::getenv("VELLICOR_STARTUP_ICONS");
  if (v && std::strcmp(v, "random") == 0) return std::nullopt;
  return kIconSeeds[std::size_t(round) % std::size(kIconSeeds)];
}

// The look family a seed draws ("metallic"), or "random".
std::string lookOf(std::optional<std::int64_t> seed) {
  if (!seed) return "random";
  const std::string name = kestrune::toString(kestrune::buildRandomAppIconDesign(*seed).candidate.family);
  return name.substr(name.find('.') + 1);
}

constexpr const char* kFirstFrameLine = "the first live frame is on the screen";
constexpr const char* kBareLine = "first read-back";

// Starts of a side that fill the cache of its later starts, at most.
constexpr int kMostFillingStarts = 8;

// What a start may add to a shader cache folder: its files and their sizes.
std::uintmax_t folderBytes(const fs::path& folder, std::uintmax_t& files) {
  std::uintmax_t bytes = 0;
  files = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    ++files;
    bytes += it->file_size(error);
  }
  return bytes;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The home-screen picture the program paints for the phone it starts with, and its icon's side.
constexpr std::uint32_t kScreenWidth = 1728, kScreenHeight = 3746, kIconSide = 1024;

// The bare program: the scene at the given size (the phone with its screen dressed as the
// live view dresses it, the backdrop, the environment), one frame read back, a line on
// standard output.
int runBare(std::uint32_t width, std::uint32_t height) {
  const fs::path assets = fs::path(VELLICOR_ASSETS_DIR) / "appicon_showcase";
  const std::vector<std::uint8_t> glb = readFile(assets / "phone_island.glb");
  const std::vector<std::uint8_t> backdrop = readFile(assets / "studio_cyclorama.glb");
  const std::vector<std::uint8_t> ktx = readFile(assets / "env_daylight.ktx");
  const std::vector<std::uint8_t> screen = readFile(assets / "materials" / "screen.filamat");
  if (glb.empty() || backdrop.empty() || ktx.empty() || screen.empty()) {
    std::printf("no phone model, backdrop, environment or screen material in %s\n", assets.c_str());
    return 1;
  }
  std::printf("the models, the environment and the screen material are read\n");
  std::fflush(stdout);
  vellicor::bench::BareFilamentScene scene(width, height, glb, ktx, 30000);
  if (!scene.error().empty()) {
    std::printf("%s\n", scene.error().c_str());
    return 1;
  }
  if (!scene.addBackdrop(backdrop) || !scene.dressScreen(screen, kScreenWidth, kScreenHeight, kIconSide)) {
    std::printf("the backdrop or the phone's screen could not be set up\n");
    return 1;
  }
  scene.setBackgroundColor(0.2f, 0.2f, 0.2f);
  std::printf("the engine, the environment, the models and the screen are up\n");
  std::fflush(stdout);
  scene.camera().lookAt({0, 0, 0.45}, {0, 0, 0}, {0, 1, 0});
  scene.camera().setLensProjection(50, double(width) / height, 0.01, 50);
  while (!scene.frame(true)) {
  }
  // A picture, not one flat colour.
  const std::vector<std::uint8_t>& px = scene.pixels();
  bool varied = false;
  for (std::size_t i = 4; i < px.size() && !varied; i += 4) varied = std::memcmp(&px[i], &px[0], 3) != 0;
  std::printf("%s %s\n", kBareLine, varied ? "holds a picture" : "is one flat colour");
  std::fflush(stdout);
  return varied ? 0 : 1;
}

struct Arrival {
  double seconds;
  std::string line;
};

struct Run {
  bool ok = false;
  double seconds = 0;  // from starting the process until the awaited line arrived
  std::vector<Arrival> log;
  std::string failure;
};

// Starts the command with `fd` of the child (1 or 2) on a pipe, reads its lines until one
// holds `awaited` (or a minute passes), then stops the child.
Run runUntil(std::vector<std::string> args, int fd, const char* awaited, const std::vector<std::string>& env) {
  Run run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], fd);
  if (fd == 2) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment(env);
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);  // the first of a name wins
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    run.failure = "did not start";
    return run;
  }
  std::string pending;
  char buffer[4096];
  while (!run.ok) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed > 60) {
      run.failure = "no line saying \"" + std::string(awaited) + "\" within a minute";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      run.failure = "ended before saying \"" + std::string(awaited) + "\"";
      break;
    }
    const double at = std::chrono::duration<double>(Clock::now() - start).count();
    pending.append(buffer, std::size_t(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      run.log.push_back({at, line});
      if (line.find(awaited) != std::string::npos) {
        run.ok = true;
        run.seconds = at;
        break;
      }
    }
  }
  close(fds[0]);
  kill(child, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(50000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  return run;
}

// The size of the program's first live frame from its line ("... (654 x 368 pixels)").
bool frameSizeOf(const std::string& line, std::uint32_t& width, std::uint32_t& height) {
  const std::size_t open = line.rfind('(');
  unsigned w = 0, h = 0;
  if (open == std::string::npos || std::sscanf(line.c_str() + open, "(%u x %u pixels)", &w, &h) != 2) return false;
  width = w, height = h;
  return w > 0 && h > 0;
}

// One start of a side with the shader cache in `cache`; the bare program draws at `size`, the
// program starts on the icon of `iconSeed` (none: its own random one).
Run startSide(bool app, const std::string& self, const std::string& cache, const std::string (&size)[2],
              std::optional<std::int64_t> iconSeed) {
  if (!app) {
    Run run = runUntil({self, "--bare", size[0], size[1]}, 1, kBareLine,
                       {"XDG_CACHE_HOME=" + cache, "LIBGL_ALWAYS_SOFTWARE=1"});
    if (run.ok && run.log.back().line.find("holds a picture") == std::string::npos) {
      run.ok = false;
      run.failure = run.log.back().line;
    }
    return run;
  }
  // A first start of the program: a home and a runtime folder of its own (the single-instance
  // lock lives there: a program of another user session must not take this start over),
  // nothing asked of the network.
  QTemporaryDir home;
  const std::string h = home.path().toStdString();
  const std::string runtime = h + "/runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  return runUntil({VELLICOR_EXECUTABLE}, 2, kFirstFrameLine,
                  {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config", "XDG_DATA_HOME=" + h + "/data",
                   "XDG_CACHE_HOME=" + cache, "XDG_STATE_HOME=" + h + "/state", "XDG_RUNTIME_DIR=" + runtime,
                   "VELLICOR_FOLDERS_ROOT=" + h, "LOCALAPPDATA=" + h, "LIBGL_ALWAYS_SOFTWARE=1",
                   "QT_QPA_PLATFORM=xcb", "VELLICOR_ICON_SEED=" + (iconSeed ? std::to_string(*iconSeed) : "")});
}

const char* sideName(bool app) { return app ? "the program" : "the bare program"; }

// The steps of a start, each the time (seconds since the process started) it was done; a
// negative time when the log did not say.
struct Split {
  std::vector<std::pair<const char*, double>> steps;
};

double arrivalOf(const Run& run, const char* text, bool last = false) {
  double at = -1;
  for (const Arrival& a : run.log) {
    if (a.line.find(text) == std::string::npos) continue;
    at = a.seconds;
    if (!last) break;
  }
  return at;
}

Split splitOf(const Run& run, bool app) {
  Split split;
  if (!app) {
    split.steps = {{"files read", arrivalOf(run, "are read")},
                   {"engine and scene up", arrivalOf(run, "are up")},
                   {"first read-back", run.seconds}};
    return split;
  }
  // The frame scheduler logs the first frame's render time when it ends: it began that long
  // before.
  double begun = -1;
  for (const Arrival& a : run.log) {
    const std::size_t at = a.line.find("#1 JANK renderFrame=");
    if (at == std::string::npos) continue;
    begun = a.seconds - std::strtod(a.line.c_str() + at + 20, nullptr) / 1000;
    break;
  }
  const double models = arrivalOf(run, "glTF resources loaded", true);
  const double environment = arrivalOf(run, "IBL texture ready");
  split.steps = {{"start-up code running", arrivalOf(run, "[startup]")},
                 {"engine up", arrivalOf(run, "Created engine")},
                 {"models and environment in", models < 0 || environment < 0 ? -1 : std::max(models, environment)},
                 {"first frame begun", begun},
                 {"first frame on the screen", run.seconds}};
  return split;
}

void printSplits(const std::vector<Split>& splits) {
  if (splits.empty()) return;
  for (std::size_t i = 0; i < splits.front().steps.size(); ++i) {
    std::vector<double> at;
    for (const Split& s : splits) {
      if (s.steps[i].second >= 0) at.push_back(s.steps[i].second);
    }
    std::printf("    %-54s %s\n", splits.front().steps[i].first,
                at.empty() ? "     -" : std::to_string(vellicor::bench::median(at)).substr(0, 6).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--bare") == 0) {
    return runBare(std::uint32_t(std::strtoul(argv[2], nullptr, 10)), std::uint32_t(std::strtoul(argv[3], nullptr, 10)));
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "start-up bench: needs a display (run it under xvfb-run)\n");
    return 0;  // not a failure of the benchmark run
  }
  // Naming a round's look builds its icon, which measures text: that needs the toolkit's fonts
  // (off the screen, which the starts have to themselves).
  int appArgc = 3;
  char appName[] = "vellicor_startup_bench", platformFlag[] = "-platform", platform[] = "offscreen";
  char* appArgv[] = {appName, platformFlag, platform, nullptr};
  QGuiApplication application(appArgc, appArgv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  QTemporaryDir caches;
  // The caches of the later starts, filled by one start of each side before the rounds.
  const std::string warm[2] = {caches.path().toStdString() + "/bare", caches.path().toStdString() + "/program"};
  // The program's start first: its line gives the size the bare program draws at.
  std::uint32_t width = 0, height = 0;
  std::string size[2];
  int fillingStarts[2] = {0, 0};
  bool filled[2] = {false, false};
  for (int side = 1; side >= 0; --side) {
    std::uintmax_t files = 0, bytes = folderBytes(warm[side], files);
    while (!filled[side] && fillingStarts[side] < kMostFillingStarts) {
      const Run run = startSide(side == 1, self, warm[side], size, iconSeedOfRound(fillingStarts[side]));
      if (!run.ok) {
        std::printf("%s: %s\n", sideName(side == 1), run.failure.c_str());
        return 1;
      }
      // The bare program draws at the largest first frame the filling starts showed: the live
      // view's lasting size, should a start ever show its first frame on a passing surface.
      if (side == 1) {
        std::uint32_t w = 0, h = 0;
        if (!frameSizeOf(run.log.back().line, w, h)) {
          std::printf("the program's line gives no frame size: %s\n", run.log.back().line.c_str());
          return 1;
        }
        if (std::uint64_t(w) * h > std::uint64_t(width) * height) width = w, height = h;
        size[0] = std::to_string(width), size[1] = std::to_string(height);
      }
      ++fillingStarts[side];
      std::uintmax_t filesNow = 0;
      const std::uintmax_t bytesNow = folderBytes(warm[side], filesNow);
      filled[side] = filesNow == files && bytesNow == bytes;
      files = filesNow, bytes = bytesNow;
    }
  }
  std::vector<double> times[2][2];  // [warm][app]
  std::vector<Split> splits[2][2];
  int fresh = 0;
  const int rounds = roundsWanted();
  std::vector<std::optional<std::int64_t>> seeds;
  std::vector<std::string> looks;
  for (int round = 0; round < rounds; ++round) {
    seeds.push_back(iconSeedOfRound(round));
    looks.push_back(lookOf(seeds.back()));
    for (int step = 0; step < 4; ++step) {
      // Each round alternates the side that starts first, and the state.
      const bool app = (step % 2 == 0) == (round % 2 == 0);
      const bool later = (step / 2 == 0) == (round % 2 == 1);
      const std::string cache =
          later ? warm[app ? 1 : 0] : caches.path().toStdString() + "/empty" + std::to_string(fresh++);
      const Run run = startSide(app, self, cache, size, seeds.back());
      if (!run.ok) {
        std::printf("%s: %s\n", sideName(app), run.failure.c_str());
        return 1;
      }
      if (!later) fs::remove_all(cache);
      if (round == 0) {
        std::printf("%s, %s start, seconds since its process started:\n", sideName(app), later ? "a later" : "a first");
        for (const Arrival& a : run.log) std::printf("  %6.3f  %s\n", a.seconds, a.line.substr(0, 160).c_str());
      }
      times[later][app].push_back(run.seconds);
      splits[later][app].push_back(splitOf(run, app));
    }
  }
  using vellicor::bench::median;
  using vellicor::bench::minimum;
  std::printf("\nfrom process start, %d rounds alternating; both sides draw %u x %u\n", rounds, width, height);
  std::printf("each round, seconds: the program / the bare program (their ratio), later start and first start\n");
  for (int round = 0; round < rounds; ++round) {
    const std::size_t r = std::size_t(round);
    std::printf("  round %2d  icon %-10s %-14s later %5.2f / %5.2f (%4.2f)   first %5.2f / %5.2f (%4.2f)\n", round + 1,
                seeds[r] ? std::to_string(*seeds[r]).c_str() : "-", looks[r].c_str(), times[1][1][r],
                times[1][0][r], times[1][1][r] / times[1][0][r], times[0][1][r], times[0][0][r],
                times[0][1][r] / times[0][0][r]);
  }
  std::printf("%-58s %7s %7s\n", "seconds", "min", "median");
  for (int later = 0; later < 2; ++later) {
    const char* state = later ? "later start (shader cache filled)" : "first start (empty shader cache)";
    const std::vector<double>& app = times[later][1];
    const std::vector<double>& bare = times[later][0];
    std::printf("%s\n", state);
    if (later) {
      for (int side = 1; side >= 0; --side)
        std::printf("  %s: its cache %s after %d start%s before the rounds\n", sideName(side == 1),
                    filled[side] ? "stopped growing" : "was still growing", fillingStarts[side],
                    fillingStarts[side] == 1 ? "" : "s");
    }
    std::printf("  %-56s %7.2f %7.2f\n", "program: first live frame on the screen", minimum(app), median(app));
    std::printf("  %-56s %7.2f %7.2f\n", "bare Filament: first read-back", minimum(bare), median(bare));
    // Each round starts both sides once in this state, one after the other: their ratio is the
    // round's, and the median of the rounds' ratios is the figure the goal is set for.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < app.size() && i < bare.size(); ++i) ratios.push_back(app[i] / bare[i]);
    std::printf("  program / bare: median of the rounds' ratios %.2f (goal: at most 1.25); min / min %.2f, "
                "median / median %.2f\n",
                median(ratios), minimum(app) / minimum(bare), median(app) / median(bare));
    std::printf("  split of the program's start, median seconds since its process started:\n");
    printSplits(splits[later][1]);
    std::printf("  split of the bare program's start:\n");
    printSplits(splits[later][0]);
  }
  return 0;
}
