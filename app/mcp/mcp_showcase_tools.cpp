/*
 * Gives an MCP client the tools to list camera templates and to read, replace, restyle and render
 * the active icon's 3D showcase. buildShowcaseMcpTools binds the handlers to copies of one host,
 * through which they reach the document, the catalogs and the editor. The two editing handlers
 * check their input, load the catalogs, work out a complete new timeline and hand it to
 * mcpShowcaseCommit as the last step that can fail. A starter timeline is the exception: it is
 * stored through the host as soon as it is needed, before the edit itself is committed.
 */
#include "app/mcp/mcp_showcase_tools.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/mcp/mcp_showcase_unread.h"
#include "app/mcp/mcp_showcase_vocabulary.h"
#include "app/online/polyhaven/poly_haven_client.h"
#include "app/services/polyhaven/showcase_poly_haven_env_store.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_starter.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

// Used for the starter's pose, scale and device id alike, so that the three belong to the same
// device.
constexpr const char* kStarterDevice = "phone_island";

// These descriptions are what the client reads about the tools, so a change to a handler's
// arguments, answer keys or refusals has to be made here as well.
const char* const kListTemplatesDescription =
    "Lists the App Icon Showcase's ready-made camera moves (the Templates card in the Showcase screen): id, name, "
    "length. A template is MOTION only - camera, lens, device move, icon animation, length; applying one keeps the "
    "device, finish, look, aspect and backdrop. `current` marks the one the open timeline was made from.";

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

// Two promises in this text are kept elsewhere: _applyLookUnderExplicit lets a look fill in the
// lighting that was not written, and setTimeline gathers the `unread` list.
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
    "path comes back. Files land under the app's support directory. Refused where the 3D "
    "renderer cannot run (the web, no GPU) and while an export is already running.";

// Fills in the common fields and leaves the schema and the handlers to the caller. The three flags
// are plain bools in a row, so a swapped pair at a call still compiles.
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
  if (std::optional<McpJson> refusal = mcpShowcaseNotAppIcon(host)) co_return *refusal;
  QCoro::Task<ShowcaseAssetCatalog> loadingCatalog = host.assetCatalog();
  const ShowcaseAssetCatalog catalog = co_await loadingCatalog;
  QCoro::Task<ShowcaseTemplateCatalog> loadingTemplates = host.templateCatalog();
  const ShowcaseTemplateCatalog templates = co_await loadingTemplates;
  McpJson body = McpJson::object();
  // Read after both catalogs have loaded, so the answer shows the document as it is now and not as
  // it was before the waits.
  const std::optional<ShowcaseTimeline> showcase = host.showcase();
  // With no showcase yet the timeline is a JSON null. No starter is made here, so reading leaves
  // the document as it was.
  body["timeline"] = showcase ? showcase->toJson() : McpJson();
  body["vocabulary"] = showcaseVocabulary(catalog, templates);
  co_return mcpJsonToolResult(body);
}

// There is no AppIcon check: the templates can be listed without a document, and `current` is then
// simply missing.
QCoro::Task<McpJson> listTemplates(McpShowcaseHost host) {
  const std::optional<ShowcaseTimeline> showcase = host.showcase();
  const std::optional<std::string> current = showcase ? showcase->settings.templateId : std::nullopt;
  QCoro::Task<ShowcaseTemplateCatalog> loadingTemplates = host.templateCatalog();
  const ShowcaseTemplateCatalog templates = co_await loadingTemplates;
  McpJson list = McpJson::array();
  for (const ShowcaseTemplate& t : templates.templates) {
    McpJson item = McpJson::object();
    item["id"] = t.id;
    item["name"] = t.name;
    item["durationMs"] = t.timeline.settings.durationMs;
    // deviceId and `current` are written only when they apply, so a client must read a missing key
    // as "no device named" or "not the current one".
    if (t.deviceId) item["deviceId"] = *t.deviceId;
    if (current && *current == t.id) item["current"] = true;
    list.push_back(std::move(item));
  }
  McpJson body = McpJson::object();
  body["templates"] = std::move(list);
  co_return mcpJsonToolResult(body);
}

