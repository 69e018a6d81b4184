/*
 * Builds the registry of Vellicor's MCP tools: reading, creating, opening and saving the project,
 * the showcase tools, and undo and redo. A project handler asks the host for the current project
 * at call time, goes through its refusals, and only then awaits the change and describes the
 * project as it is afterwards. Refusals of the project tools come back as coded error results such
 * as bad_path, not as exceptions. Creating and opening stop at unsaved changes, and saving stops
 * at an existing file that is not the project's own.
 */
#include "app/mcp/mcp_vellicor_tools.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/ascii_trim.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

namespace fs = std::filesystem;

// Lower case and with its dot: endsWithExtension() lowers only the path's side, and saveProject()
// appends this text as it stands.
constexpr const char* kExtension = ".vellicor";
constexpr const char* kPathRequired = "path is required - give the absolute path of a .vellicor file";

const char* const kGetProjectDescription =
    "The open Vellicor project: its name, the absolute .vellicor path it is saved to (null until it is saved) and "
    "whether it has unsaved changes. One project is open at a time; its Showcase is what get_showcase reads.";
const char* const kNewProjectDescription =
    "Replaces the open project with a new one (a random icon, the starter move). Refused while the open project has "
    "unsaved changes (`unsaved_changes`) - save it first; nothing is ever discarded from here.";
const char* const kOpenProjectDescription =
    "Opens a saved .vellicor project in place of the open one. Give an absolute path. Refused while the open project "
    "has unsaved changes (`unsaved_changes`).";
const char* const kSaveProjectDescription =
    "Writes the project to a .vellicor file, its pictures and videos embedded, so it reopens anywhere. Omit `path` "
    "to save to the file it was opened from or last saved to; a project never saved needs an absolute `path` "
    "(.vellicor is added when missing), and is bound to it afterwards.";
const char* const kUndoDescription =
    "Takes back the last change to the Showcase, as Cmd+Z does. One template, one timeline write or one edit in the "
    "window is one step.";
const char* const kRedoDescription = "Puts back the last change undo took back, as Shift+Cmd+Z does.";

bool endsWithExtension(const std::string& path) {
  const std::string ext = kExtension;
  if (path.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = path[path.size() - ext.size() + i];
    // tolower needs a value in the range of unsigned char, so a UTF-8 byte must not reach it as a
    // negative char. `/a/B.VELLICOR` matches.
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(c))) != ext[i]) return false;
  }
  return true;
}


// The "path" argument, trimmed; none becomes empty, another kind is an invalid argument.
std::string pathArgument(const McpArgs& args) { return trimmedAscii(mcpTextArgument(args, "path").value_or("")); }

