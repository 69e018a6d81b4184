#pragma once
// The slot through which tools outside the editor window reach the editor's commands. It
// stays empty until an editor fills it; tools that need it then answer that the editor is
// not ready.
#include <memory>

#include "toolkit/state/provider_container.h"

namespace kestrune {

// What an editor offers to outside tools.
class EditorCommandBridge {
 public:
  virtual ~EditorCommandBridge() = default;
};

class EditorCommandBridgeNotifier : public toolkit::StateNotifier<std::shared_ptr<EditorCommandBridge>> {
 public:
  EditorCommandBridgeNotifier() : toolkit::StateNotifier<std::shared_ptr<EditorCommandBridge>>(nullptr) {}
};

extern const toolkit::StateNotifierProvider<EditorCommandBridgeNotifier> editorCommandBridgeProvider;

}  // namespace kestrune