// The first file path of the timeline that holds a control character, as the refusal's
// text; none when every path is clean.
std::optional<std::string> controlCharacterInPaths(const ShowcaseSettings& s) {
  // Pairs of settings key and path. The key goes into the refusal, so the client learns which
  // setting to change.
  std::vector<std::pair<std::string, std::string>> paths;
  // Only pictures and videos carry a path; another kind of screen adds nothing to the list.
  const auto screenPath = [&](const ShowcaseScreenSource& source, const std::string& key) {
    if (const auto* picture = std::get_if<PictureScreen>(&source)) paths.emplace_back(key, picture->path);
    if (const auto* video = std::get_if<VideoScreen>(&source)) paths.emplace_back(key, video->path);
  };
  screenPath(s.screen, "settings.screen.path");
  screenPath(s.outerScreen, "settings.outerScreen.path");
  if (s.backdropImage) paths.emplace_back("settings.backdropImage", *s.backdropImage);
  if (s.wallpaperImage) paths.emplace_back("settings.wallpaperImage", *s.wallpaperImage);
  for (const std::string& icon : s.decoyIcons) paths.emplace_back("settings.decoyIcons", icon);
  // The map's key is the image path and is checked; the name beside it is a label and is not.
  for (const auto& [path, name] : s.decoyNames) paths.emplace_back("settings.decoyNames", path);
  if (s.iconImage) paths.emplace_back("settings.iconImage", *s.iconImage);
  // The order in which the paths were gathered decides which one is reported when several are bad.
  for (const auto& [key, path] : paths) {
    if (mcpControlCharacterIn(path)) return mcpControlCharacterMessage(key, path);
  }
  return std::nullopt;
}

// Everything before the commit works on local values, so a refused or malformed timeline leaves
// the document unchanged. The checks that need no catalog on the file paths come before the
// catalog is loaded.
QCoro::Task<McpJson> setTimeline(McpShowcaseHost host, McpArgs arguments) {
  // 1.
  if (std::optional<McpJson> refusal = mcpShowcaseNotAppIcon(host)) co_return *refusal;
  // 2. Used as submitted: nothing is removed before decoding.
  const McpJson submitted = mcpArgument(arguments, "timeline");
  if (!submitted.is_object()) co_return mcpToolResult("timeline must be an object (timeline JSON v1)", true);
  // Missing or null settings are let through to the decoder. contains() has to come first, because
  // reading an absent key of a const JSON object with [] is not defined.
  if (submitted.contains("settings") && !submitted["settings"].is_null() && !submitted["settings"].is_object()) {
    throw mcpInvalidArgument("timeline.settings must be an object");
  }
  // 3.
  const ShowcaseTimeline decoded = ShowcaseTimeline::fromJson(submitted);
  // A file path the screen or the icons would read, with a NUL that would end it early.
  if (std::optional<std::string> problem = controlCharacterInPaths(decoded.settings)) {
    // Refused before the commit, so such a path does not get into the document.
    co_return mcpCodedErrorResult(*problem, "bad_path");
  }
  // 4.
  QCoro::Task<ShowcaseAssetCatalog> loadingCatalog = host.assetCatalog();
  const ShowcaseAssetCatalog catalog = co_await loadingCatalog;
  // 5.
  if (std::optional<std::string> problem = mcpShowcaseAssetProblem(decoded, catalog)) {
    // An unknown device, environment or finish shares this code; the message says which it was.
    co_return mcpCodedErrorResult(*problem, "unknown_asset");
  }
  // 6.
  if (decoded.orbit.empty() && decoded.free.empty()) {
    // One key on either camera track is enough; the refusal needs both to be empty.
    co_return mcpCodedErrorResult("the timeline has no camera key (tracks.orbit or tracks.free)", "no_camera");
  }
  // 7.
  const std::optional<ShowcaseTimeline> held = host.showcase();
  // The look held now has to be read before the commit replaces it. It decides whether the
  // submitted look is new and must be applied, or was there already. With no showcase held, the
  // submitted look counts as new.
  const McpResolvedLook resolved =
      showcaseResolveLook(submitted, decoded, held ? held->settings.lookId : std::nullopt);
  // 8.
  std::vector<std::string> unread = showcaseUnreadKeys(submitted, decoded);
  // Three sources end up in one list: keys the decoder did not keep, a look id that is not known,
  // and entries of props that do not fit the catalog.
  unread.insert(unread.end(), resolved.unread.begin(), resolved.unread.end());
  if (submitted.contains("settings") && submitted["settings"].is_object()) {
    const McpJson& settings = submitted["settings"];
    if (settings.contains("props") && !settings["props"].is_null()) {
      for (std::string& e : showcasePropsUnread(settings["props"], catalog)) unread.push_back(std::move(e));
    }
  }
  // 9.
  if (std::optional<McpJson> refusal = mcpShowcaseCommit(host, resolved.timeline, "Showcase timeline")) {
    co_return *refusal;
  }
  // 10.
  McpJson body = McpJson::object();
  body["applied"] = true;
  body["durationMs"] = resolved.timeline.settings.durationMs;
  if (!unread.empty()) body["unread"] = unread;
  // The timeline as committed, not as submitted, so the client goes on editing from what the
  // document now holds.
  body["timeline"] = resolved.timeline.toJson();
  co_return mcpJsonToolResult(body);
}

