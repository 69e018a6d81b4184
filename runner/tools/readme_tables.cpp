// The README's tables that name what the code defines (the keyboard shortcuts, the MCP tools,
// the file types, the folders the program keeps its files in), made from the program's own lists, so that the README cannot drift from the
// code: `vellicor_readme_tables check README.md` fails and prints the table as it must read
// when a table between its markers differs; `vellicor_readme_tables write README.md` writes
// them in.
#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/app_data_directory.h"
#include "app/core/json_file_store.h"
#include "app/core/native_crash_report.h"
#include "app/core/shortcuts/app_menu.h"
#include "app/mcp/connectors/mcp_connector.h"
#include "app/mcp/mcp_endpoint_file.h"
#include "app/mcp/mcp_vellicor_tools.h"
#include "app/services/platform/file_names.h"
#include "app/services/platform/input_helpers.h"
#include "app/services/showcase/showcase_preset.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "app/state/project/kestrune_project_service.h"
#include "app/ui/showcase/media/showcase_viewport_drop.h"
#include "app/ui/showcase/showcase_key_bindings.h"
#include "app/vellicor_app/vellicor_menus.h"
#include "runner/vellicor_main.h"
#include "runner/window_placement.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"

namespace {

using namespace kestrune;

// Turns one key combination into the text the tables show. A shortcut without a text throws
// instead of leaving an empty cell; main catches it, prints the message and exits with 1.
std::string shortcutText(const SingleActivator& activator) {
  const std::optional<std::string> text = ShortcutGlyphs::format(activator);
  if (!text) throw std::runtime_error("a shortcut has no text: key " + std::to_string(activator.key));
  return *text;
}

// Every menu item that has a shortcut, as "Menu > Item", in the order the menus show them.
void menuRows(const AppMenuEntries& entries, const std::string& path,
              std::vector<std::pair<std::string, std::string>>& rows) {
  // Each entry is tried as a menu, then as a group, then as an item. An entry that is none of
  // these falls through and adds no row.
  for (const AppMenuEntryPtr& entry : entries) {
    if (const auto* menu = dynamic_cast<const AppMenu*>(entry.get())) {
      // A submenu lengthens the path and the recursion appends to the same rows, so the order of
      // display is kept. The top call passes an empty path, which gives "File" and not " > File";
      // a menu inside it is then shown as "File > Inner".
      menuRows(menu->entries, path.empty() ? menu->label : path + " > " + menu->label, rows);
    } else if (const auto* group = dynamic_cast<const AppMenuGroup*>(entry.get())) {
      // A group passes its path on unchanged, since its items are read as belonging to the menu
      // around it.
      menuRows(group->entries, path, rows);
    } else if (const auto* item = dynamic_cast<const AppMenuItem*>(entry.get())) {
      if (item->shortcut) rows.emplace_back(shortcutText(*item->shortcut), path + " > " + item->label);
    }
  }
}

// Joins two sources into one table: the menu items that carry a shortcut, then the keys from
// showcaseKeyMap. The menus need no descriptions here because their labels serve, while the key
// map holds bare functions whose meaning has to be found by calling them.
std::string shortcutsTable() {
  std::ostringstream out;
  out << "| Keys | What they do |\n|---|---|\n";
  // The menus as the window builds them with every item enabled.
  VellicorMenuActions actions;
  // The menu actions get an empty function so that they are set but do nothing. Only the labels
  // and shortcuts of the built menus are read.
  const auto nothing = [] {};
  actions.onAbout = actions.onSettings = actions.onQuit = actions.onNewProject = actions.onOpenProject = nothing;
  actions.onSave = actions.onSaveAs = actions.onExportVideo = actions.onSaveFrame = nothing;
  actions.onSavePreset = actions.onOpenPreset = actions.onUndo = actions.onRedo = nothing;
  actions.onOpenWebsite = actions.onContactSupport = actions.onAiConnection = actions.onCheckForUpdates = nothing;
  std::vector<std::pair<std::string, std::string>> rows;
  menuRows(buildVellicorMenus(actions, false, false, true, true, true, {}, AppThemeId::dark), "", rows);
  for (const auto& [keys, item] : rows) out << "| " << keys << " | " << item << " |\n";

  // The showcase screen's own keys: each row's action is told apart by running it.
  std::string ran;
  // Each callback just records a word in ran. These words are the keys of the meaning map below,
  // so a new or renamed word needs an entry there as well.
  ShowcaseKeyActions keys;
  keys.escape = [&] { ran = "escape"; };
  keys.togglePlay = [&] { ran = "play"; };
  // The two flags give four words: forward false with shift true records "back+shift". The Shift
  // forms have entries of their own in meaning, with the same description as the plain arrows.
  keys.arrow = [&](bool forward, bool shift) { ran = std::string(forward ? "forward" : "back") + (shift ? "+shift" : ""); };
  // Position 0 counts as the start and any other value as the end, so the length given to the key
  // map does not matter.
  keys.seekTo = [&](int ms) { ran = ms == 0 ? "start" : "end"; };
  keys.deleteSelection = [&] { ran = "delete"; };
  keys.undo = [&] { ran = "undo"; };
  keys.redo = [&] { ran = "redo"; };
  const std::map<std::string, std::string> meaning{
      {"escape", "Stops a running export; otherwise leaves focus editing"},
      {"play", "Plays or pauses"},
      {"back", "Playhead one frame back"},
      {"forward", "Playhead one frame on"},
      {"back+shift", "Playhead one frame back"},
      {"forward+shift", "Playhead one frame on"},
      {"start", "Playhead to the start"},
      {"end", "Playhead to the end"},
      {"delete", "Deletes the selected keyframes"},
      {"undo", "Undoes the last showcase edit"},
      {"redo", "Redoes the last undone showcase edit"},
  };

  // One row per key text (the Control and the Meta forms of a key read the same).
  std::vector<std::string> order;
  // Collects the key texts under their description. A map sorts by its keys, so the separate order
  // list remembers which description came first and sets the order of the rows.
  std::map<std::string, std::vector<std::string>> keysOf;
  std::set<std::string> shown;
  for (const auto& [activator, run] : showcaseKeyMap(keys, false)) {
    // Cleared before each run so that a key whose action calls none of the callbacks is left with
    // an empty word. That word is not in meaning, so the key is reported and does not inherit the
    // description of the key before it.
    ran.clear();
    run();
    const auto found = meaning.find(ran);
    // This comes before the check for repeated texts, so a key that would be skipped as a repeat
    // must have a description too. A key added to the map without one stops the tool here.
    if (found == meaning.end()) throw std::runtime_error("a showcase key has no description: " + shortcutText(activator));
    const std::string text = shortcutText(activator);
    // The insert fails when the same text was already shown, and the first activator with that
    // text decides its row.
    if (!shown.insert(text).second) continue;
    // Must run before the push_back below, which creates the entry and would make the description
    // look already known.
    if (!keysOf.count(found->second)) order.push_back(found->second);
    keysOf[found->second].push_back(text);
  }
  for (const std::string& what : order) {
    std::string joined;
    // Keys with one description share a row: the plain and the Shift arrow both mean "Playhead one
    // frame back", so their texts are joined with a comma.
    for (const std::string& k : keysOf[what]) joined += (joined.empty() ? "" : ", ") + k;
    out << "| " << joined << " | " << what << " (the showcase screen) |\n";
  }
  return out.str();
}

// The first sentence of a tool's description.
std::string firstSentence(const std::string& text) {
  // A sentence ends at a full stop followed by a space, and the stop is kept. In "Reads a file.
  // Then more" the stop is at index 12, so substr takes 13 characters and gives "Reads a file."
  // Text without such a place is taken whole.
  const std::size_t end = text.find(". ");
  std::string s = end == std::string::npos ? text : text.substr(0, end + 1);
  // A line break or a vertical bar inside a cell would split the Markdown row, so each is replaced
  // by a space.
  for (char& c : s) {
    if (c == '\n' || c == '|') c = ' ';
  }
  return s;
}

std::string mcpToolsTable() {
  std::ostringstream out;
  out << "| Tool | What it says of itself |\n|---|---|\n";
  // The registry is built on a default-constructed host because only names and descriptions are
  // read from it; no tool is called here.
  const mcp::McpToolRegistry registry = mcp::buildVellicorMcpTools(mcp::McpVellicorHost{});
  for (const mcp::McpTool& tool : registry.tools()) out << "| `" << tool.name << "` | " << firstSentence(tool.description) << " |\n";
  return out.str();
}

std::string fileTypesTable() {
  std::ostringstream out;
  out << "| Extension | What it is |\n|---|---|\n";
  // The types of the screens' media, as the 3D view and the Screen card take them.
  std::string media;
  // The separator is left out before the first extension, so "png" then "jpg" would give two
  // quoted names with one comma between them. The video loop below puts a comma before each name
  // and so counts on this loop having added at least one.
  for (const std::string& e : showcaseScreenPictureExtensions()) media += (media.empty() ? "" : ", ") + ("`." + e + "`");
  for (const std::string& e : showcaseScreenVideoExtensions()) media += ", `." + e + "`";
  out << "| `.vellicor` | A Vellicor project: the showcase, the app icon and the media on its screens, in one archive |\n";
  // This extension is printed as it stands, while the preset's below gets its dot from the text
  // here.
  out << "| `" << ProjectFile::kExtension
      << "` | A layered design document of the product family: a project holds its app icon as one; this edition opens none on its own |\n";
  out << "| `." << kShowcasePresetExtension << "` | A showcase preset (File > Save Preset… and File > Open Preset…) |\n";
  out << "| " << media << " | Pictures and recordings for the screens: dropped on the 3D view or picked on the Screen card |\n";
  return out.str();
}

// The home the folders are shown under, written as "~".
std::string homeForTables;

// Shortens a path under the temporary home to one that starts with "~", so the random folder name
// never reaches the README and repeated runs give the same text. With a home of
// /tmp/vellicor-readme-ab12cd, a path ending in /.config/x below it becomes ~/.config/x. A path
// outside the home is shown in full. The normalising works on the text alone, so the folder need
// not exist.
std::string underHome(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().string();
  if (text.rfind(homeForTables, 0) == 0) text = "~" + text.substr(homeForTables.size());
  return "`" + text + "`";
}

// Asks the program's own path functions where things are kept. It relies on main having set the
// temporary home and cleared the folder variables first, and on the application object, because
// waitFor runs an event loop until the task is done.
std::string foldersTable() {
  std::ostringstream out;
  out << "| What | Where |\n|---|---|\n";
  // The path is known only to the file-backed kind of preferences. With another kind the cast
  // gives null and the table is refused.
  const auto* settings = dynamic_cast<toolkit::JsonFilePreferences*>(&toolkit::preferences());
  if (!settings) throw std::runtime_error("the settings are not kept in a file");
  out << "| Settings | " << underHome(settings->file()) << " |\n";
  out << "| Window size and place | " << underHome(vellicor::PlacementStore::defaultFile()) << " |\n";
  const std::filesystem::path data = QCoro::waitFor(AppDataDirectory::resolve());
  const auto store = [&](const JsonFileStore& s) { return underHome(data / s.folder() / s.fileName()); };
  out << "| Recent projects | " << store(known_stores::recentProjects()) << " |\n";
  out << "| Libraries: gradients, contours, layer styles, text styles, LUTs, looks | " << store(known_stores::gradients()) << ", "
      << store(known_stores::contours()) << ", " << store(known_stores::layerStyles()) << ", " << store(known_stores::textStyles()) << ", " << store(known_stores::userLuts())
      << ", " << store(known_stores::userLooks()) << " |\n";
  out << "| Autosave of unsaved work | " << underHome(QCoro::waitFor(project::KestruneProjectService::autoSaveDir())) << " |\n";
  const std::optional<std::filesystem::path> crashes = NativeCrashReport::diagnosticsFolder();
  // A missing folder is an error here, as is a missing endpoint path below, so the table is never
  // made with an empty cell.
  if (!crashes) throw std::runtime_error("no crash records folder");
  out << "| Crash records | " << underHome(*crashes) << " |\n";
  const std::optional<std::string> endpoint = mcp::McpEndpointFile::path();
  if (!endpoint) throw std::runtime_error("no MCP endpoint file");
  out << "| The MCP server's endpoint file (address and token, while it runs) | " << underHome(*endpoint) << " |\n";
  out << "| The stdio bridge for AI clients | " << underHome(mcp::mcpBridgePath(homeForTables)) << " |\n";
  return out.str();
}

// Pairs each marker name with the function that makes its table. The name is also the text looked
// for in the README, so renaming one here means changing both of its markers there. The list is
// built once, on the first call, and its order is the order of checking.
const std::vector<std::pair<std::string, std::function<std::string()>>>& tables() {
  static const std::vector<std::pair<std::string, std::function<std::string()>>> all{
      {"shortcuts", shortcutsTable}, {"mcp-tools", mcpToolsTable}, {"file-types", fileTypesTable}, {"folders", foldersTable}};
  return all;
}

}  // namespace

