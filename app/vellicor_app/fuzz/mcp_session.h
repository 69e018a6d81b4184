#pragma once
// The program's MCP tools over an open project, as the request handling's fuzz target and its
// seed writer take them: a project window of its own with an icon document in the app-icon
// studio, and the tools a fuzzer may call, none that writes a file or runs for minutes (a
// fuzzer's paths would write anywhere). Reading a project a path names is kept.
//
// A session ends as the program ends a project: the work its tools left running lands first
// (a tab's compare-mode "before" picture is flattened on the worker pool and handed back on
// the UI thread), then every tab closes, which releases what the process-wide caches keep of
// it. Without that every input left a canvas-sized picture behind.
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/services/mcp/mcp_tools.h"
#include "app/services/storage/json_file_store.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/vellicor_app/vellicor_project.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/async/worker_pool.h"

namespace kestrune::fuzzing {

inline bool sandboxedTool(const mcp::McpTool& tool) { return !tool.writesFiles && !tool.longHandler; }

inline mcp::McpToolRegistry sandboxedTools(const mcp::McpToolRegistry& all) {
  std::vector<mcp::McpTool> kept;
  for (const mcp::McpTool& tool : all.tools()) {
    if (sandboxedTool(tool)) kept.push_back(tool);
  }
  return mcp::McpToolRegistry(std::move(kept), all.editGuard(), all.pageLockCheck());
}

// Platform folders and preferences the caller has pointed at a scratch folder first.
struct McpFuzzSession {
  toolkit::ProviderContainer container;
  JsonFileStore recents{"vellicor", "recents.json"};
  std::shared_ptr<VellicorProject> project;
  mcp::McpToolRegistry tools;  // every tool of the program

  explicit McpFuzzSession(std::function<QCoro::Task<std::filesystem::path>()> mediaDir) {
    VellicorProject::Options options;
    options.recents = VellicorRecents(recents);
    options.mediaDir = std::move(mediaDir);
    project = std::make_shared<VellicorProject>(container, std::move(options));
    VellicorProjectRegistry::instance().project = project;
    installVellicorMcpTools(container);
    const std::string session = container.notifier(documentSessionManagerProvider)
                                    .openSession(EditorDocumentState{}.copyWith({.name = "Launch"}), std::nullopt, true);
    container.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::circle, session);
    tools = mcp::buildVellicorMcpTools(vellicorMcpHost(container));
  }
  ~McpFuzzSession() {
    settleLeftWork();
    DocumentSessionManager& sessions = container.notifier(documentSessionManagerProvider);
    std::vector<std::string> ids;
    for (const DocumentSession& s : sessions.state().sessions) ids.push_back(s.id);
    for (const std::string& id : ids) toolkit::blockingWait(sessions.closeTab(id));
    settleLeftWork();
    VellicorProjectRegistry::instance().project.reset();
  }
  McpFuzzSession(const McpFuzzSession&) = delete;
  McpFuzzSession& operator=(const McpFuzzSession&) = delete;

  // The UI thread runs what was posted to it until the worker pool has had no job for a few
  // turns in a row (work goes back and forth between them), for at most 10 s; a timer not yet
  // due is not waited for.
  static void settleLeftWork() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int idleTurns = 0; idleTurns < 3 && std::chrono::steady_clock::now() < until;) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (toolkit::workerPoolIsIdle()) {
        ++idleTurns;
      } else {
        idleTurns = 0;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  }
};

}  // namespace kestrune::fuzzing