// The template is found before the timeline is taken, the device is matched before the move is
// worked out, and the commit comes last. Each step relies on the one before it.
QCoro::Task<McpJson> applyTemplate(McpShowcaseHost host, McpArgs arguments) {
  // 1.
  if (std::optional<McpJson> refusal = mcpShowcaseNotAppIcon(host)) co_return *refusal;
  // 2. Looked up by a string id only.
  const McpJson id = mcpArgument(arguments, "templateId");
  QCoro::Task<ShowcaseTemplateCatalog> loadingTemplates = host.templateCatalog();
  const ShowcaseTemplateCatalog templates = co_await loadingTemplates;
  // The type is tested before get<std::string>() below, which throws on a JSON value that is not a
  // string.
  if (!id.is_string()) {
    co_return mcpCodedErrorResult(std::string(id.is_null() ? "templateId is required" : "templateId must be a string") +
                                      " - list_showcase_templates lists the templates",
                                  "unknown_template");
  }
  const ShowcaseTemplate* found = templates[id.get<std::string>()];
  if (!found) {
    co_return mcpCodedErrorResult(
        "no showcase template \"" + id.get<std::string>() + "\" - list_showcase_templates lists them",
        "unknown_template");
  }
  // A copy, so the steps after the next waits do not hang on a pointer into the catalog.
  const ShowcaseTemplate tpl = *found;
  // 3.
  const bool append = mcpArgument(arguments, "append") == true;
  // 4.
  QCoro::Task<ShowcaseAssetCatalog> loadingCatalog = host.assetCatalog();
  const ShowcaseAssetCatalog catalog = co_await loadingCatalog;
  // Placed after the template lookup, so a wrong id does not create a starter. A refusal further
  // down leaves a newly made starter in the document.
  QCoro::Task<ShowcaseTimeline> taking = mcpShowcaseTimelineOrStarter(host, catalog);
  const ShowcaseTimeline showcase = co_await taking;
  // 5. 30 s is the longest a showcase may be.
  if (append && showcase.settings.durationMs > 29999) {
    // Concerns appending only: 30000 ms is refused and 29999 still goes on. Replacing is not held
    // up by the old length, since the template brings its own.
    co_return mcpCodedErrorResult("the video is at its longest (30 s)", "too_long");
  }
  // 6.
  const std::string& deviceId = showcase.settings.deviceId;
  const ShowcaseCatalogEntry* entry = catalog[deviceId];
  // A device that is not in the catalog has no entry and counts as not foldable; a hinge in the
  // entry is what makes it foldable.
  const bool foldable = entry && entry->hinge.has_value();
  if (!tpl.supportsDevice(deviceId, foldable)) {
    co_return mcpCodedErrorResult("template \"" + tpl.id + "\" is not available for \"" + deviceId + "\"",
                                  "template_device_mismatch");
  }
  // 7.
  const ShowcasePoseKey rest = showcaseRestPose(entry, showcaseFloorYOf(catalog));
  // Pose and scale come from the device the showcase already has, not from one the template names,
  // because the device stays and the move must be fitted to it.
  const double scale = showcaseTemplateDeviceScale(catalog, deviceId);
  // Builds a separate timeline and leaves `showcase` alone, so nothing has to be undone if the
  // commit is refused.
  const ShowcaseTimeline next = showcaseApplyTemplate(showcase, tpl, rest, scale, append);
  // 8.
  if (std::optional<McpJson> refusal = mcpShowcaseCommit(host, next, append ? "Add template" : "Apply template")) {
    co_return *refusal;
  }
  // 9.
  McpJson body = McpJson::object();
  // Here `applied` holds the template's id, while setTimeline answers with true under the same
  // key.
  body["applied"] = tpl.id;
  body["append"] = append;
  body["durationMs"] = next.settings.durationMs;
  body["timeline"] = next.toJson();
  co_return mcpJsonToolResult(body);
}

}  // namespace