// Exits with 0 when the README matches or was processed for writing, 1 when a table differs, lacks
// its markers or cannot be made, and 2 when the temporary home, the arguments or the input file
// fail.
int main(int argc, char** argv) {
  // The folders as they are on an account of its own with no folder settings: a temporary home.
  char home[] = "/tmp/vellicor-readme-XXXXXX";
  // mkdtemp fills in the six X characters in place, which is why home is a writable array and not
  // a pointer to a literal.
  if (!mkdtemp(home)) return 2;
  homeForTables = home;
  setenv("HOME", home, 1);
  // Folder variables from the caller's environment could lead the paths away from the temporary
  // home, and the table would then depend on who runs the tool.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "LOCALAPPDATA",
                           "USERPROFILE", "VELLICOR_FOLDERS_ROOT"}) {
    unsetenv(name);
  }
  // Removes the home on every return below, usage errors included. It is declared before the
  // application object and so is destroyed after it. The error_code form reports failure without
  // throwing a filesystem error out of the destructor.
  struct RemoveHome {
    ~RemoveHome() {
      std::error_code ignored;
      std::filesystem::remove_all(homeForTables, ignored);
    }
  } removeHome;
  QCoreApplication app(argc, argv);
  vellicor::nameApplication();
  if (argc != 3 || (std::string(argv[1]) != "check" && std::string(argv[1]) != "write")) {
    std::cerr << "usage: vellicor_readme_tables check|write README.md\n";
    return 2;
  }
  const bool write = std::string(argv[1]) == "write";
  // Binary mode keeps the bytes as they are, since the comparison is exact and the rest of the
  // file must be written back unchanged.
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int differing = 0;
  try {
    for (const auto& [name, make] : tables()) {
      const std::string begin = "<!-- generated: " + name + " -->\n";
      const std::string end = "<!-- end of generated: " + name + " -->";
      const std::size_t b = text.find(begin);
      // The end marker is searched from the begin marker on, so an earlier stray one is ignored. A
      // missing begin marker also leaves e at npos, and one test covers both cases.
      const std::size_t e = b == std::string::npos ? std::string::npos : text.find(end, b);
      if (e == std::string::npos) {
        std::cerr << "README has no table \"" << name << "\" between \"" << begin.substr(0, begin.size() - 1)
                  << "\" and \"" << end << "\"\n";
        // Returning here leaves the file untouched even in write mode, because tables replaced so
        // far were changed in memory only. The same holds when a table throws.
        return 1;
      }
      const std::string want = make();
      // The begin marker includes its line break, so the compared text starts on the next line and
      // runs up to the end marker. The made tables end in a line break, which puts the end marker
      // on a line of its own.
      const std::size_t from = b + begin.size();
      if (text.compare(from, e - from, want) == 0) continue;
      ++differing;
      if (write) {
        // A replacement may change the length of the text and shift what follows. That is harmless
        // because each table searches the current text again.
        text.replace(from, e - from, want);
      } else {
        std::cerr << "README's table \"" << name << "\" differs from the code's; it must read:\n" << want << "\n";
      }
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  // The file is rewritten once, after all tables were made, and is left alone when nothing
  // differed.
  if (write && differing > 0) {
    std::ofstream(argv[2], std::ios::binary | std::ios::trunc) << text;
    std::cout << "wrote " << differing << " table(s) into " << argv[2] << "\n";
  }
  return write || differing == 0 ? 0 : 1;
}
