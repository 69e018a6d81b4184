/*
 * Loads the application preferences into a state notifier and writes changes back. The constructor
 * starts one background load that reads the key-value flags first, then the projects folder, the
 * watermark preset and the brand kits in turn, publishing each part as it arrives. A failing store
 * is logged and the load goes on to the next. Because the notifier may be destroyed while a read
 * is suspended, the load coroutines share a small flag block with it and check that block after
 * resuming. Saving brand kits is barred until the stored library has been taken in.
 */
#include "app/services/platform/app_preferences.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/checker_presets.h"
#include "app/core/file_io.h"
#include "app/core/json_file_store.h"
#include "app/core/log.h"
#include "toolkit/async/detach.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log kLog("preferences");

// These are the names the values are stored under; changing one leaves the user's saved value
// unread and brings back the default.
constexpr const char* kCheckerKey = "kestrune_checker_preset_id";
constexpr const char* kInvertScrollKey = "kestrune_invert_mouse_scroll";
constexpr const char* kAnalyticsKey = "kestrune_analytics_enabled";
constexpr const char* kMcpKey = "kestrune_mcp_autostart";
constexpr const char* kGroupFolderKey = "kestrune_group_folder_icon";
constexpr const char* kBrandingStudioKey = "kestrune_branding_studio";

// Rethrows the stored exception to recover its type, so the pointer must not be null.
std::string errorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return storage_io::osMessage(ex);
  } catch (...) {
    return "unknown error";
  }
}

Bytes readBytes(const fs::path& file) {
  const std::string text = storage_io::readFile(file);
  return Bytes(text.begin(), text.end());
}

// Starts as true, so the switch reads as on before load() has run.
bool brandingStudioSwitch = true;

}  // namespace

// Held by shared_ptr by the notifier and by each running load, so it can still be read after the
// notifier is gone.
struct AppPreferencesNotifier::Shared {
  bool alive = true;
  bool loadFinished = false;
};

// An unset field keeps the current value. For projectsFolder, watermarkPreset and
// watermarkPresetLogoBytes the dereferenced change is itself an optional, so an outer value
// holding none clears the field.
AppPreferences AppPreferences::copyWith(const AppPreferencesChanges& c) const {
  AppPreferences p = *this;
  if (c.checkerPresetId) p.checkerPresetId = *c.checkerPresetId;
  if (c.invertMouseScroll) p.invertMouseScroll = *c.invertMouseScroll;
  if (c.shareUsageData) p.shareUsageData = *c.shareUsageData;
  if (c.mcpAutoStart) p.mcpAutoStart = *c.mcpAutoStart;
  if (c.consentResolved) p.consentResolved = *c.consentResolved;
  if (c.showGroupFolderIcon) p.showGroupFolderIcon = *c.showGroupFolderIcon;
  if (c.projectsFolder) p.projectsFolder = *c.projectsFolder;
  if (c.watermarkPreset) p.watermarkPreset = *c.watermarkPreset;
  if (c.watermarkPresetLogoBytes) p.watermarkPresetLogoBytes = *c.watermarkPresetLogoBytes;
  if (c.brandKits) p.brandKits = *c.brandKits;
  if (c.brandLogoBytes) p.brandLogoBytes = *c.brandLogoBytes;
  if (c.brandKitsLoaded) p.brandKitsLoaded = *c.brandKitsLoaded;
  if (c.watermarkPresetLoaded) p.watermarkPresetLoaded = *c.watermarkPresetLoaded;
  return p;
}

// shared_ has to be set in the initialiser list: a QCoro task runs from the call up to its first
// suspension, so loadFromPrefs already copies shared_ inside this constructor.
AppPreferencesNotifier::AppPreferencesNotifier()
    : StateNotifier<AppPreferences>(AppPreferences{}), shared_(std::make_shared<Shared>()) {
  toolkit::detach(loadFromPrefs(), "app preferences load");
}

AppPreferencesNotifier::~AppPreferencesNotifier() { shared_->alive = false; }

bool AppPreferencesNotifier::loadFinished() const { return shared_->loadFinished; }

