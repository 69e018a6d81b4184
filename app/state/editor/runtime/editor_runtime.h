#pragma once
// The editor's command history bound to the application's state: one HistoryManager whose
// hooks reach the project's dirty flag, analytics, the document session manager and the
// open edit sessions, and the CommandContext over the state holders that every execute,
// undo and redo of the editor runs against. The home page makes one when it starts and
// keeps it for its lifetime.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/commands/base/command.h"
#include "app/commands/base/history_manager.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class EditorRuntime {
 public:
  // Shows a refusal of the history (a design run holding the page) to the user.
  using RefusalPresenter = std::function<void(const std::string& text)>;

  // Builds the history over the editor's history state of `container` and the context from
  // its state holders (read once, without subscribing). `container` must outlive the runtime.
  static std::unique_ptr<EditorRuntime> create(toolkit::ProviderContainer& container, RefusalPresenter notify);

  EditorRuntime(const EditorRuntime&) = delete;
  EditorRuntime& operator=(const EditorRuntime&) = delete;

  HistoryManager& historyManager() { return *historyManager_; }
  CommandContext& commandContext() { return commandContext_; }
  // The analytics names of the commands reported so far (each one once per runtime).
  const std::set<std::string>& reportedCommands() const { return *reported_; }

 private:
  EditorRuntime() = default;

  std::unique_ptr<HistoryManager> historyManager_;
  CommandContext commandContext_;
  std::shared_ptr<std::set<std::string>> reported_ = std::make_shared<std::set<std::string>>();
};

}  // namespace kestrune
