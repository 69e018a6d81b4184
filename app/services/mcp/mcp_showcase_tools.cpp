/*
 * Builds the MCP tools for the Showcase of the active icon, together with the steps such tools
 * share: the check for an active icon, the starter timeline and the commit through the editor.
 * buildShowcaseMcpTools fills one record per tool and gives each handler its own copy of the host,
 * through which documents, catalogs and the timeline are reached. Work that has to wait runs in
 * coroutines that take the host by value, since they go on after the handler has returned. A
 * refusal is an ordinary tool result, so the client reads the reason instead of getting a protocol
 * error.
 */
#include "app/services/mcp/mcp_showcase_tools.h"

#include <utility>

#include "app/services/mcp/mcp_showcase_vocabulary.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_starter.h"

namespace kestrune::mcp {
namespace {

// The starter's rest pose, scale and timeline are all made from this one id. They have to name the
// same device, or the pose and scale would belong to another one.
constexpr const char* kStarterDevice = "phone_island";

// Tool descriptions are read by the client, so the fields they name must match the handlers:
// `current` here is the key listTemplates writes.
const char* const kListTemplatesDescription =
    "Lists the App Icon Showcase's ready-made camera moves (the Templates card in the Showcase screen): id, name, "
    "length. A template is MOTION only - camera, lens, device move, icon animation, length; applying one keeps the "
    "device, finish, look, aspect and backdrop. `current` marks the one the open timeline was made from.";

// Both the `timeline` key and its null value are what getShowcase puts in its body; change the
// text and the code together.
const char* const kGetShowcaseDescription =
    "Reads the active AppIcon document's Showcase - the 3D mockup video of its icon - as timeline JSON v1 "
    "(`timeline`, null when none was made yet), plus the vocabulary a timeline may name: devices and their finishes, "
    "environments, aspects, anchors, easings, icon slots, fps, the length limits and each track's fields. Edit the "
    "JSON and send it back with set_showcase_timeline.";

const char* const kApplyTemplateDescription =
    "Applies a camera template to the active icon's Showcase, as one undo step - the same as a tile in the Showcase "
    "screen's Templates card. Replaces the motion and the length, or with `append: true` adds the move after the end "
    "(the camera flows on from the last key). The device, finish, look, aspect and backdrop stay. With no Showcase "
    "yet it makes the starter first.";

const char* const kSetTimelineDescription =
    "Replaces the active icon's Showcase with a timeline JSON v1 object, as one undo step - read it with "
    "get_showcase, edit it, send it back. Keyframes are `{t, e, v}` (time in ms, easing, value) per track; settings "
    "carry the length, fps, aspect, device, finish, environment, light (the Key), rim and fill (coloured spots), "
    "grade (tone mapper and colour), envFill, look (a look id - it fills in the lighting you do not write yourself) "
    "and screen (what the device screen shows: no key is the App icon home screen, or {mode: picture|video, path, "
    "startMs?, end?} a local file filling the screen; on a foldable (device phone_duo) it is the INNER screen and "
    "outerScreen, the same shape, is the cover, and the fold track keys the hinge, {angle} 0 closed .. 180 open "
    "flat; foldThroughGlass: true shows the folding screens as a window behind the glass, seen from the camera, "
    "instead of lying on the glass); blurMode is focus (the camera depth of field, the default), off (no blur) or "
    "region (the blur track keys a circle on the FRAME, {cx, cy, radius, feather, strength} as frame fractions, that "
    "stays sharp while the rest blurs); on the App icon screen, iconPlacement {grid?, dock?: left|right}, decoyStyle "
    "and decoyIcons (image paths shown as neighbours) with decoyNames ({path: name} - the label under each, else its "
    "file name), and in Vellicor iconImage (a local picture shown as the icon itself). In Vellicor, props puts "
    "decorative 3D objects round the device ({families, count, seed, float?, colour?, tint?, preset?, assets?, "
    "podium?} - get_showcase vocabulary.props lists the pieces, presets and podiums; a new seed is a new layout; "
    "podium stands the device on a plinth). Keys the decoder did not keep come back in `unread` - a dropped key "
    "never fails silently. An unknown device, environment or finish is refused. Camera distances are written as "
    "they are: changing the device here keeps a phone's distances on a laptop (the camera ends up inside it) - "
    "change the device, then apply_showcase_template, which fits the move to the device's size.";

const char* const kRenderDescription =
    "Renders the active icon's Showcase through the real 3D renderer. `png`: the frame at `timeMs` (default 0), "
    "written in full and handed back as an image to look at. `mp4`: the whole video, written as a file; its absolute "
    "path comes back. Files land under the app's support directory (like export_document). Refused where the 3D "
    "renderer cannot run (the web, no GPU) and while an export is already running.";

// Leaves inputSchema and handler for the caller to fill in. The three flags are neighbouring
// bools, so swapped arguments still compile: (false, true, true), as the render tool passes, means
// no edits, a document required and files written.
McpTool record(std::string name, const char* description, bool edits, bool requireDocument, bool writesFiles,
               McpPageLockRule pageLock) {
  McpTool tool;
  tool.name = std::move(name);
  tool.description = description;
  tool.edits = edits;
  tool.requireDocument = requireDocument;
  tool.writesFiles = writesFiles;
  tool.pageLock = pageLock;
  return tool;
}

QCoro::Task<McpJson> getShowcase(McpShowcaseHost host) {
  // Checked before the catalogs are loaded, so a call on the wrong kind of document is answered
  // without that work.
  if (std::optional<McpJson> refusal = mcpShowcaseNotAppIcon(host)) co_return *refusal;
  QCoro::Task<ShowcaseAssetCatalog> loadingCatalog = host.assetCatalog();
  const ShowcaseAssetCatalog catalog = co_await loadingCatalog;
  QCoro::Task<ShowcaseTemplateCatalog> loadingTemplates = host.templateCatalog();
  const ShowcaseTemplateCatalog templates = co_await loadingTemplates;
  McpJson body = McpJson::object();
  // Read after both waits, so the body shows the timeline as it is now and not as it was before
  // the catalogs loaded.
  const std::optional<ShowcaseTimeline> showcase = host.showcase();
  // A default McpJson is null, so the key is there even when no Showcase exists, as the tool's
  // description promises.
  body["timeline"] = showcase ? showcase->toJson() : McpJson();
  body["vocabulary"] = showcaseVocabulary(catalog, templates);
  co_return mcpJsonToolResult(body);
}

// Needs no active icon: without a Showcase the list is the same, except that no template is marked
// as current.
QCoro::Task<McpJson> listTemplates(McpShowcaseHost host) {
  const std::optional<ShowcaseTimeline> showcase = host.showcase();
  // Empty in two cases, when there is no Showcase and when its timeline names no template. It is
  // taken before the wait, so the mark reflects the moment of the call.
  const std::optional<std::string> current = showcase ? showcase->settings.templateId : std::nullopt;
  QCoro::Task<ShowcaseTemplateCatalog> loadingTemplates = host.templateCatalog();
  const ShowcaseTemplateCatalog templates = co_await loadingTemplates;
  McpJson list = McpJson::array();
  for (const ShowcaseTemplate& t : templates.templates) {
    McpJson item = McpJson::object();
    item["id"] = t.id;
    item["name"] = t.name;
    item["durationMs"] = t.timeline.settings.durationMs;
    // Optional keys are left out instead of being written as null or false, so a template without
    // `current` is simply not the current one.
    if (t.deviceId) item["deviceId"] = *t.deviceId;
    if (current && *current == t.id) item["current"] = true;
    list.push_back(std::move(item));
  }
  McpJson body = McpJson::object();
  body["templates"] = std::move(list);
  co_return mcpJsonToolResult(body);
}

// The three tools whose work is not in this build yet: the app-icon precondition holds for
// them as for the others, then they say so instead of pretending to work.
QCoro::Task<McpJson> notAvailable(McpShowcaseHost host, bool needsAppIcon) {
  if (needsAppIcon) {
    if (std::optional<McpJson> refusal = mcpShowcaseNotAppIcon(host)) co_return *refusal;
  }
  co_return mcpToolResult("this tool is not available in this build", true);
}

}  // namespace

// Returns the finished refusal, or nullopt when the caller may go on; a value therefore means stop
// and hand it back. The active id may itself be empty and is passed on as it is, leaving the
// decision to studioIsActiveOn.
std::optional<McpJson> mcpShowcaseNotAppIcon(const McpShowcaseHost& host) {
  const std::optional<std::string> active = host.activeDocumentId();
  if (host.studioIsActiveOn(active)) return std::nullopt;
  return mcpCodedErrorResult(
      "the active document is not an AppIcon Studio icon - open one, or make one with new_project, first", "not_appicon");
}

// Gives the held timeline if there is one and changes nothing then. Otherwise it reads the icon's
// backdrop colour, builds the starter, stores it through the host and marks the project dirty, so
// the returned timeline equals the one just stored. The host and the catalog come by value because
// the coroutine may be suspended while the colour is read.
QCoro::Task<ShowcaseTimeline> mcpShowcaseTimelineOrStarter(McpShowcaseHost host, ShowcaseAssetCatalog catalog) {
  if (std::optional<ShowcaseTimeline> held = host.showcase()) co_return *held;
  QCoro::Task<std::uint32_t> readingBackdrop = host.iconBackdrop();
  const std::uint32_t colour = co_await readingBackdrop;
  // The rest pose needs both the device's own catalog record and the floor height, which is taken
  // from the catalog as a whole.
  const ShowcasePoseKey rest = showcaseRestPose(catalog[kStarterDevice], showcaseFloorYOf(catalog));
  const double scale = showcaseTemplateDeviceScale(catalog, kStarterDevice);
  ShowcaseTimeline starter = showcaseStarterTimeline(colour, kStarterDevice, rest, scale);
  host.setShowcase(starter);
  // Storing and marking are separate calls on the host. Only this path needs them, as a timeline
  // that was already held is returned unchanged.
  host.markProjectDirty();
  co_return starter;
}

// Hands the timeline and its label to the editor. As with mcpShowcaseNotAppIcon, nullopt means
// success and a value is the answer to send back.
std::optional<McpJson> mcpShowcaseCommit(const McpShowcaseHost& host, const ShowcaseTimeline& timeline,
                                         const std::string& label) {
  // The accessor may be unset, and calling an empty std::function would throw. An unset accessor
  // and one that returns null both end in the editor-not-ready answer.
  const std::shared_ptr<McpEditorCommands> editor = host.editorCommands ? host.editorCommands() : nullptr;
  if (!editor) return mcpToolResult(kMcpEditorNotReady, true);
  // The editor's own words go to the client unchanged, flagged as an error.
  if (std::optional<std::string> refusal = editor->commitShowcase(timeline, label)) {
    return mcpToolResult(*refusal, true);
  }
  return std::nullopt;
}

// The vector keeps the order in which the tools are added. Each handler captures a copy of the
// host, because the parameter is gone by the time a tool is called.
std::vector<McpTool> buildShowcaseMcpTools(McpShowcaseHost host) {
  std::vector<McpTool> tools;
  // The only record here that requires no document, in line with listTemplates, which also answers
  // without a Showcase.
  McpTool list = record("list_showcase_templates", kListTemplatesDescription, false, false, false,
                        McpPageLockRule::gated);
  // A plain lambda that returns the coroutine's task. The coroutine copies the host into its own
  // frame, so a suspended call does not depend on this closure.
  list.handler = [host](McpArgs, Localizer) { return listTemplates(host); };
  tools.push_back(std::move(list));

  McpTool get = record("get_showcase", kGetShowcaseDescription, false, true, false, McpPageLockRule::gated);
  get.handler = [host](McpArgs, Localizer) { return getShowcase(host); };
  tools.push_back(std::move(get));

  // The two records flagged as editing carry the exempt page lock rule; the three others are
  // gated.
  McpTool apply = record("apply_showcase_template", kApplyTemplateDescription, true, true, false,
                         McpPageLockRule::exempt);
  // The raw pieces are joined before parsing, so only the whole has to be valid JSON, and blanks
  // at the end of a piece count. A slip in the text throws when the tools are built, not when one
  // is called.
  apply.inputSchema = McpJson::parse(
      R"({"type": "object", "required": ["templateId"], "properties": {"templateId": {"type": "string", )"
      R"("description": "From list_showcase_templates."}, "append": {"type": "boolean", "description": )"
      R"("Add after the end instead of replacing."}}})");
  apply.handler = [host](McpArgs, Localizer) { return notAvailable(host, true); };
  tools.push_back(std::move(apply));

  McpTool set = record("set_showcase_timeline", kSetTimelineDescription, true, true, false, McpPageLockRule::exempt);
  // Backslashes stay as they are in a raw literal, so \" reaches the parser as JSON's own escape
  // for a quote inside the description.
  set.inputSchema = McpJson::parse(
      R"({"type": "object", "required": ["timeline"], "properties": {"timeline": {"type": "object", )"
      R"("description": "Timeline JSON v1: {\"v\": 1, \"settings\": {...}, \"tracks\": {...}} as get_showcase )"
      R"(returns it."}}})");
  set.handler = [host](McpArgs, Localizer) { return notAvailable(host, true); };
  tools.push_back(std::move(set));

  McpTool render = record("render_appicon_showcase", kRenderDescription, false, true, true, McpPageLockRule::gated);
  // There is no "required" list, so an empty object satisfies the schema and the defaults named in
  // the descriptions are meant for that case.
  render.inputSchema = McpJson::parse(
      R"({"type": "object", "properties": {"format": {"type": "string", "enum": ["png", "mp4"], "description": )"
      R"("Default png."}, "timeMs": {"type": "number", "description": "png only: the moment, 0..duration."}, )"
      R"("resolution": {"type": "string", "enum": ["1080p", "4k"], "description": "By the short side. Default )"
      R"(1080p."}}})");
  render.handler = [host](McpArgs, Localizer) { return notAvailable(host, true); };
  tools.push_back(std::move(render));
  return tools;
}

}  // namespace kestrune::mcp
