// The edition's registry over a fake project whose files live in an in-memory table.
#include "app/mcp/mcp_vellicor_tools.h"

#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/mcp/mcp_fixtures_test.h"
#include "app/mcp/mcp_server_provider.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

using toolkit::testing::await;

// The files of the fake machine: path -> kind. Folders are listed too.
using FileTable = std::map<std::string, McpPathKind>;

// Stands in for the open project. It logs each operation before deciding its outcome, and on
// success moves path and dirty the way a project would. It shares the fixture's file table, so a
// file it saves is there for the next path probe.
class FakeProject final : public McpProject {
 public:
  // Keeps a reference to the table, not a copy, so the table must outlive the project.
  explicit FakeProject(FileTable& files) : files_(files) {}

  std::optional<std::string> filePath() const override { return path; }
  bool isDirty() const override { return dirty; }
  // Takes the part after the last slash and drops a lower-case ".vellicor", which is 9 characters:
  // "/work/a.vellicor" gives "a.vellicor" (10), cut to "a". Without a slash, find_last_of gives
  // npos, and npos + 1 wraps to 0, so the whole text is the name. The match is case-sensitive, so
  // "b.VELLICOR" keeps its extension.
  std::string titleFor(const std::optional<std::string>& p, const Localizer& localizer) const override {
    if (!p) return localized("Untitled", {}, std::nullopt, localizer);
    std::string name = p->substr(p->find_last_of('/') + 1);
    if (name.size() >= 9 && name.compare(name.size() - 9, 9, ".vellicor") == 0) name.resize(name.size() - 9);
    return name;
  }
  QCoro::Task<void> newProject() override {
    calls.push_back("new");
    path.reset();
    dirty = false;
    co_return;
  }
  QCoro::Task<bool> open(std::string p) override {
    calls.push_back("open " + p);
    // A failed open leaves path and dirty as they were, but the attempt is already in the log.
    if (!openSucceeds) co_return false;
    path = p;
    dirty = false;
    co_return true;
  }
  QCoro::Task<bool> save() override {
    calls.push_back("save");
    if (!saveSucceeds) co_return false;
    dirty = false;
    co_return true;
  }
  QCoro::Task<bool> saveTo(std::string p) override {
    calls.push_back("saveTo " + p);
    if (!saveSucceeds) co_return false;
    // The saved file joins the shared table, so a later save to the same path by a project bound
    // elsewhere finds a regular file there.
    files_[p] = McpPathKind::regularFile;
    path = p;
    dirty = false;
    co_return true;
  }

  std::optional<std::string> path;
  bool dirty = false;
  bool openSucceeds = true;
  bool saveSucceeds = true;
  // The operations in call order, as "new", "open <path>", "save" or "saveTo <path>". An empty log
  // proves that a refusal came before the project was touched.
  std::vector<std::string> calls;

 private:
  FileTable& files_;
};

// Runs the real registry over the fake project, a table-driven probe and a scripted edit guard.
// Tests set the members below, make a call and then look at the result and at the project's log.
class VellicorToolsTest : public ::testing::Test {
 protected:
  VellicorToolsTest() {
    // One entry for each kind of thing a path can meet. Parent folders need entries of their own,
    // because the probe looks up exact keys and derives nothing from longer paths.
    files = {{"/", McpPathKind::directory},
             {"/work", McpPathKind::directory},
             {"/work/a.vellicor", McpPathKind::regularFile},
             {"/work/b.VELLICOR", McpPathKind::regularFile},
             {"/work/other.vellicor", McpPathKind::regularFile},
             {"/work/link.vellicor", McpPathKind::symlink},
             {"/work/dir.vellicor", McpPathKind::directory},
             {"/work/fifo.vellicor", McpPathKind::other},
             {"/work/linked", McpPathKind::symlink}};
    project = std::make_shared<FakeProject>(files);
  }

