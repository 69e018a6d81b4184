#pragma once
// The showcase tools: read the showcase of the active app icon, list the templates, and the
// steps the edit tools share (the app-icon precondition, the starter showcase, the commit
// through the editor's command bridge).
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/mcp/mcp_tools.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/services/showcase/showcase_timeline.h"

namespace kestrune::mcp {

// The editor's commands as the tools drive them; present only once an editor registered its
// command bridge.
class McpEditorCommands {
 public:
  virtual ~McpEditorCommands() = default;
  // Replaces the active icon's showcase as one undo step of the active session's showcase
  // history under `label`; a refusal text, none on success.
  virtual std::optional<std::string> commitShowcase(const ShowcaseTimeline& timeline, const std::string& label) = 0;
  // Takes back (puts back) the newest showcase step; its label, none when there was none.
  virtual std::optional<std::string> undo() = 0;
  virtual std::optional<std::string> redo() = 0;
};

// What the showcase tools read and change, each read at call time.
struct McpShowcaseHost {
  // The id of the active document session; none with no document open.
  std::function<std::optional<std::string>()> activeDocumentId;
  // The app-icon studio is active and bound to that document.
  std::function<bool(const std::optional<std::string>& documentId)> studioIsActiveOn;
  // The active icon's showcase, none when it has none.
  std::function<std::optional<ShowcaseTimeline>()> showcase;
  // Stores a showcase directly (no undo step).
  std::function<void(const ShowcaseTimeline&)> setShowcase;
  std::function<void()> markProjectDirty;
  std::function<QCoro::Task<ShowcaseAssetCatalog>()> assetCatalog;
  std::function<QCoro::Task<ShowcaseTemplateCatalog>()> templateCatalog;
  // The backdrop colour taken from the active icon (ARGB).
  std::function<QCoro::Task<std::uint32_t>()> iconBackdrop;
  // The registered command bridge; null while none is.
  std::function<std::shared_ptr<McpEditorCommands>()> editorCommands;
};

inline constexpr const char* kMcpEditorNotReady = "the editor is not ready";

// Nothing when the active document is an app-icon studio document, else the not_appicon refusal.
std::optional<McpJson> mcpShowcaseNotAppIcon(const McpShowcaseHost& host);
// The active icon's showcase; the starter showcase is made, stored and the project marked
// unsaved first when the icon has none.
QCoro::Task<ShowcaseTimeline> mcpShowcaseTimelineOrStarter(McpShowcaseHost host, ShowcaseAssetCatalog catalog);
// The commit step of the edit tools: nothing on success, or the result to hand back as it is.
std::optional<McpJson> mcpShowcaseCommit(const McpShowcaseHost& host, const ShowcaseTimeline& timeline,
                                         const std::string& label);

// list_showcase_templates, get_showcase, apply_showcase_template, set_showcase_timeline and
// render_appicon_showcase, in that order.
std::vector<McpTool> buildShowcaseMcpTools(McpShowcaseHost host);

}  // namespace kestrune::mcp
