#pragma once
// Shared pieces of the connector tests: files in a temporary home folder, their modes, and
// the peers that read what the connectors write (Python's json and tomllib).
#include <QProcess>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/mcp/mcp_fixtures_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp::testing {

inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(path.c_str(), mode);
}

inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline mode_t fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Files in the folder whose names end with ".tmp" (leftovers of a write).
inline std::vector<std::string> tempFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
  }
  return out;
}

// The files as Python's json (or tomllib) reads them, each re-encoded as JSON; none when it
// refuses one. One interpreter reads them all.
inline std::optional<std::vector<nlohmann::json>> pythonReadsEach(const std::vector<std::string>& paths, bool toml) {
  const char* program = toml
      ? "import sys, json, tomllib\nfor p in sys.argv[1:]:\n  with open(p, 'rb') as f: print(json.dumps(tomllib.load(f)))"
      : "import sys, json\nfor p in sys.argv[1:]:\n  with open(p, encoding='utf-8') as f: print(json.dumps(json.load(f)))";
  QStringList args{"-c", program};
  for (const std::string& p : paths) args << QString::fromStdString(p);
  QProcess python;
  python.start("python3", args);
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    ADD_FAILURE() << "python3 refused a file: " << python.readAllStandardError().toStdString();
    return std::nullopt;
  }
  std::vector<nlohmann::json> out;
  std::istringstream lines(python.readAllStandardOutput().toStdString());
  for (std::string line; std::getline(lines, line);) out.push_back(toolkit::parseJsonText<nlohmann::json>(line));
  if (out.size() != paths.size()) return std::nullopt;
  return out;
}

inline std::optional<nlohmann::json> pythonReads(const std::string& path, bool toml) {
  std::optional<std::vector<nlohmann::json>> all = pythonReadsEach({path}, toml);
  if (!all) return std::nullopt;
  return all->front();
}

// Keeps copies of written files and has Python read them all at the end.
class PeerCheck {
 public:
  explicit PeerCheck(bool toml) : toml_(toml) {}
  // `expected` is what the file must decode to.
  void add(const std::string& file, nlohmann::json expected) {
    const std::string copy = dir_.path().toStdString() + "/" + std::to_string(paths_.size());
    std::filesystem::copy_file(file, copy);
    paths_.push_back(copy);
    expected_.push_back(std::move(expected));
  }
  ~PeerCheck() {
    if (paths_.empty()) return;
    const std::optional<std::vector<nlohmann::json>> read = pythonReadsEach(paths_, toml_);
    if (!read) {
      ADD_FAILURE() << "python3 could not read every written file";
      return;
    }
    for (size_t i = 0; i < paths_.size(); ++i) EXPECT_EQ((*read)[i], expected_[i]) << "written file " << i;
  }

 private:
  bool toml_;
  QTemporaryDir dir_;
  std::vector<std::string> paths_;
  std::vector<nlohmann::json> expected_;
};

}  // namespace kestrune::mcp::testing