QCoro::Task<void> AppPreferencesNotifier::loadFromPrefs() {
  auto shared = shared_;
  // The destructor sets the flag on each way out, early returns included, through its own
  // reference to the block. It therefore means that the load ended, not that it succeeded.
  struct Finish {
    std::shared_ptr<Shared> s;
    ~Finish() { s->loadFinished = true; }
  } finish{shared};

  toolkit::KeyValuePreferences& prefs = toolkit::preferences();
  if (!alive()) co_return;

  if (auto id = prefs.getString(kCheckerKey)) {
    // The state takes the id of the preset that byId returns, not the stored text; the stored
    // value is not rewritten.
    const std::string normalised = CheckerPresets::byId(*id).id;
    if (normalised != state().checkerPresetId) update({.checkerPresetId = normalised});
  }
  if (auto v = prefs.getBool(kInvertScrollKey); v && *v != state().invertMouseScroll) {
    update({.invertMouseScroll = *v});
  }
  {
    const auto share = prefs.getBool(kAnalyticsKey);
    const auto mcp = prefs.getBool(kMcpKey);
    // One update, so listeners never see consentResolved turn true while the two flags are still
    // unread. A flag that was never stored keeps its current value, and consentResolved becomes
    // true even then.
    update({.shareUsageData = share.value_or(state().shareUsageData),
            .mcpAutoStart = mcp.value_or(state().mcpAutoStart),
            .consentResolved = true});
  }
  if (auto v = prefs.getBool(kGroupFolderKey); v && *v != state().showGroupFolderIcon) {
    update({.showGroupFolderIcon = *v});
  }

  try {
    JsonStoreReadResult r = co_await known_stores::projectsFolder().read();
    // The shared flag comes first because alive() reads the notifier itself, which may have been
    // destroyed during the read.
    if (!shared->alive || !alive()) co_return;
    if (r.json) {
      auto it = r.json->find("path");
      if (it != r.json->end() && it->is_string()) {
        const std::string path = it->get<std::string>();
        if (!path.empty() && state().projectsFolder != path) update({.projectsFolder = path});
      }
    }
  } catch (...) {
    kLog.warning("projects folder could not be loaded (" + errorText(std::current_exception()) + ") - continuing");
  }
  if (!shared->alive) co_return;

  try {
    co_await loadWatermarkPreset();
  } catch (...) {
    kLog.warning("a preference store failed to load (" + errorText(std::current_exception()) + ") - continuing");
  }
  if (!shared->alive) co_return;
  try {
    co_await loadBrandKits();
  } catch (...) {
    kLog.warning("a preference store failed to load (" + errorText(std::current_exception()) + ") - continuing");
  }
}

QCoro::Task<void> AppPreferencesNotifier::loadWatermarkPreset() {
  auto shared = shared_;
  JsonStoreReadResult r = co_await known_stores::watermarkPreset().read();
  if (!shared->alive || !r.resolved) co_return;
  // Set before decoding, so an absent or malformed preset also counts as loaded; only an
  // unresolved read leaves the flag false.
  if (alive()) update({.watermarkPresetLoaded = true});
  if (!r.json) co_return;
  std::optional<WatermarkSettings> preset;
  try {
    preset = WatermarkSettings::fromJson(*r.json).copyWith(std::optional<std::string>{});
  } catch (const std::exception& e) {
    kLog.warning(std::string("watermark preset is malformed (") + e.what() + ") - leaving defaults");
    co_return;
  }
  const fs::path data = co_await AppDataDirectory::resolve();
  if (!shared->alive) co_return;
  std::optional<Bytes> logo;
  const fs::path logoFile = data / "watermark" / "preset_logo.png";
  std::error_code ec;
  // The error_code overload does not throw; a failed check reads as no logo.
  if (fs::exists(logoFile, ec)) {
    try {
      logo = readBytes(logoFile);
    } catch (const std::exception& e) {
      kLog.warning("watermark preset: logo unreadable (" + storage_io::osMessage(e) + ") - keeping the preset");
    }
  }
  // A logo that is none still arrives as a set change, so it clears logo bytes held from before.
  if (alive()) update({.watermarkPreset = preset, .watermarkPresetLogoBytes = logo});
}

QCoro::Task<void> AppPreferencesNotifier::loadBrandKits() {
  auto shared = shared_;
  JsonStoreReadResult r = co_await known_stores::brandLibrary().read();
  if (!shared->alive || !r.resolved) co_return;
  // Nothing stored is a successful load of an empty library, and setting the flag is what allows
  // the first save.
  if (!r.json) {
    if (alive()) update({.brandKitsLoaded = true});
    co_return;
  }
  BrandKitLibrary::Decoded decoded;
  try {
    decoded = BrandKitLibrary::fromJson(*r.json);
  } catch (const std::exception& e) {
    kLog.warning(std::string("brand library is malformed (") + e.what() + ") - left untouched on disk");
    // brandKitsLoaded stays false here, so saveBrandLibrary keeps refusing and the malformed file
    // is not overwritten.
    co_return;
  }
  co_await adoptBrandLibrary(decoded.library, decoded.migratedFromLegacy);
  if (!shared->alive) co_return;
  // Must follow adoptBrandLibrary, which sets the flag that saveBrandLibrary demands. An empty
  // library is skipped, since saving it would clear the store. A failed save is only logged.
  if (r.fromLegacy && decoded.library.isNotEmpty()) co_await saveBrandLibrary(decoded.library);
}

