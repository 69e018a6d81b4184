#pragma once
// The PNG bytes of the user patterns that open documents carry, by their SHA-256 digest.
// Filled by the family-document reader with bytes whose digest matched their name; entries
// are never removed while the process runs, and documents share them. UI thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class UserPatternStore {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  static UserPatternStore& instance();

  // Keeps `bytes` under `sha` (the first bytes stored for a sha stay).
  void put(const std::string& sha, Bytes bytes);
  // The bytes of a user pattern reference; null for any other text or an unknown sha.
  Bytes bytesFor(std::string_view ref) const;
  bool contains(const std::string& sha) const { return bySha_.count(sha) != 0; }

 private:
  std::map<std::string, Bytes> bySha_;
};

}  // namespace kestrune
