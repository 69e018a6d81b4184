#pragma once
// An undoable edit and the context every edit runs against.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// The state holders edits work on. Their classes live in the state layer above; here they
// are only named. A holder the program does not have (yet) stays null.
class EditorDocumentNotifier;
namespace selection {
class SelectionNotifier;
}
namespace selection_mask {
class SelectionNotifier;
}
class SelectionTargetLayerNotifier;
class AppIconStudioController;
class StudioFrameController;
class ViewportNotifier;
class ProjectPagesController;

// Built once by the owner of a history and passed unchanged to every execute, undo and redo.
struct CommandContext {
  // The width and height of a document's canvas.
  struct CanvasExtent {
    double width = 0;
    double height = 0;
  };

  EditorDocumentNotifier* document = nullptr;
  selection::SelectionNotifier* selection = nullptr;
  selection_mask::SelectionNotifier* selectionMask = nullptr;
  SelectionTargetLayerNotifier* selectionTargetLayer = nullptr;
  AppIconStudioController* appIconStudio = nullptr;
  StudioFrameController* studioFrames = nullptr;
  ViewportNotifier* viewport = nullptr;
  ProjectPagesController* pages = nullptr;

  // Reads the canvas size of `document`, for histories that follow canvas resizes. Whoever
  // builds a context with a document sets it; without it no size is known.
  std::function<std::optional<CanvasExtent>()> canvasSize;
};

// One undoable edit. Once handed to a history, the history decides when it is released.
class Command {
 public:
  virtual ~Command() = default;

  // Applies the change; also used for redo.
  virtual void execute(CommandContext& context) = 0;
  // Reverts the change.
  virtual void undo(CommandContext& context) = 0;

  // The step's display label.
  virtual std::string label() const = 0;
  // The name the command is reported under; by default its type name.
  virtual std::string analyticsName() const;
  // The memory the step holds, counted against the history's byte budget.
  virtual std::int64_t estimatedBytes() const { return 0; }
  // Called once when the step leaves the history for good; frees what the command holds.
  virtual void release() {}
};

}  // namespace kestrune