  // The host's callbacks read the fixture through `this` at call time, so changes to hasWindow,
  // guardReason or files take effect on the next call. A registry from here must not outlive the
  // fixture.
  McpToolRegistry registry() {
    McpVellicorHost host;
    host.currentProject = [this]() -> std::shared_ptr<McpProject> { return hasWindow ? project : nullptr; };
    // The one link to a folder is "/work/linked"; the other links lead nowhere.
    host.probe = [this](const std::string& p, bool followLinks) {
      // The lookup is by exact text: "/work/./x/../n.vellicor" is no key and would count as
      // missing. A case with such a path passes only if the tool normalises it before probing.
      const auto it = files.find(p);
      if (it == files.end()) return McpPathKind::missing;
      if (followLinks && it->second == McpPathKind::symlink) {
        return p == "/work/linked" ? McpPathKind::directory : McpPathKind::missing;
      }
      return it->second;
    };
    // Notes what each tool asked for before answering. An empty guardReason lets the tool run; any
    // text is the reason for refusing.
    host.editGuard = [this](bool requireDocument) -> std::optional<std::string> {
      guardAsked.push_back(requireDocument);
      return guardReason;
    };
    // A null bridge: undo and redo get as far as finding no editor, which is all these tests need
    // of them.
    host.showcase.editorCommands = [] { return std::shared_ptr<McpEditorCommands>(); };
    return buildVellicorMcpTools(std::move(host));
  }

  // Builds a new registry for each call, so only the fixture carries state from one call to the
  // next. The temporary registry lives until the full expression ends, after await has delivered
  // the result. An McpError passes through to the test.
  McpJson call(const std::string& tool, const std::string& args = "{}") {
    return await(registry().call(tool, makeMcpArgs(toolkit::parseJsonText<McpJson>(args)), Localizer::english()));
  }

  // Declared before project, so it is destroyed after the fixture's hold on the project, which
  // refers to it.
  FileTable files;
  std::shared_ptr<FakeProject> project;
  bool hasWindow = true;
  std::optional<std::string> guardReason;
  std::vector<bool> guardAsked;
};

// Gives "" when the result has no structured content or no code in it. That is what a success
// looks like here, but an error made of text alone gives "" too, as with "the editor is not
// ready".
std::string codeOf(const McpJson& result) { return result.value("structuredContent", McpJson::object()).value("code", ""); }
// Needs a result with at least one text block: indexing a const JSON value by a key it lacks is
// undefined behaviour.
std::string textOf(const McpJson& result) { return result["content"][0]["text"]; }