// No "." or ".." segments left.
std::string normalised(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// Reads the project's state anew, so handlers call it after the awaited change to report the new
// name, path and flag. `path` is null as long as the project has no file.
McpJson describe(const McpProject& project, const Localizer& localizer) {
  const std::optional<std::string> path = project.filePath();
  McpJson summary = McpJson::object();
  summary["name"] = project.titleFor(path, localizer);
  summary["path"] = path ? McpJson(*path) : McpJson();
  summary["unsaved"] = project.isDirty();
  return summary;
}

McpJson noProject() { return mcpCodedErrorResult("Vellicor has no project window open", "no_project"); }

McpJson unsaved(const McpProject& project, const Localizer& localizer) {
  return mcpCodedErrorResult("the project \"" + project.titleFor(project.filePath(), localizer) +
                                 "\" has unsaved changes - save it with save_project (pass a path when it has never "
                                 "been saved), then try again. Unsaved work is never discarded from here.",
                             "unsaved_changes");
}

McpJson badPath(const std::string& message) { return mcpCodedErrorResult(message, "bad_path"); }

// Leaves the handler empty, and McpToolRegistry::call throws for a tool without one, so the caller
// must set it. requireDocument and the schema keep their defaults unless the caller changes them.
McpTool projectTool(std::string name, const char* description, bool edits, bool writesFiles, bool destructive) {
  McpTool tool;
  tool.name = std::move(name);
  tool.description = description;
  tool.edits = edits;
  tool.writesFiles = writesFiles;
  tool.destructiveHint = destructive;
  return tool;
}

QCoro::Task<McpJson> getProject(McpVellicorHost host, Localizer localizer) {
  const std::shared_ptr<McpProject> project = host.currentProject();
  if (!project) co_return noProject();
  co_return mcpJsonToolResult(describe(*project, localizer));
}

QCoro::Task<McpJson> newProject(McpVellicorHost host, Localizer localizer) {
  // This shared pointer stays in the coroutine frame, so the project object outlives the wait
  // below even if the host switches to another one.
  const std::shared_ptr<McpProject> project = host.currentProject();
  if (!project) co_return noProject();
  if (project->isDirty()) co_return unsaved(*project, localizer);
  QCoro::Task<void> making = project->newProject();
  co_await making;
  co_return mcpJsonToolResult(describe(*project, localizer));
}

QCoro::Task<McpJson> openProject(McpVellicorHost host, McpArgs args, Localizer localizer) {
  const std::shared_ptr<McpProject> project = host.currentProject();
  if (!project) co_return noProject();
  const std::string given = pathArgument(args);
  if (given.empty()) co_return badPath(kPathRequired);
  if (mcpControlCharacterIn(given)) co_return badPath(mcpControlCharacterMessage("path", given));
  if (!fs::path(given).is_absolute()) co_return badPath("path must be absolute: " + given);
  // Works on the text only and resolves no links: `/a/../b.vellicor` becomes `/b.vellicor`. The
  // extension test must see this form, since `/a/b.vellicor/..` ends up as the folder `/a/`.
  const std::string path = normalised(given);
  if (!endsWithExtension(path)) {
    co_return badPath(std::string("not a Vellicor project (want a ") + kExtension + " file): " + path);
  }
  switch (host.probe(path, true)) {
    case McpPathKind::missing: co_return mcpCodedErrorResult("no file at " + path, "not_found");
    case McpPathKind::regularFile: break;
    // A FIFO, a device or a socket would hold the request (and every one after it) in open().
    default: co_return badPath("not a regular file: " + path);
  }
  // Tested before isDirty(), so naming the file that is already open succeeds with unsaved changes
  // too. Nothing is reloaded, and `unsaved` in the summary still tells the client.
  if (project->filePath() == path) {
    McpJson summary = describe(*project, localizer);
    summary["note"] = "already open";
    co_return mcpJsonToolResult(summary);
  }
  if (project->isDirty()) co_return unsaved(*project, localizer);
  QCoro::Task<bool> opening = project->open(path);
  const bool opened = co_await opening;
  if (!opened) co_return mcpCodedErrorResult("the project could not be opened: " + path, "open_failed");
  co_return mcpJsonToolResult(describe(*project, localizer));
}

QCoro::Task<McpJson> saveProject(McpVellicorHost host, McpArgs args, Localizer localizer) {
  const std::shared_ptr<McpProject> project = host.currentProject();
  if (!project) co_return noProject();
  const std::optional<std::string> own = project->filePath();
  std::string given = pathArgument(args);
  // Before anything reads the text: a NUL would end the name early for the file system.
  if (mcpControlCharacterIn(given)) co_return badPath(mcpControlCharacterMessage("path", given));
  if (given.empty()) {
    if (!own) co_return mcpCodedErrorResult("this project has never been saved - pass an absolute path", "no_path");
    given = *own;
  }
  if (!fs::path(given).is_absolute()) co_return badPath("path must be absolute: " + given);
  std::string path = normalised(given);
  // `/a/x` becomes `/a/x.vellicor`, while `/a/x.VELLICOR` is kept. This comes before the probes,
  // so they look at the name that will be written.
  if (!endsWithExtension(path)) path += kExtension;
  // Both sides are normalised, so `/a/./x.vellicor` given for `/a/x.vellicor` still counts as the
  // project's own file and may be overwritten.
  const bool ownFile = own && normalised(*own) == path;
  // Only ever into an existing folder, onto the project's own file or a free name.
  const std::string folder = fs::path(path).parent_path().string();
  if (host.probe(folder, true) != McpPathKind::directory) {
    co_return badPath("no folder at " + folder + " - save into an existing folder");
  }
  // Asked without following links: a symlink falls to the default case and is refused, even when
  // it points to a regular file. `missing` passes for the project's own file as well, so a project
  // whose file was deleted still reaches save().
  switch (host.probe(path, false)) {
    case McpPathKind::missing: break;
    case McpPathKind::regularFile:
      if (!ownFile) co_return badPath("a file already exists at " + path + " - choose another path");
      break;
    default: co_return badPath("not a regular file: " + path + " - choose another path");
  }
  bool saved = false;
  if (ownFile) {
    QCoro::Task<bool> saving = project->save();
    saved = co_await saving;
  } else {
    QCoro::Task<bool> saving = project->saveTo(path);
    saved = co_await saving;
  }
  if (!saved) co_return mcpCodedErrorResult("the project could not be saved to " + path, "save_failed");
  co_return mcpJsonToolResult(describe(*project, localizer));
}

QCoro::Task<McpJson> stepHistory(McpVellicorHost host, bool redo) {
  // The host may supply no editorCommands function, or one that returns null; both end in the
  // not-ready reply.
  const std::shared_ptr<McpEditorCommands> editor =
      host.showcase.editorCommands ? host.showcase.editorCommands() : nullptr;
  if (!editor) co_return mcpToolResult(kMcpEditorNotReady, true);
  const std::optional<std::string> label = redo ? editor->redo() : editor->undo();
  if (!label) co_return mcpToolResult(redo ? "nothing to redo" : "nothing to undo");
  co_return mcpToolResult((redo ? "redid \"" : "undid \"") + *label + "\"");
}

// Undo is marked destructive and redo is not, but redo is still not read-only because `edits` is
// set. requireDocument makes the registry ask the edit guard with true.
McpTool step(McpVellicorHost host, bool redo) {
  McpTool tool = projectTool(redo ? "redo" : "undo", redo ? kRedoDescription : kUndoDescription, true, false, !redo);
  tool.requireDocument = true;
  tool.handler = [host, redo](McpArgs, Localizer) { return stepHistory(host, redo); };
  return tool;
}

}  // namespace