// An empty result means go ahead; otherwise the caller returns the refusal as its answer. Callers
// run it first, before they load a catalog or touch the timeline.
std::optional<McpJson> mcpShowcaseNotAppIcon(const McpShowcaseHost& host) {
  const std::optional<std::string> active = host.activeDocumentId();
  // The active id may be empty when no document is open. It is passed on as it is, and the host
  // decides.
  if (host.studioIsActiveOn(active)) return std::nullopt;
  return mcpCodedErrorResult(
      "the active document is not an AppIcon Studio icon - open one, or make one with new_project, first", "not_appicon");
}

// Returns the held showcase, or makes one and stores it, so that callers can work on a timeline in
// either case. Host and catalog are values because a reference could dangle while the backdrop is
// being read.
QCoro::Task<ShowcaseTimeline> mcpShowcaseTimelineOrStarter(McpShowcaseHost host, ShowcaseAssetCatalog catalog) {
  // A held showcase is returned unchanged, and the document is not marked as changed.
  if (std::optional<ShowcaseTimeline> held = host.showcase()) co_return *held;
  QCoro::Task<std::uint32_t> readingBackdrop = host.iconBackdrop();
  const std::uint32_t colour = co_await readingBackdrop;
  const ShowcasePoseKey rest = showcaseRestPose(catalog[kStarterDevice], showcaseFloorYOf(catalog));
  const double scale = showcaseTemplateDeviceScale(catalog, kStarterDevice);
  ShowcaseTimeline starter = showcaseStarterTimeline(colour, kStarterDevice, rest, scale);
  // The starter goes straight to the host and not through mcpShowcaseCommit, so it carries no edit
  // label and needs no editor. That is also why the project has to be marked as changed by hand on
  // the next line.
  host.setShowcase(starter);
  host.markProjectDirty();
  co_return starter;
}

// An empty result means the timeline was taken over. Otherwise the caller returns the error as its
// answer and must not report success.
std::optional<McpJson> mcpShowcaseCommit(const McpShowcaseHost& host, const ShowcaseTimeline& timeline,
                                         const std::string& label) {
  // The getter may be unset or may return null; both end in the "not ready" answer. The shared
  // pointer keeps the editor alive during the commit.
  const std::shared_ptr<McpEditorCommands> editor = host.editorCommands ? host.editorCommands() : nullptr;
  if (!editor) return mcpToolResult(kMcpEditorNotReady, true);
  // The editor may still refuse; its text reaches the client unchanged.
  if (std::optional<std::string> refusal = editor->commitShowcase(timeline, label)) {
    return mcpToolResult(*refusal, true);
  }
  return std::nullopt;
}