// Pins the catalog as clients see it: the order, the flags, the schemas and the annotation order.
// Adding or moving a tool means changing the rows and the fixed indexes used further down.
TEST_F(VellicorToolsTest, ElevenToolsInOrderWithTheirFlags) {
  const McpToolRegistry r = registry();
  struct Row {
    const char* name;
    bool edits, requireDocument, writesFiles, destructive;
    McpPageLockRule lock;
    bool readOnly;
  };
  const auto gated = McpPageLockRule::gated;
  const auto exempt = McpPageLockRule::exempt;
  // The position counts as well as the flags: the checks below address open_project as 2,
  // save_project as 3, the two showcase writers as 6 and 7, and undo as 9.
  const std::vector<Row> rows = {
      {"get_project", false, false, false, false, gated, true},
      {"new_project", true, false, false, false, gated, false},
      {"open_project", true, false, false, false, gated, false},
      {"save_project", true, false, true, true, gated, false},
      {"list_showcase_templates", false, false, false, false, gated, true},
      {"get_showcase", false, true, false, false, gated, true},
      {"apply_showcase_template", true, true, false, false, exempt, false},
      {"set_showcase_timeline", true, true, false, false, exempt, false},
      {"render_appicon_showcase", false, true, true, false, gated, false},
      {"undo", true, true, false, true, gated, false},
      {"redo", true, true, false, false, gated, false},
  };
  // Fatal on purpose, since the loop indexes both lists by the same i.
  ASSERT_EQ(r.tools().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const McpTool& t = r.tools()[i];
    const Row& row = rows[i];
    EXPECT_EQ(t.name, row.name);
    EXPECT_EQ(t.edits, row.edits) << row.name;
    EXPECT_EQ(t.requireDocument, row.requireDocument) << row.name;
    EXPECT_EQ(t.writesFiles, row.writesFiles) << row.name;
    EXPECT_EQ(t.destructiveHint, row.destructive) << row.name;
    EXPECT_EQ(t.pageLock, row.lock) << row.name;
    EXPECT_EQ(t.readOnlyHint(), row.readOnly) << row.name;
    EXPECT_FALSE(t.sideEffects || t.openWorldHint || t.idempotentHint) << row.name;
    EXPECT_TRUE(t.handler) << row.name;
  }
  EXPECT_FALSE(r.pageLockCheck());
  // Comparing the dumped text also fixes the member order, which a comparison of JSON values need
  // not do. The path is listed as required here, while save_project has no "required" member
  // because it can fall back on the project's own file.
  EXPECT_EQ(r.tools()[2].inputSchema.dump(),
            R"({"type":"object","required":["path"],"properties":{"path":{"type":"string","description":)"
            R"("Absolute path to a .vellicor file."}}})");
  EXPECT_EQ(r.tools()[3].inputSchema.dump(),
            R"({"type":"object","properties":{"path":{"type":"string","description":)"
            R"("Absolute .vellicor path. Omitted: the project's own file."}}})");
  EXPECT_EQ(r.tools()[0].inputSchema.dump(), R"({"type":"object","properties":{}})");
  // The member order is part of the catalog hash: "required" before "properties", and the
  // annotations in their fixed order.
  for (std::size_t i : {std::size_t(6), std::size_t(7)}) {
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(r.tools()[i].inputSchema.dump().rfind(R"({"type":"object","required":[)", 0), 0u) << r.tools()[i].name;
  }
  for (const McpTool& t : r.tools()) {
    const McpJson descriptor = t.describe();
    std::vector<std::string> keys;
    // Collects the keys in iteration order, so a reordered set of annotations fails even when its
    // values are right.
    for (const auto& [key, value] : descriptor["annotations"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"readOnlyHint", "destructiveHint", "openWorldHint", "idempotentHint"}))
        << t.name;
  }
  EXPECT_EQ(r.tools()[9].description,
            "Takes back the last change to the Showcase, as Cmd+Z does. One template, one timeline write or one edit "
            "in the window is one step.");
}

// Each edit tool has to pass the guard before its handler runs. The refusal comes as a thrown
// McpError, not as a tool result marked isError.
TEST_F(VellicorToolsTest, TheGuardRefusesEditToolsOnlyWithTheirRequireDocument) {
  for (const char* reason : {"no document is open", "the user is mid-gesture on the canvas", "an AI generation is running",
                             "a brush stroke is still encoding", "a selection deform lift is open",
                             "an edit session is open on the canvas"}) {
    guardReason = reason;
    // Cleared for each reason, so that the comparison after the inner loop covers one round of
    // seven tools.
    guardAsked.clear();
    for (const char* tool : {"new_project", "open_project", "save_project", "apply_showcase_template",
                             "set_showcase_timeline", "undo", "redo"}) {
      try {
        // All the tools get a valid path, so a bad argument cannot be the cause of the refusal.
        // Those without a path argument ignore it.
        call(tool, R"({"path": "/work/a.vellicor"})");
        // Not fatal, so the remaining tools and reasons are still tried.
        ADD_FAILURE() << tool << " ran past " << reason;
      } catch (const McpError& e) {
        EXPECT_EQ(e.code(), -32001);
        EXPECT_EQ(e.message(), reason);
      }
    }
    // Seven entries for seven tools, so the guard was asked exactly once for each. The three
    // project tools work without a document; the showcase writers, undo and redo require one.
    EXPECT_EQ(guardAsked, (std::vector<bool>{false, false, false, true, true, true, true}));
    // Readers run whatever the guard says.
    EXPECT_EQ(codeOf(call("get_project")), "");
  }
  EXPECT_TRUE(project->calls.empty());
}

// The path names an existing project file, which leaves the absent window as the only ground for
// the error.
TEST_F(VellicorToolsTest, EveryProjectToolAnswersNoProjectWithoutAWindow) {
  hasWindow = false;
  for (const char* tool : {"get_project", "new_project", "open_project", "save_project"}) {
    const McpJson r = call(tool, R"({"path": "/work/a.vellicor"})");
    EXPECT_EQ(r["isError"], true) << tool;
    EXPECT_EQ(codeOf(r), "no_project") << tool;
    EXPECT_EQ(textOf(r), "Vellicor has no project window open");
  }
}

