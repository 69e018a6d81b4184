#pragma once
// Debug lines that repeat at every paint written once: a line is written under a key (a layer
// id) only when it differs from the last line written under that key. UI thread only.
#include <map>
#include <string>

#include "app/core/log.h"

namespace kestrune {

class ThrottledLog {
 public:
  explicit ThrottledLog(std::string component) : log_(std::move(component)) {}

  // Writes `line` at debug level unless it is the key's last line; true when written.
  bool debug(const std::string& key, const std::string& line) {
    auto [it, added] = last_.try_emplace(key, line);
    if (!added) {
      if (it->second == line) return false;
      it->second = line;
    }
    log_.debug(line);
    return true;
  }
  // The key's next line is written whatever it says.
  void forget(const std::string& key) { last_.erase(key); }
  void clear() { last_.clear(); }

 private:
  Log log_;
  std::map<std::string, std::string> last_;
};

}  // namespace kestrune
