/*
 * Builds the menus from a recorder's callbacks and a small state record, then inspects the
 * resulting tree and runs its items. Helpers flatten the sections into a map by label, so most
 * checks look an item up by the text a user would see. An item counts as enabled when its action
 * is non-empty, and running it must show up in the recorder. The recorder's callbacks point back
 * to it, so it has to outlive the menus built from it. The last test leaves the tree aside and
 * checks the links made from the product settings.
 */
#include "app/vellicor_app/vellicor_menus.h"

#include <gtest/gtest.h>

#include <Qt>

#include <map>
#include <set>

namespace kestrune {
namespace {

// Every action of the record counts its calls under its own name.
struct Recorder {
  std::map<std::string, int> calls;
  std::vector<std::string> openedRecent;
  std::vector<AppThemeId> themes;
  VellicorMenuActions actions() {
    VellicorMenuActions a;
    // Returns a maker of counters: count("save") gives a callback that raises calls["save"] by
    // one. The captured name is a bare pointer, which is fine for the string literals passed here.
    auto count = [this](const char* name) { return [this, name] { ++calls[name]; }; };
    a.onAbout = count("about");
    a.onSettings = count("settings");
    a.onQuit = count("quit");
    a.onNewProject = count("new");
    a.onOpenProject = count("open");
    // Records the path instead of a count, so a test can tell which row was run and in what order.
    a.onOpenRecent = [this](const std::string& p) { openedRecent.push_back(p); };
    a.onSave = count("save");
    a.onSaveAs = count("saveAs");
    a.onExportVideo = count("exportVideo");
    a.onSaveFrame = count("saveFrame");
    a.onSavePreset = count("savePreset");
    a.onOpenPreset = count("openPreset");
    a.onUndo = count("undo");
    a.onRedo = count("redo");
    a.onSelectTheme = [this](AppThemeId id) { themes.push_back(id); };
    a.onOpenWebsite = count("website");
    a.onContactSupport = count("support");
    a.onAiConnection = count("ai");
    a.onCheckForUpdates = count("updates");
    return a;
  }
};

// The defaults describe an idle program with a live scene and history in both directions, so a
// test changes only the flag it is about.
struct State {
  bool ai = false, exporting = false, live = true, canRedo = true, canUndo = true;
  std::vector<std::string> recents;
  AppThemeId theme = AppThemeId::dark;
};

AppMenuEntries build(Recorder& r, const State& s) {
  return buildVellicorMenus(r.actions(), s.ai, s.exporting, s.live, s.canRedo, s.canUndo, s.recents, s.theme);
}

// A wrong index or an entry that is not a menu throws, which fails the test at once instead of
// reading a null pointer. The reference stays valid only while `menus` or a copy of the entry
// pointer lives.
const AppMenu& menuAt(const AppMenuEntries& menus, size_t i) { return dynamic_cast<const AppMenu&>(*menus.at(i)); }

// The items of a menu by label, sections flattened; submenus appear as AppMenu entries.
std::map<std::string, AppMenuEntryPtr> byLabel(const AppMenuEntries& entries) {
  std::map<std::string, AppMenuEntryPtr> out;
  for (const auto& e : entries) {
    if (auto* g = dynamic_cast<const AppMenuGroup*>(e.get())) {
      // Sections are dissolved by recursion, but a submenu is kept whole under its own label;
      // callers descend into its entries themselves.
      auto inner = byLabel(g->entries);
      // Labels are the keys, so two items with the same text would leave one entry. Tests that
      // depend on the number or order of rows read the entries directly instead.
      out.insert(inner.begin(), inner.end());
    } else if (auto* m = dynamic_cast<const AppMenu*>(e.get())) {
      out[m->label] = e;
    } else if (auto* i = dynamic_cast<const AppMenuItem*>(e.get())) {
      out[i->label] = e;
    }
  }
  return out;
}

const AppMenuItem& itemOf(const std::map<std::string, AppMenuEntryPtr>& items, const std::string& label) {
  auto it = items.find(label);
  // Naming the label in the exception makes a renamed item easy to find in the test output.
  if (it == items.end()) throw std::runtime_error("no item " + label);
  return dynamic_cast<const AppMenuItem&>(*it->second);
}

// Expects sections only at the top level of the menu; another kind of entry makes the cast throw.
std::vector<size_t> sectionSizes(const AppMenu& menu) {
  std::vector<size_t> out;
  for (const auto& e : menu.entries) out.push_back(dynamic_cast<const AppMenuGroup&>(*e).entries.size());
  return out;
}

TEST(VellicorMenus, FiveMenusInTheirSectionsWithShortcuts) {
  Recorder r;
  const auto menus = build(r, {});
  ASSERT_EQ(menus.size(), 5u);
  const char* labels[] = {"Vellicor", "File", "Edit", "View", "Help"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(menuAt(menus, i).label, labels[i]);
  EXPECT_EQ(sectionSizes(menuAt(menus, 0)), (std::vector<size_t>{1, 1, 1, 1}));
  // File has New, Open and the recent submenu in its first section, then two saves, two exports,
  // two presets and the AI item: 3, 2, 2, 2, 1.
  EXPECT_EQ(sectionSizes(menuAt(menus, 1)), (std::vector<size_t>{3, 2, 2, 2, 1}));
  EXPECT_EQ(sectionSizes(menuAt(menus, 2)), (std::vector<size_t>{2}));

  struct Row {
    size_t menu;
    const char* label;
    std::optional<SingleActivator> shortcut;
    const char* action;
  };
  auto meta = [](int key, bool shift = false, bool alt = false) {
    // The aggregate takes alt before shift, the reverse of the lambda's parameters, so
    // meta(Qt::Key_S, true) means shift and not alt.
    return std::optional<SingleActivator>(SingleActivator{key, false, true, alt, shift});
  };
  const Row rows[] = {
      {0, "About Vellicor", std::nullopt, "about"},
      {0, "Check for Updates…", std::nullopt, "updates"},
      {0, "Settings…", meta(Qt::Key_Comma), "settings"},
      {0, "Quit Vellicor", meta(Qt::Key_Q), "quit"},
      {1, "New", meta(Qt::Key_N), "new"},
      {1, "Open…", meta(Qt::Key_O), "open"},
      {1, "Save", meta(Qt::Key_S), "save"},
      {1, "Save As…", meta(Qt::Key_S, true), "saveAs"},
      {1, "Export Video…", meta(Qt::Key_W, true, true), "exportVideo"},
      {1, "Save Frame…", std::nullopt, "saveFrame"},
      {1, "Save Preset…", std::nullopt, "savePreset"},
      {1, "Open Preset…", std::nullopt, "openPreset"},
      {1, "Start AI Connection…", std::nullopt, "ai"},
      {2, "Undo", meta(Qt::Key_Z), "undo"},
      {2, "Redo", meta(Qt::Key_Z, true), "redo"},
      {4, "Vellicor Website", std::nullopt, "website"},
      {4, "Contact Support…", std::nullopt, "support"},
  };
  // Must stand before the loop, which runs the actions and fills the counts.
  EXPECT_TRUE(r.calls.empty()) << "building runs no action";
  for (const Row& row : rows) {
    const auto items = byLabel(menuAt(menus, row.menu).entries);
    const AppMenuItem& item = itemOf(items, row.label);
    EXPECT_EQ(item.shortcut, row.shortcut) << row.label;
    ASSERT_TRUE(item.action) << row.label;
    item.action();
    // Looking up a name that was not counted gives 0, so an item wired to another row's callback
    // fails here.
    EXPECT_EQ(r.calls[row.action], 1) << row.label;
  }
}

TEST(VellicorMenus, BusyDisablesFileAndEditButNotTheOtherMenus) {
  Recorder r;
  State s;
  s.exporting = true;
  // Real paths are needed: with an empty list the submenu would hold only its disabled
  // placeholder, and the check below would pass without testing the busy state.
  s.recents = {"/p/one.vellicor", "/p/Two.VELLICOR"};
  const auto menus = build(r, s);
  for (const auto& [label, entry] : byLabel(menuAt(menus, 1).entries)) {
    if (auto* sub = dynamic_cast<const AppMenu*>(entry.get())) {
      EXPECT_EQ(label, "Open Recent");
      // The two titles come out as "one" and "Two", so both rows keep their place in the map.
      for (const auto& [title, inner] : byLabel(sub->entries)) {
        EXPECT_FALSE(dynamic_cast<const AppMenuItem&>(*inner).action) << "recent " << title;
      }
      continue;
    }
    EXPECT_FALSE(dynamic_cast<const AppMenuItem&>(*entry).action) << label;
  }
  for (const auto& [label, entry] : byLabel(menuAt(menus, 2).entries)) {
    EXPECT_FALSE(dynamic_cast<const AppMenuItem&>(*entry).action) << label;
  }
  // Menu 3 is left out because its single entry is the theme submenu, which the cast to an item
  // would reject by throwing.
  for (size_t m : {0u, 4u}) {
    for (const auto& [label, entry] : byLabel(menuAt(menus, m).entries)) {
      EXPECT_TRUE(dynamic_cast<const AppMenuItem&>(*entry).action) << label;
    }
  }
}

TEST(VellicorMenus, EnablingFollowsTheLiveSceneAndTheHistory) {
  struct Case {
    const char* name;
    State state;
    // The labels expected to be off; the loop requires the other items of File and Edit to be on,
    // so an item disabled by mistake fails as well.
    std::set<std::string> disabled;
  };
  State noScene;
  noScene.live = false;
  State nothingToUndo;
  nothingToUndo.canUndo = false;
  State nothingToRedo;
  nothingToRedo.canRedo = false;
  const Case cases[] = {
      {"all on", State{}, {}},
      {"no live scene", noScene, {"Export Video…", "Save Frame…"}},
      {"nothing to undo", nothingToUndo, {"Undo"}},
      {"nothing to redo", nothingToRedo, {"Redo"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    const auto menus = build(r, c.state);
    for (size_t m : {1u, 2u}) {
      for (const auto& [label, entry] : byLabel(menuAt(menus, m).entries)) {
        auto* item = dynamic_cast<const AppMenuItem*>(entry.get());
        // Skips the recent projects submenu, which has no action of its own.
        if (!item) continue;
        EXPECT_EQ(static_cast<bool>(item->action), !c.disabled.count(label)) << c.name << ": " << label;
      }
    }
  }
}

TEST(VellicorMenus, TheRunningServerRenamesTheAiItem) {
  Recorder r;
  State s;
  s.ai = true;
  // The built menus are a temporary that ends with this line; the map holds copies of the entry
  // pointers, so the items live on.
  const auto items = byLabel(menuAt(build(r, s), 1).entries);
  EXPECT_EQ(items.count("Start AI Connection…"), 0u);
  itemOf(items, "AI Connection…").action();
  EXPECT_EQ(r.calls["ai"], 1) << "both names open the same dialog";
}

TEST(VellicorMenus, RecentProjectsSubmenu) {
  Recorder r;
  {
    const auto items = byLabel(menuAt(build(r, {}), 1).entries);
    const auto& recent = dynamic_cast<const AppMenu&>(*items.at("Open Recent"));
    ASSERT_EQ(recent.entries.size(), 1u);
    // No section surrounds the placeholder, so the first entry is the item itself.
    const auto& none = dynamic_cast<const AppMenuItem&>(*recent.entries[0]);
    EXPECT_EQ(none.label, "No recent projects");
    EXPECT_FALSE(none.action);
  }
  State s;
  // Covers the three title cases: a plain extension, one in capitals, and a name without any,
  // which stays as it is.
  s.recents = {"/work/Launch.vellicor", "/work/b/Draft.VELLICOR", "/work/c/plain"};
  const auto items = byLabel(menuAt(build(r, s), 1).entries);
  const auto& recent = dynamic_cast<const AppMenu&>(*items.at("Open Recent"));
  ASSERT_EQ(recent.entries.size(), 1u) << "one section";
  const auto& rows = dynamic_cast<const AppMenuGroup&>(*recent.entries[0]).entries;
  ASSERT_EQ(rows.size(), 3u);
  const char* titles[] = {"Launch", "Draft", "plain"};
  for (size_t i = 0; i < 3; ++i) {
    const auto& row = dynamic_cast<const AppMenuItem&>(*rows[i]);
    EXPECT_EQ(row.label, titles[i]);
    // An empty action would throw here, so this also proves that the row is enabled.
    row.action();
  }
  EXPECT_EQ(r.openedRecent, s.recents) << "each row opens its own path, in list order";
}

TEST(VellicorMenus, TheCurrentThemeIsCheckedAndCannotBeChosen) {
  Recorder r;
  State s;
  // Not the first row and not the State default, so a tick that ignored the argument would be
  // noticed.
  s.theme = AppThemeId::sepia;
  const auto items = byLabel(menuAt(build(r, s), 3).entries);
  const auto& theme = dynamic_cast<const AppMenu&>(*items.at("Theme"));
  const auto& rows = dynamic_cast<const AppMenuGroup&>(*theme.entries.at(0)).entries;
  const char* names[] = {"Dark", "Midnight", "Espresso", "Classic Dark", "Carbon", "Indigo", "Pale Slate", "Sepia", "Light"};
  ASSERT_EQ(rows.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    const auto& row = dynamic_cast<const AppMenuItem&>(*rows[i]);
    EXPECT_EQ(row.label, names[i]);
    const bool current = std::string(names[i]) == "Sepia";
    // An item may leave `checked` unset, which counts as not ticked.
    EXPECT_EQ(row.checked.value_or(false), current) << names[i];
    EXPECT_EQ(static_cast<bool>(row.action), !current) << names[i];
  }
  // Row 1 is "Midnight", so the recorded id shows that a row passes on its own theme and not the
  // current one.
  dynamic_cast<const AppMenuItem&>(*rows[1]).action();
  EXPECT_EQ(r.themes, std::vector<AppThemeId>{AppThemeId::midnight});
}

TEST(VellicorMenus, LinkActionsFollowTheProductSettings) {
  std::vector<std::string> opened;
  auto open = [&](const std::string& url) { opened.push_back(url); };
  VellicorMenuActions a;
  // Default settings hold empty strings, so the valid opener alone must not produce an action.
  setVellicorLinkActions(a, VellicorProductSettings{}, open);
  EXPECT_FALSE(a.onOpenWebsite) << "no site set: no action";
  EXPECT_FALSE(a.onContactSupport);

  VellicorProductSettings set{"https://vellicor.example", "help@vellicor.example", "© 2026 Vellicor"};
  // The same record is filled a second time, now with both settings present.
  setVellicorLinkActions(a, set, open);
  ASSERT_TRUE(a.onOpenWebsite);
  ASSERT_TRUE(a.onContactSupport);
  a.onOpenWebsite();
  a.onContactSupport();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://vellicor.example", "mailto:help@vellicor.example?subject=Vellicor"}));
  EXPECT_EQ(set.websitePage("/privacy"), "https://vellicor.example/privacy");

  // An address that would add a query of its own stays one address.
  VellicorProductSettings odd{"", "a?cc=x@y.example", ""};
  // Inside the address "?" becomes %3F and "=" becomes %3D, while "@" is kept, so the only live
  // "?" is the one before the subject.
  EXPECT_EQ(odd.supportMailto("Vellicor"), "mailto:a%3Fcc%3Dx@y.example?subject=Vellicor");
}

}  // namespace
}  // namespace kestrune
