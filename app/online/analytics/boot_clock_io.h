#pragma once
// The process-wide stopwatch of start-up, started first thing by the start-up code.
#include <chrono>
#include <optional>

namespace kestrune {

class BootClock {
 public:
  // Starts the stopwatch unless it already runs.
  static void start();
  static bool running();
  // Time since start(); nullopt before it.
  static std::optional<std::chrono::milliseconds> elapsed();
};

}  // namespace kestrune
