#pragma once
// Identifiers: random version-4 UUIDs and running ids unique within a run.
#include <string>

namespace kestrune {

// 36 characters, version 4, variant 1, from the system's cryptographic random source.
std::string uuidV4();

class IdGenerator {
 public:
  // Microseconds since the Unix epoch, "_", and a process-wide counter (first id ends in _1).
  static std::string generate();
};

}  // namespace kestrune