// Tool answers go to a client and use the localizer passed with the call, not the language of the
// user interface.
TEST_F(VellicorToolsTest, TheSummaryIsEnglishWhileTheWindowIsNot) {
  LocalizationService::install({std::make_shared<nlohmann::json>(nlohmann::json{{"Untitled", "Sans titre"}}), "fr"});
  // Proves that the French table is in force; without this, the English answer below would show
  // nothing.
  EXPECT_EQ(project->titleFor(std::nullopt, Localizer::user()), "Sans titre");
  project->dirty = true;
  const McpJson r = call("get_project");
  // The installed localization is shared state, so English is put back before the results are
  // checked, and later tests do not inherit French.
  LocalizationService::install({std::make_shared<nlohmann::json>(nlohmann::json::object()), "en"});
  EXPECT_EQ(r["structuredContent"].dump(), R"({"name":"Untitled","path":null,"unsaved":true})");
  // The text block is the same object as the structured content, indented by two spaces.
  EXPECT_EQ(textOf(r), "{\n  \"name\": \"Untitled\",\n  \"path\": null,\n  \"unsaved\": true\n}");
}

// The same call is made twice, dirty and then clean. Only the second reaches the project, so the
// log ends up with a single "new".
TEST_F(VellicorToolsTest, NewProjectRefusesUnsavedWorkAndOtherwiseReplacesIt) {
  project->path = "/work/a.vellicor";
  project->dirty = true;
  McpJson r = call("new_project");
  EXPECT_EQ(codeOf(r), "unsaved_changes");
  EXPECT_EQ(textOf(r),
            "the project \"a\" has unsaved changes - save it with save_project (pass a path when it has never been "
            "saved), then try again. Unsaved work is never discarded from here.");
  EXPECT_TRUE(project->calls.empty());
  project->dirty = false;
  r = call("new_project");
  EXPECT_EQ(r["structuredContent"].dump(), R"({"name":"Untitled","path":null,"unsaved":false})");
  EXPECT_EQ(project->calls, std::vector<std::string>{"new"});
}

// Every case that fails on its path is run with unsaved changes, so its own code shows that the
// path checks come before the check for unsaved work.
TEST_F(VellicorToolsTest, OpenChecksInTheirOrder) {
  struct Case {
    std::string path;
    bool dirty;
    std::string code;
    std::string text;
  };
  const std::string required = "path is required - give the absolute path of a .vellicor file";
  // Blank text is trimmed away first, so " \t " counts as absent and not as holding a control
  // character. The NUL case needs the explicit length 21 (11 for "/etc/passwd", 1 for the NUL, 9
  // for ".vellicor"), as the plain constructor would stop at the NUL. The relative path with
  // U+001B shows that control characters are looked for before the path is tested for being
  // absolute.
  const std::vector<Case> cases = {
      {"", true, "bad_path", required},
      {" \t ", true, "bad_path", required},
      // A control character is refused before anything reads the text: with the NUL the file
      // looked at would be /etc/passwd.
      {std::string("/etc/passwd\0.vellicor", 21), true, "bad_path",
       "path holds a control character (U+0000): /etc/passwd\\u0000.vellicor"},
      {"work/\x1b[31ma.vellicor", true, "bad_path", "path holds a control character (U+001B): work/\\u001B[31ma.vellicor"},
      {"/work/a\tb.vellicor", true, "bad_path", "path holds a control character (U+0009): /work/a\\u0009b.vellicor"},
      {"/work/a\x7f.vellicor", true, "bad_path", "path holds a control character (U+007F): /work/a\\u007F.vellicor"},
      {"/work/a\xc2\x85.vellicor", true, "bad_path", "path holds a control character (U+0085): /work/a\\u0085.vellicor"},
      // Other letters are no control characters.
      {"/work/\xc3\xa9t\xc3\xa9.vellicor", true, "not_found", "no file at /work/\xc3\xa9t\xc3\xa9.vellicor"},
      {"work/a.vellicor", true, "bad_path", "path must be absolute: work/a.vellicor"},
      {"  /work/a.txt ", true, "bad_path", "not a Vellicor project (want a .vellicor file): /work/a.txt"},
      {"/work/missing.vellicor", true, "not_found", "no file at /work/missing.vellicor"},
      // Opening a FIFO would hold this request, and every one after it, in open().
      {"/work/fifo.vellicor", true, "bad_path", "not a regular file: /work/fifo.vellicor"},
      {"/work/dir.vellicor", true, "bad_path", "not a regular file: /work/dir.vellicor"},
      {"/work/./sub/../other.vellicor", true, "unsaved_changes", ""},
      {"/work/b.VELLICOR", false, "", ""},
  };
  for (const Case& c : cases) {
    // Set again for every case, because a successful open rebinds the project.
    project->path = "/work/a.vellicor";
    project->dirty = c.dirty;
    project->calls.clear();
    const McpJson r = call("open_project", McpJson{{"path", c.path}}.dump());
    EXPECT_EQ(codeOf(r), c.code) << c.path;
    // An empty text in the table means that the wording is not checked, not that it should be
    // empty.
    if (!c.text.empty()) {
      EXPECT_EQ(textOf(r), c.text) << c.path;
    }
    if (!c.code.empty()) {
      EXPECT_TRUE(project->calls.empty()) << c.path;
    }
  }
  // The log holds only the last case, since each round clears it. That case shows that the
  // extension is matched without regard to case and that the path is passed on as spelled.
  EXPECT_EQ(project->calls, std::vector<std::string>{"open /work/b.VELLICOR"});
  EXPECT_EQ(project->path, "/work/b.VELLICOR");
  // Without the argument at all, as with an empty one.
  EXPECT_EQ(textOf(call("open_project")), required);
}