QCoro::Task<void> AppPreferencesNotifier::adoptBrandLibrary(BrandKitLibrary library, bool migrated) {
  auto shared = shared_;
  if (library.kits.empty()) {
    if (alive()) update({.brandKitsLoaded = true});
    co_return;
  }
  const fs::path data = co_await AppDataDirectory::resolve();
  if (!shared->alive) co_return;
  const fs::path brand = data / "brand";
  std::error_code ec;
  if (migrated) {
    const fs::path old = brand / "logo.png";
    if (fs::exists(old, ec)) {
      try {
        const fs::path kitDir = brand / library.kits.front().id;
        fs::create_directories(kitDir);
        storage_io::moveFile(old, kitDir / "logo.png");
      } catch (...) {
        // The old logo stays where it was; the kit simply has none.
      }
    }
  }
  std::map<std::string, Bytes> logos;
  // Runs after the migration above, so a logo just moved into the first kit's folder is picked up
  // here.
  for (const BrandKit& kit : library.kits) {
    if (!isSafeBrandKitId(kit.id)) continue;  // never a path outside the kit's folder
    const fs::path file = brand / kit.id / "logo.png";
    if (!fs::exists(file, ec)) continue;
    try {
      logos[kit.id] = readBytes(file);
    } catch (const std::exception& e) {
      kLog.warning("brand kit " + kit.id + ": logo unreadable (" + storage_io::osMessage(e) + ") - keeping the kit");
    }
  }
  // Kits, logos and the flag go out together, so listeners do not see kits whose logos are still
  // to come, and saving opens only once the kits are in the state.
  if (alive()) update({.brandKits = library, .brandLogoBytes = std::move(logos), .brandKitsLoaded = true});
}

QCoro::Task<bool> AppPreferencesNotifier::saveBrandLibrary(BrandKitLibrary library) {
  // Before the load the state holds an empty default library; saving something built on it would
  // replace the user's stored kits.
  if (!state().brandKitsLoaded) {
    kLog.warning("brand kits not loaded yet - refusing to overwrite the stored library");
    co_return false;
  }
  try {
    if (library.kits.empty()) {
      co_await known_stores::brandLibrary().clear();
    } else {
      // Goes through text and back within the try, so a failure to serialise or parse ends as a
      // failed save, just like a write error. Only the store is written; the notifier's state is
      // not changed here.
      co_await known_stores::brandLibrary().write(toolkit::parseJsonText<nlohmann::json>(library.toJson().dump()));
    }
  } catch (...) {
    kLog.warning("brand library could not be saved (" + errorText(std::current_exception()) + ") - kept in memory");
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> AppPreferencesNotifier::setShareUsageData(bool value) {
  if (!alive() || value == state().shareUsageData) co_return true;
  update({.shareUsageData = value});
  // A failed write does not roll the state back, so the new choice stays in force until the
  // program ends.
  if (!toolkit::preferences().setBool(kAnalyticsKey, value)) {
    kLog.warning("usage-data sharing could not be stored - the choice lasts only for this run");
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> AppPreferencesNotifier::toggleShareUsageData() {
  // Flips the value held at the moment of the call and hands back the setter's own task.
  return setShareUsageData(!state().shareUsageData);
}

QCoro::Task<bool> AppPreferencesNotifier::setMcpAutoStart(bool value) {
  if (!alive() || value == state().mcpAutoStart) co_return true;
  // Same order as setShareUsageData: state first, then the store, with no rollback.
  update({.mcpAutoStart = value});
  if (!toolkit::preferences().setBool(kMcpKey, value)) {
    kLog.warning("MCP auto-start could not be stored - the choice lasts only for this run");
    co_return false;
  }
  co_return true;
}

const toolkit::StateNotifierProvider<AppPreferencesNotifier> appPreferencesProvider(
    [](toolkit::Ref&) { return std::make_unique<AppPreferencesNotifier>(); }, "appPreferences");

QCoro::Task<void> BrandingStudio::load() {
  // A key that was never stored counts as on. Nothing here suspends, so the switch is set by the
  // time the call returns.
  brandingStudioSwitch = toolkit::preferences().getBool(kBrandingStudioKey).value_or(true);
  co_return;
}

bool BrandingStudio::enabled() { return brandingStudioSwitch; }

}  // namespace kestrune
