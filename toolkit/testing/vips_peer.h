#pragma once
// Timing the `vips` command-line tool beside our own kernels in one benchmark run.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sched.h>

namespace toolkit::testing {

// The best wall-clock time of `runs` calls, in milliseconds.
inline double bestOfMs(const std::function<void()>& fn, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

inline bool vipsAvailable() { return std::system("command -v vips >/dev/null 2>&1") == 0; }

// Runs a vips command with progress output and returns the time vips itself reports for
// computing the output ("done in N s"), which leaves out process start and file set-up; wall
// clock of the whole command when vips reports nothing; -1 when the command fails.
inline double vipsComputeMs(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  FILE* pipe = popen((cmd + " --vips-progress 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int rc = pclose(pipe);
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (rc != 0) return -1;
  const std::size_t at = output.rfind("done in ");
  if (at == std::string::npos) return wall;
  return std::atof(output.c_str() + at + 8) * 1000.0;
}

// The best of `runs` vipsComputeMs, or -1 when every run failed.
inline double vipsBestMs(const std::string& cmd, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double ms = vipsComputeMs(cmd);
    if (ms > 0) best = std::min(best, ms);
  }
  return best == 1e300 ? -1 : best;
}

// Our best and vips' best of `runs` each, in milliseconds (vips' side -1 when every run
// failed). The two sides take turns, so that a spell of load on a shared machine falls on
// both alike.
struct PeerTimes {
  double ours = 1e300;
  double theirs = 1e300;
  double ratio() const { return theirs > 0 ? ours / theirs : 0.0; }
};

inline PeerTimes interleavedBestMs(const std::function<void()>& fn, const std::string& cmd, int runs) {
  PeerTimes t;
  for (int i = 0; i < runs; ++i) {
    t.ours = std::min(t.ours, bestOfMs(fn, 1));
    const double ms = vipsComputeMs(cmd);
    if (ms > 0) t.theirs = std::min(t.theirs, ms);
  }
  if (t.theirs == 1e300) t.theirs = -1;
  return t;
}

// The same for two in-process calls: each side's best of `runs`, taking turns.
inline PeerTimes alternatingBestMs(const std::function<void()>& ours, const std::function<void()>& theirs, int runs) {
  PeerTimes t;
  for (int i = 0; i < runs; ++i) {
    t.ours = std::min(t.ours, bestOfMs(ours, 1));
    t.theirs = std::min(t.theirs, bestOfMs(theirs, 1));
  }
  return t;
}

// Each side's fastest round (the base) and middle round (`median`) of `rounds`, taking turns.
struct RoundTimes : PeerTimes {
  PeerTimes median;
};

inline RoundTimes alternatingRoundsMs(const std::function<void()>& ours, const std::function<void()>& theirs,
                                      int rounds) {
  std::vector<double> oursMs, theirsMs;
  for (int r = 0; r < rounds; ++r) {
    oursMs.push_back(bestOfMs(ours, 1));
    theirsMs.push_back(bestOfMs(theirs, 1));
  }
  RoundTimes times;
  if (rounds <= 0) return times;
  std::sort(oursMs.begin(), oursMs.end());
  std::sort(theirsMs.begin(), theirsMs.end());
  times.ours = oursMs.front();
  times.theirs = theirsMs.front();
  times.median.ours = oursMs[oursMs.size() / 2];
  times.median.theirs = theirsMs[theirsMs.size() / 2];
  return times;
}

// Both sides' times of one round, in milliseconds.
struct RoundPair {
  double ours = 0;
  double theirs = 0;
  double ratio() const { return theirs > 0 ? ours / theirs : 0.0; }
};

// `rounds` rounds of one call each, ours first, then theirs: each round's ratio compares two calls
// made moments apart, so a spell of load on a shared machine falls on both alike.
inline std::vector<RoundPair> alternatingRounds(const std::function<void()>& ours, const std::function<void()>& theirs,
                                                int rounds) {
  std::vector<RoundPair> out;
  for (int r = 0; r < rounds; ++r) {
    RoundPair pair;
    pair.ours = bestOfMs(ours, 1);
    pair.theirs = bestOfMs(theirs, 1);
    out.push_back(pair);
  }
  return out;
}

// The smallest and the middle (upper middle for an even count) of the rounds' ratios; 0 for none.
struct RatioFigures {
  double min = 0;
  double median = 0;
};
inline RatioFigures ratioFigures(const std::vector<RoundPair>& rounds) {
  std::vector<double> ratios;
  for (const RoundPair& r : rounds) ratios.push_back(r.ratio());
  if (ratios.empty()) return {};
  std::sort(ratios.begin(), ratios.end());
  return {ratios.front(), ratios[ratios.size() / 2]};
}

// The processors this process may run on (its affinity mask, as `taskset` sets it), at least 1:
// what a benchmark sizes both sides' threads from, rather than the machine's processor count.
inline int affinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

// How far two byte runs of length `count` differ: the mean and the largest absolute difference.
struct ByteDifference {
  double mean = 0;
  int largest = 0;
};
inline ByteDifference byteDifference(const unsigned char* a, const unsigned char* b, std::size_t count) {
  ByteDifference d;
  long long sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int diff = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    d.largest = std::max(d.largest, diff);
    sum += diff;
  }
  d.mean = count ? double(sum) / double(count) : 0.0;
  return d;
}

}  // namespace toolkit::testing
