#pragma once
// The showcase tools: read the showcase of the active app icon, list the templates, and the
// steps the edit tools share (the app-icon precondition, the starter showcase, the commit
// through the editor's command bridge).
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/export/video_export_service.h"
#include "app/mcp/mcp_tools.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/services/showcase/showcase_looks.h"
#include "app/services/showcase/showcase_renderer.h"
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

// The one export slot the window's exports and the render tool share.
struct McpShowcaseExportSlot {
  // No export runs.
  std::function<bool()> idle;
  // Marks an export of `total` frames as running; its cancel token, null while another runs.
  std::function<VideoExportCancelTokenPtr(bool video, int total)> begin;
  std::function<void(int done, int total)> progress;
  std::function<void()> finishing;
  std::function<void()> end;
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

  // What the render tool drives.
  std::function<QCoro::Task<ShowcaseRendererAvailability>()> rendererAvailability;
  McpShowcaseExportSlot exportSlot;
  // A scene driver for one render; none when no scene can be had.
  std::function<QCoro::Task<std::optional<ShowcaseSceneLease>>()> sceneLease;
  // The exporter over a leased driver.
  std::function<ShowcaseExportJobs(std::shared_ptr<ShowcaseSceneDriver>)> makeExporter;
  // The window's "Enhanced anti-aliasing" choice, which renders take as its exports do;
  // enhanced when not given.
  std::function<bool()> enhancedAntialiasing;
  // The application's data folder as it resolves now.
  std::function<QCoro::Task<std::filesystem::path>()> dataDirectory;
  // The name of the app icon's brief.
  std::function<std::string()> briefName;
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

// The first problem with the devices, environments and finishes the timeline names, or none.
std::optional<std::string> mcpShowcaseAssetProblem(const ShowcaseTimeline& timeline, const ShowcaseAssetCatalog& catalog);

struct McpResolvedLook {
  ShowcaseTimeline timeline;
  std::vector<std::string> unread;  // empty, or "settings.look (not understood)"
};
// Resolves the look the decoded timeline names against the lighting the client wrote in
// `submitted`; `heldLookId` is the look of the showcase held before the call.
McpResolvedLook showcaseResolveLook(const McpJson& submitted, const ShowcaseTimeline& decoded,
                                    const std::optional<std::string>& heldLookId);
// The key light, rim, fill, grade and environment fill of `look`, except those parts the
// submitted settings wrote, which keep their decoded values (none when unreadable).
ShowcaseTimeline _applyLookUnderExplicit(const McpJson& submitted, const ShowcaseTimeline& timeline,
                                         const ShowcaseLook& look);

// PNG bytes whose longer side is at most 1024 pixels: the input itself when it already is,
// else an area-averaged reduction. Throws on bytes that are no readable PNG.
QCoro::Task<std::vector<std::uint8_t>> mcpShowcasePreviewPng(std::vector<std::uint8_t> png);

// The render tool's file names: one safe segment made from the brief's name ("App icon"
// when nothing usable is left), " showcase", the moment of a still, the resolution, and
// " (n)" for the n-th file of that name (none for the first); the brief's part is cut so that
// the whole name fits 255 bytes. "App icon showcase 1.50s 1080p.png", "Pebble showcase 4k (2).mp4".
std::string mcpShowcaseStillName(const std::string& briefName, std::int64_t timeMs,
                                 ShowcaseExportResolution resolution, int copy = 1);
std::string mcpShowcaseVideoName(const std::string& briefName, ShowcaseExportResolution resolution, int copy = 1);
// The first of name(1), name(2) ... that names nothing in `folder` yet (a link that leads
// nowhere is something), so that no render replaces another's file. Throws when a thousand
// names are taken.
std::filesystem::path mcpShowcaseFreeFile(const std::filesystem::path& folder,
                                          const std::function<std::string(int copy)>& name);

// The render tool's handler.
QCoro::Task<McpJson> mcpShowcaseRender(McpShowcaseHost host, McpArgs arguments, McpProgress progress = {});

// list_showcase_templates, get_showcase, apply_showcase_template, set_showcase_timeline and
// render_appicon_showcase, in that order.
std::vector<McpTool> buildShowcaseMcpTools(McpShowcaseHost host);

}  // namespace kestrune::mcp
