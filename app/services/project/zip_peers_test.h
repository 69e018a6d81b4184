/*
 * Runs external programs on archive files and turns their answers into values a test can compare.
 * The functions that talk to a peer all go through runPeer(), which reports every failure in a
 * PeerResult instead of throwing. The zipfile functions add a gtest expectation on the exit code,
 * while unzipTest() leaves the verdict to its caller. File and Base64 helpers move raw bytes
 * between tests, disk and JSON text.
 */
#pragma once
// Test support: the real peers that check our archives (Python's zipfile and `unzip -t`),
// found when the build was configured.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/core/json_text.h"

namespace kestrune::project::testing {

// An exitCode of -1 means there is no normal exit to report, and err then holds whatever
// explanation is available.
struct PeerResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline PeerResult runPeer(const std::string& program, const QStringList& arguments) {
  PeerResult result;
  if (program.empty()) {
    result.err = "peer program not found when the build was configured";
    return result;
  }
  QProcess process;
  process.start(QString::fromStdString(program), arguments);
  // This wait also returns false when the program could not be started, so both cases end here,
  // after 60 seconds at the latest.
  if (!process.waitForFinished(60000)) {
    result.err = "peer did not finish: " + program;
    return result;
  }
  // A crashed process has no meaningful exit code, so it is mapped to -1 and cannot pass for a
  // success.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

inline std::string zipfileTool() { return std::string(VELLICOR_TESTDATA_DIR) + "/zipfile_tool.py"; }

inline QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, the same as an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Python's view of an archive file: testzip's answer and every entry with its bytes.
inline nlohmann::json zipfileCheck(const std::filesystem::path& archive) {
  const PeerResult r = runPeer(KESTRUNE_PYTHON3, {QString::fromStdString(zipfileTool()), "check", qpath(archive)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // EXPECT_EQ does not stop the test, so a null JSON value is returned rather than parsing the
  // output of a failed run.
  if (r.exitCode != 0) return nlohmann::json();
  return toolkit::parseJsonText<nlohmann::json>(r.out);
}

// Writes `archive` with Python's zipfile from a spec (see testdata/zipfile_tool.py).
inline bool zipfileMake(const std::filesystem::path& archive, const nlohmann::json& spec) {
  const std::filesystem::path specPath = archive.string() + ".json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // spec before Python opens it.
  std::ofstream(specPath) << spec.dump();
  const PeerResult r = runPeer(KESTRUNE_PYTHON3, {QString::fromStdString(zipfileTool()), "make", qpath(archive), qpath(specPath)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.exitCode == 0;
}

// `unzip -t`: exit code 0 when every entry tests fine.
inline PeerResult unzipTest(const std::filesystem::path& archive) {
  return runPeer(KESTRUNE_UNZIP, {"-t", qpath(archive)});
}

inline std::string base64Of(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
      .toBase64()
      .toStdString();
}

inline std::vector<std::uint8_t> fromBase64(const std::string& text) {
  const QByteArray b = QByteArray::fromBase64(QByteArray::fromStdString(text));
  return {b.begin(), b.end()};
}

}  // namespace kestrune::project::testing