// The check for the project's own file comes before the one for unsaved changes: nothing would be
// replaced, so there is nothing to refuse.
TEST_F(VellicorToolsTest, OpenOfTheOwnFileIsAlreadyOpenEvenWhileUnsaved) {
  project->path = "/work/a.vellicor";
  project->dirty = true;
  // Normalises to "/work/a.vellicor", so the comparison with the own path must be made on the
  // normalised form.
  const McpJson r = call("open_project", R"({"path": "/work/../work/a.vellicor"})");
  EXPECT_EQ(r["structuredContent"].dump(),
            R"({"name":"a","path":"/work/a.vellicor","unsaved":true,"note":"already open"})");
  EXPECT_TRUE(project->calls.empty());
}

// The project is clean and the file exists, so every check passes and the failure is the project's
// own answer.
TEST_F(VellicorToolsTest, OpenFailure) {
  project->openSucceeds = false;
  const McpJson r = call("open_project", R"({"path": "/work/other.vellicor"})");
  EXPECT_EQ(codeOf(r), "open_failed");
  EXPECT_EQ(textOf(r), "the project could not be opened: /work/other.vellicor");
}

// Every argument of the project tools, missing and of the wrong kind: a missing path is the
// tool's bad_path, a path that is no text JSON-RPC's invalid params; both name the argument,
// and nothing reaches the project.
TEST_F(VellicorToolsTest, MissingAndWrongKindsOfArgumentsNameTheArgument) {
  struct Case {
    std::string tool;
    std::string args;
    int rpcCode;       // 0: a tool result
    std::string code;  // the tool result's code
    std::string text;  // the error's message or the result's text
  };
  const std::string required = "path is required - give the absolute path of a .vellicor file";
  // The project has no path in this test, so a save whose argument was dropped ends in no_path.
  // The object with a member is not blank and is rejected for its type, while the empty object and
  // the list of zeros are dropped.
  const std::vector<Case> cases = {
      {"open_project", "{}", 0, "bad_path", required},
      {"open_project", R"({"path": null})", 0, "bad_path", required},
      {"open_project", R"({"path": 5})", -32602, "", "path must be a string"},
      {"open_project", R"({"path": true})", -32602, "", "path must be a string"},
      {"open_project", R"({"path": ["/work/a.vellicor"]})", -32602, "", "path must be a string"},
      {"open_project", R"({"path": {"file": "/work/a.vellicor"}})", -32602, "", "path must be a string"},
      {"save_project", R"({"path": 5})", -32602, "", "path must be a string"},
      {"save_project", R"({"path": {"a": 1}})", -32602, "", "path must be a string"},
      // Blank optional values are dropped before the tool sees them: no path at all.
      {"save_project", R"({"path": {}})", 0, "no_path", "this project has never been saved - pass an absolute path"},
      {"save_project", R"({"path": [0, 0]})", 0, "no_path", "this project has never been saved - pass an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args);
    try {
      const McpJson r = call(c.tool, c.args);
      // Reached only when the call returned. A case that expects an error fails here, and one that
      // expects a result but throws fails on the code in the catch below.
      EXPECT_EQ(c.rpcCode, 0) << r.dump();
      EXPECT_EQ(codeOf(r), c.code);
      EXPECT_EQ(textOf(r), c.text);
    } catch (const McpError& e) {
      EXPECT_EQ(e.code(), c.rpcCode);
      EXPECT_EQ(e.message(), c.text);
    }
  }
  // Has to come before the loop below, where new_project runs on the clean project and adds to the
  // log.
  EXPECT_TRUE(project->calls.empty());
  // The tools without arguments take none and are not put off by some.
  for (const char* tool : {"get_project", "new_project", "undo", "redo"}) {
    EXPECT_NO_THROW(call(tool, R"({"path": 5, "x": [1]})")) << tool;
  }
}

// Covers how a save picks its target: no path means the own file, a path is trimmed, checked,
// normalised and given the extension, and the result decides between save() and saveTo().
TEST_F(VellicorToolsTest, SavePathsExtensionsAndRebinding) {
  struct Case {
    std::optional<std::string> own;
    std::string args;
    std::string code;
    std::string text;
    // An empty text means that the project must not have been called at all.
    std::string call;  // what reached the project
  };
  // "/work/new\n" loses its newline in trimming and is accepted, whereas a trailing NUL is not
  // trimmed and is refused. "/work/a" becomes "/work/a.vellicor", the project's own file, so it is
  // a plain save and not a clash with an existing file. "/work/a.vellicor/../../etc/x" normalises
  // to a file in "/etc", a folder the table does not have.
  const std::vector<Case> cases = {
      {std::nullopt, "{}", "no_path", "this project has never been saved - pass an absolute path", ""},
      {std::nullopt, R"({"path": "   "})", "no_path", "", ""},
      {std::nullopt, R"({"path": "rel.vellicor"})", "bad_path", "path must be absolute: rel.vellicor", ""},
      // A control character is refused before anything else reads the path: with the NUL the
      // project would be written to /work/a, a name without the extension.
      {std::nullopt, R"({"path": "/work/a\u0000b.vellicor"})", "bad_path",
       "path holds a control character (U+0000): /work/a\\u0000b.vellicor", ""},
      {"/work/a.vellicor", R"({"path": "/work/a.vellicor\u0000"})", "bad_path",
       "path holds a control character (U+0000): /work/a.vellicor\\u0000", ""},
      {std::nullopt, R"({"path": "rel\u001f"})", "bad_path", "path holds a control character (U+001F): rel\\u001F", ""},
      {std::nullopt, R"({"path": "/work/new\n"})", "", "", "saveTo /work/new.vellicor"},
      {std::nullopt, R"({"path": "/work/new"})", "", "", "saveTo /work/new.vellicor"},
      {std::nullopt, R"({"path": "/work/Up.VELLICOR"})", "", "", "saveTo /work/Up.VELLICOR"},
      {std::nullopt, R"({"path": "/work/./x/../n.vellicor"})", "", "", "saveTo /work/n.vellicor"},
      {"/work/a.vellicor", "{}", "", "", "save"},
      {"/work/a.vellicor", R"({"path": "/work/a"})", "", "", "save"},
      // Never over another file, a link or anything but a regular file, nor into a missing folder.
      {"/work/a.vellicor", R"({"path": "/work/other.vellicor"})", "bad_path",
       "a file already exists at /work/other.vellicor - choose another path", ""},
      {std::nullopt, R"({"path": "/work/link.vellicor"})", "bad_path", "", ""},
      {std::nullopt, R"({"path": "/work/dir.vellicor"})", "bad_path", "", ""},
      {std::nullopt, R"({"path": "/work/fifo"})", "bad_path", "", ""},
      {std::nullopt, R"({"path": "/nowhere/n.vellicor"})", "bad_path", "", ""},
      {std::nullopt, R"({"path": "/work/a.vellicor/../../etc/x"})", "bad_path", "", ""},
      {std::nullopt, R"({"path": "/work/a.vellicor/n.vellicor"})", "bad_path",
       "no folder at /work/a.vellicor - save into an existing folder", ""},
      // A folder reached through a link is still a folder.
      {std::nullopt, R"({"path": "/work/linked/n.vellicor"})", "", "", "saveTo /work/linked/n.vellicor"},
  };
  for (const Case& c : cases) {
    // Removes what earlier cases saved. Otherwise "/work/new\n" would leave "/work/new.vellicor"
    // behind and the next case, "/work/new", would be refused as an existing file.
    files.erase("/work/new.vellicor");
    files.erase("/work/Up.VELLICOR");
    files.erase("/work/n.vellicor");
    files.erase("/work/linked/n.vellicor");
    project->path = c.own;
    // Dirty at the start, so "unsaved" being false afterwards can only come from the save.
    project->dirty = true;
    project->calls.clear();
    const McpJson r = call("save_project", c.args);
    EXPECT_EQ(codeOf(r), c.code) << c.args;
    if (!c.text.empty()) {
      EXPECT_EQ(textOf(r), c.text) << c.args;
    }
    EXPECT_EQ(project->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.args;
    if (c.code.empty()) {
      EXPECT_EQ(r["structuredContent"]["unsaved"], false);
      // The reported path must be the one the project is now bound to, including any extension
      // that was added.
      EXPECT_EQ(r["structuredContent"]["path"], *project->path);
    }
  }
}

// The first save binds the project, so the later save without a path goes to that file and its
// error can name it.
TEST_F(VellicorToolsTest, SavedPathIsReportedNextAndAFailedSaveSaysWhere) {
  call("save_project", R"({"path": "/work/Poster"})");
  EXPECT_EQ(call("get_project")["structuredContent"].dump(),
            R"({"name":"Poster","path":"/work/Poster.vellicor","unsaved":false})");
  project->saveSucceeds = false;
  project->dirty = true;
  const McpJson r = call("save_project");
  EXPECT_EQ(codeOf(r), "save_failed");
  EXPECT_EQ(textOf(r), "the project could not be saved to /work/Poster.vellicor");
}

// The whole result is compared, which shows that this error is text only and carries no code.
TEST_F(VellicorToolsTest, WithoutABridgeTheEditorIsNotReady) {
  for (const char* tool : {"undo", "redo"}) {
    const McpJson r = call(tool);
    EXPECT_EQ(r.dump(), R"({"content":[{"type":"text","text":"the editor is not ready"}],"isError":true})") << tool;
  }
}

// A project whose saves write a file where the path says, as the real save does: through the
// path's C string, so a NUL in it would end the name early.
class DiskProject final : public McpProject {
 public:
  // Having no path of its own, the project can only be saved through saveTo(), the call that
  // writes to the disk.
  std::optional<std::string> filePath() const override { return std::nullopt; }
  bool isDirty() const override { return true; }
  std::string titleFor(const std::optional<std::string>& p, const Localizer&) const override {
    return p.value_or("Untitled");
  }
  QCoro::Task<void> newProject() override { co_return; }
  QCoro::Task<bool> open(std::string p) override {
    opened.push_back(p);
    co_return false;
  }
  QCoro::Task<bool> save() override { co_return false; }
  QCoro::Task<bool> saveTo(std::string p) override {
    // c_str() ends at the first NUL, so "/x/a\0b.vellicor" would create "/x/a". A path that
    // slipped past the check would therefore leave a file in the test's folder.
    std::ofstream(p.c_str()) << "project";
    co_return true;
  }
  std::vector<std::string> opened;
};

// The crafted request of the hardening round, sent by its own script to the running server
// through the endpoint file, and the open of /etc/passwd behind a NUL: refused, nothing written
// or opened.
TEST(McpNulPaths, AreRefusedThroughTheServerAndNothingIsWritten) {
  testing::TemporaryHome home;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  auto project = std::make_shared<DiskProject>();
  toolkit::ProviderContainer container;
  McpServerSetup setup;
  setup.port = 0;
  // The probe is left at its default, so paths are checked against the real file system here, and
  // the guard lets everything through. Only the path check can then stop the request.
  setup.buildTools = [project](toolkit::ProviderContainer&) {
    McpVellicorHost host;
    host.currentProject = [project] { return project; };
    host.editGuard = [](bool) { return std::optional<std::string>(); };
    return buildVellicorMcpTools(std::move(host));
  };
  McpServerNotifier server(container, std::move(setup));
  // Has to finish before the state is read: the address and token used below come from the running
  // server.
  await(server.start());
  ASSERT_TRUE(server.state().running);

  QProcess script;
  script.start("python3", {QString(VELLICOR_TESTDATA_DIR) + "/save_nul_path.py",
                           QString::fromStdString(home.endpointFile()), folder.path()});
  ASSERT_TRUE(script.waitForStarted(5000));
  // Pumps events while waiting instead of blocking on the process, so that work on this thread's
  // event loop goes on while the script talks to the server.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return script.state() == QProcess::NotRunning; },
                                          std::chrono::seconds(60)));
  // Reading empties the buffer, so the output is kept for the checks that follow.
  const std::string out = script.readAllStandardOutput().toStdString();
  EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  EXPECT_NE(out.find(R"("code": "bad_path")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("isError": true)"), std::string::npos) << out;
  EXPECT_NE(out.find("folder holds: []"), std::string::npos) << out;
  // Looks at the disk directly and does not rely on the script's own report of the folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path().toStdString()));

  const testing::HttpAnswer opened =
      testing::postJson(*server.state().url, "Bearer " + *server.state().token,
                        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"open_project",)"
                        R"("arguments":{"path":"/etc/passwd\u0000.vellicor"}}})");
  // A refusal by a tool is still a successful HTTP exchange; the error sits inside the JSON-RPC
  // result.
  ASSERT_EQ(opened.status, 200) << opened.body;
  const McpJson result = toolkit::parseJsonText<McpJson>(opened.body)["result"];
  EXPECT_EQ(codeOf(result), "bad_path") << opened.body;
  EXPECT_EQ(textOf(result), "path holds a control character (U+0000): /etc/passwd\\u0000.vellicor");
  EXPECT_TRUE(project->opened.empty());
  await(server.stop());
}

