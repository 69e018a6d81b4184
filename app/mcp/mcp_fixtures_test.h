#pragma once
// Shared pieces of the MCP tests: tools made from lambdas, curl against the live server
// (run while the event loop keeps serving), and a temporary home folder.
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mcp/mcp_server.h"
#include "app/mcp/mcp_tools.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::mcp::testing {

inline McpTool makeTool(std::string name, std::function<McpJson(const McpArgs&, const Localizer&)> answer) {
  McpTool tool;
  tool.name = std::move(name);
  tool.description = "test tool " + tool.name;
  tool.handler = [answer](McpArgs args, Localizer localizer) -> QCoro::Task<McpJson> {
    co_return answer(args, localizer);
  };
  return tool;
}

struct HttpAnswer {
  int exitCode = -1;
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Runs curl with `args` (plus -s -i) while the event loop runs, so the server can answer.
inline HttpAnswer runCurl(const QStringList& args, int timeoutMs = 20000) {
  QProcess process;
  process.setProgram("curl");
  process.setArguments(QStringList{"-s", "-i", "--max-time", "15"} + args);
  process.start();
  HttpAnswer answer;
  if (!process.waitForStarted(5000)) return answer;
  toolkit::testing::pumpUntil([&] { return process.state() == QProcess::NotRunning; },
                              std::chrono::milliseconds(timeoutMs));
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    return answer;
  }
  answer.exitCode = process.exitCode();
  std::string out = process.readAllStandardOutput().toStdString();
  // Interim (1xx) answers come first, each with its own header block.
  while (true) {
    const size_t end = out.find("\r\n\r\n");
    if (end == std::string::npos) return answer;
    const std::string head = out.substr(0, end);
    out.erase(0, end + 4);
    const size_t sp = head.find(' ');
    answer.status = sp == std::string::npos ? 0 : std::atoi(head.c_str() + sp + 1);
    if (answer.status >= 200) {
      size_t pos = head.find("\r\n");
      while (pos != std::string::npos) {
        const size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        pos = next;
      }
      answer.body = out;
      return answer;
    }
  }
}

// A POST of `body` to the server with the given authorization header (none: no header).
inline HttpAnswer postJson(const std::string& url, const std::optional<std::string>& authorization,
                           const std::string& body) {
  QStringList args{"-X", "POST", "--data-binary", QString::fromStdString(body)};
  if (authorization) args << "-H" << QString::fromStdString("Authorization: " + *authorization);
  args << QString::fromStdString(url);
  return runCurl(args);
}

// Points HOME (and USERPROFILE) at a temporary folder for the life of the object.
class TemporaryHome {
 public:
  TemporaryHome() {
    save("HOME", home_);
    save("USERPROFILE", profile_);
    ::setenv("HOME", dir_.path().toStdString().c_str(), 1);
    ::unsetenv("USERPROFILE");
  }
  ~TemporaryHome() {
    restore("HOME", home_);
    restore("USERPROFILE", profile_);
  }
  std::string path() const { return dir_.path().toStdString(); }
  std::string endpointFile() const { return path() + "/.vellicor/mcp.json"; }

 private:
  static void save(const char* name, std::optional<std::string>& into) {
    if (const char* v = std::getenv(name)) into = v;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  QTemporaryDir dir_;
  std::optional<std::string> home_;
  std::optional<std::string> profile_;
};

}  // namespace kestrune::mcp::testing