// A failed call reads as missing, whatever the cause. The flag matters for links: a dangling one
// is `missing` when followed and `symlink` when not, and S_ISLNK can only match after lstat.
McpPathKind mcpProbePath(const std::string& path, bool followLinks) {
  struct stat st{};
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return McpPathKind::missing;
  if (S_ISLNK(st.st_mode)) return McpPathKind::symlink;
  if (S_ISREG(st.st_mode)) return McpPathKind::regularFile;
  if (S_ISDIR(st.st_mode)) return McpPathKind::directory;
  return McpPathKind::other;
}

// Tools are listed to clients in the order they are pushed here. The project handlers capture
// `host` by value, so they do not depend on this function's argument after it returns.
McpToolRegistry buildVellicorMcpTools(McpVellicorHost host) {
  std::vector<McpTool> tools;
  McpTool get = projectTool("get_project", kGetProjectDescription, false, false, false);
  get.handler = [host](McpArgs, Localizer localizer) { return getProject(host, localizer); };
  tools.push_back(std::move(get));

  McpTool make = projectTool("new_project", kNewProjectDescription, true, false, false);
  make.handler = [host](McpArgs, Localizer localizer) { return newProject(host, localizer); };
  tools.push_back(std::move(make));

  McpTool open = projectTool("open_project", kOpenProjectDescription, true, false, false);
  // `path` is in the required list, so the registry's clean-up leaves a blank one in place and
  // openProject() answers with kPathRequired.
  open.inputSchema = toolkit::parseJsonText<McpJson>(
      R"({"type": "object", "required": ["path"], "properties": {"path": {"type": "string", "description": )"
      R"("Absolute path to a .vellicor file."}}})");
  open.handler = [host](McpArgs args, Localizer localizer) { return openProject(host, std::move(args), localizer); };
  tools.push_back(std::move(open));

  McpTool save = projectTool("save_project", kSaveProjectDescription, true, true, true);
  // No required list here: a blank `path` is dropped before the handler runs and means the
  // project's own file.
  save.inputSchema =
      toolkit::parseJsonText<McpJson>(R"({"type": "object", "properties": {"path": {"type": "string", "description": )"
                                      R"("Absolute .vellicor path. Omitted: the project's own file."}}})");
  save.handler = [host](McpArgs args, Localizer localizer) { return saveProject(host, std::move(args), localizer); };
  tools.push_back(std::move(save));

  for (McpTool& tool : buildShowcaseMcpTools(host.showcase)) tools.push_back(std::move(tool));
  tools.push_back(step(host, false));
  tools.push_back(step(host, true));
  McpEditGuard guard = host.editGuard;
  // No page-lock check is passed, so the registry skips that step and the default `gated` rule has
  // no effect on these tools.
  return McpToolRegistry(std::move(tools), std::move(guard));
}

}  // namespace kestrune::mcp