// Checks the real probe on real entries, each with and without following a final link.
TEST(McpProbePath, TellsFilesFoldersLinksAndTheRest) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  std::filesystem::create_directory(root + "/folder");
  { std::ofstream(root + "/file") << "x"; }
  std::filesystem::create_symlink(root + "/file", root + "/to_file");
  std::filesystem::create_directory_symlink(root + "/folder", root + "/to_folder");
  // The target is never created: the link itself is there, but following it finds nothing.
  std::filesystem::create_symlink(root + "/gone", root + "/dangling");
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    // The expected kind without and with following links; the two differ only for symbolic links.
    McpPathKind own, followed;
  };
  for (const Case& c : {Case{"missing", McpPathKind::missing, McpPathKind::missing},
                        Case{"file", McpPathKind::regularFile, McpPathKind::regularFile},
                        Case{"folder", McpPathKind::directory, McpPathKind::directory},
                        Case{"to_file", McpPathKind::symlink, McpPathKind::regularFile},
                        Case{"to_folder", McpPathKind::symlink, McpPathKind::directory},
                        Case{"dangling", McpPathKind::symlink, McpPathKind::missing},
                        Case{"fifo", McpPathKind::other, McpPathKind::other}}) {
    EXPECT_EQ(mcpProbePath(root + "/" + c.name, false), c.own) << c.name;
    EXPECT_EQ(mcpProbePath(root + "/" + c.name, true), c.followed) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::mcp
