#pragma once
// Timing our own kernels beside a peer in one benchmark run: rounds taking turns, their ratios,
// the processors to size both sides from, and how far two outputs lie apart.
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