// Returns the first problem found, in the order device, environment, finish, or nothing when the
// three can be used. Step 3 reads the device entry, so the device check has to stay first.
std::optional<std::string> mcpShowcaseAssetProblem(const ShowcaseTimeline& timeline,
                                                   const ShowcaseAssetCatalog& catalog) {
  const ShowcaseSettings& s = timeline.settings;
  // 1.
  const ShowcaseCatalogEntry* device = catalog[s.deviceId];
  // The kind is tested too, since devices and environments share one catalog: an environment's id
  // would otherwise pass as a device.
  if (!device || device->kind != ShowcaseAssetKind::device) {
    return "unknown device \"" + s.deviceId + "\" - get_showcase lists the devices";
  }
  // 2. A Poly Haven id is not looked up, but it must be one safe name, as the HDRI store
  // takes it.
  if (isShowcasePolyHavenEnv(s.environmentId)) {
    const std::string asset = showcasePolyHavenAssetIdOf(s.environmentId);
    if (asset.empty() || !isSafePolyHavenId(asset)) {
      return "environment \"ph:" + asset + "\" names no Poly Haven HDRI";
    }
  } else {
    const ShowcaseCatalogEntry* env = catalog[s.environmentId];
    // The same test the other way round, so that a device's id is not taken for an environment.
    if (!env || env->kind != ShowcaseAssetKind::environment) {
      return "unknown environment \"" + s.environmentId + "\" - get_showcase lists them";
    }
  }
  // 3.
  if (s.finishId) {
    // The finish must be in this device's own list; one that belongs to another device is refused.
    // A timeline that names no finish skips the check.
    const bool known = std::any_of(device->finishes.begin(), device->finishes.end(),
                                   [&](const ShowcaseFinish& f) { return f.id == *s.finishId; });
    if (!known) return "device \"" + s.deviceId + "\" has no finish \"" + *s.finishId + "\"";
  }
  return std::nullopt;
}

// Lays a look over the decoded settings and then puts back the lighting parts the client wrote.
// With a look and "light" in the JSON, the light stays as submitted while rim, fill, grade and
// envFill come from the look.
ShowcaseTimeline _applyLookUnderExplicit(const McpJson& submitted, const ShowcaseTimeline& timeline,
                                         const ShowcaseLook& look) {
  // 1.
  const McpJson written = submitted.is_object() && submitted.contains("settings") && submitted["settings"].is_object()
                              ? submitted["settings"]
                              : McpJson::object();
  // 2.
  const ShowcaseSettings& decoded = timeline.settings;
  // The look is applied to a copy; `decoded` stays as it was and is the source for the parts
  // restored below.
  ShowcaseSettings s = showcaseApplyLook(decoded, look);
  // 3. A part the client wrote keeps its decoded value, even when that is none.
  if (written.contains("light")) s.light = decoded.light;
  // contains() is also true for a null, so "rim": null leaves the scene without the look's rim
  // light. The raw JSON is asked because an empty decoded value cannot tell a written null from a
  // missing key.
  if (written.contains("rim")) s.rimLight = decoded.rimLight;
  if (written.contains("fill")) s.fillLight = decoded.fillLight;
  if (written.contains("grade")) s.grade = decoded.grade;
  if (written.contains("envFill")) s.envFill = decoded.envFill;
  // 4.
  return timeline.withSettings(s);
}

// Settles which lighting and which look id the timeline ends up with. If look "a" is held and "a"
// is submitted again, the submitted lighting is taken as it is. If "b" is submitted, or none was
// held, the look is applied under the parts the client wrote.
McpResolvedLook showcaseResolveLook(const McpJson& submitted, const ShowcaseTimeline& decoded,
                                    const std::optional<std::string>& heldLookId) {
  // 1.
  if (!decoded.settings.lookId) return {decoded, {}};
  // Copied out, because the id is still needed for the comparison with the held look after the
  // settings have been worked on.
  const std::string id = *decoded.settings.lookId;
  // 2.
  const ShowcaseLook* look = showcaseLookById(id);
  if (!look) {
    // An unknown look does not fail the request: the id is dropped, the rest of the timeline is
    // kept and the client is told through the unread list.
    return {decoded.withSettings(decoded.settings.copyWith({.clearLookId = true})),
            {"settings.look (not understood)"}};
  }
  // 3. The same look as before is not applied again, so lighting edited by hand stays.
  ShowcaseTimeline t = id != heldLookId ? _applyLookUnderExplicit(submitted, decoded, *look) : decoded;
  // 4.
  if (!showcaseMatchesLook(t.settings, *look)) t = t.withSettings(t.settings.copyWith({.clearLookId = true}));
  // By now the look id survives only if the settings still match that look. A light the client
  // wrote differently can clear the id, while the lighting itself stays as resolved.
  return {t, {}};
}

std::vector<McpTool> buildShowcaseMcpTools(McpShowcaseHost host) {
  std::vector<McpTool> tools;
  McpTool list = record("list_showcase_templates", kListTemplatesDescription, false, false, false,
                        McpPageLockRule::gated);
  // The lambda holds its own copy of the host, and the coroutine takes another, so a running task
  // does not depend on this tool object staying alive.
  list.handler = [host](McpArgs, Localizer) { return listTemplates(host); };
  tools.push_back(std::move(list));

  // The flags read: edits nothing, needs an open document, writes no files.
  McpTool get = record("get_showcase", kGetShowcaseDescription, false, true, false, McpPageLockRule::gated);
  get.handler = [host](McpArgs, Localizer) { return getShowcase(host); };
  tools.push_back(std::move(get));

  // The two editing tools are exempt from the page lock, while the tools that list, read and
  // render are gated.
  McpTool apply = record("apply_showcase_template", kApplyTemplateDescription, true, true, false,
                         McpPageLockRule::exempt);
  // The raw string pieces are joined into one text and must form valid JSON together. The handler
  // still checks the type of templateId itself and does not rely on the schema.
  apply.inputSchema = toolkit::parseJsonText<McpJson>(
      R"({"type": "object", "required": ["templateId"], "properties": {"templateId": {"type": "string", )"
      R"("description": "From list_showcase_templates."}, "append": {"type": "boolean", "description": )"
      R"("Add after the end instead of replacing."}}})");
  apply.handler = [host](McpArgs arguments, Localizer) { return applyTemplate(host, std::move(arguments)); };
  tools.push_back(std::move(apply));

  McpTool set = record("set_showcase_timeline", kSetTimelineDescription, true, true, false, McpPageLockRule::exempt);
  // The backslashes belong to the JSON: a raw string keeps them, and the parser turns them into
  // the quotes shown in the description.
  set.inputSchema = toolkit::parseJsonText<McpJson>(
      R"({"type": "object", "required": ["timeline"], "properties": {"timeline": {"type": "object", )"
      R"("description": "Timeline JSON v1: {\"v\": 1, \"settings\": {...}, \"tracks\": {...}} as get_showcase )"
      R"(returns it."}}})");
  set.handler = [host](McpArgs arguments, Localizer) { return setTimeline(host, std::move(arguments)); };
  tools.push_back(std::move(set));

  // Recorded as writing files but not as an edit, because its result is a file in the export
  // folder and not a change to the showcase.
  McpTool render = record("render_appicon_showcase", kRenderDescription, false, true, true, McpPageLockRule::gated);
  // Nothing is required: without arguments the handler renders the frame at 0 ms as a 1080p PNG.
  render.inputSchema = toolkit::parseJsonText<McpJson>(
      R"({"type": "object", "properties": {"format": {"type": "string", "enum": ["png", "mp4"], "description": )"
      R"("Default png."}, "timeMs": {"type": "number", "description": "png only: the moment, 0..duration."}, )"
      R"("resolution": {"type": "string", "enum": ["1080p", "4k"], "description": "By the short side. Default )"
      R"(1080p."}}})");
  render.handler = [host](McpArgs arguments, Localizer) { return mcpShowcaseRender(host, std::move(arguments)); };
  // Runs the same render with a progress receiver, so the client can follow a long video. The
  // plain handler above leaves it out, and the frames are then reported to the export slot alone.
  render.longHandler = [host](McpArgs arguments, Localizer, McpProgress progress) {
    return mcpShowcaseRender(host, std::move(arguments), std::move(progress));
  };
  tools.push_back(std::move(render));
  return tools;
}

}  // namespace kestrune::mcp
