/*
 * Moves a whole showcase timeline between the studio and a preset file. Saving encodes the current
 * timeline and hands the text to the save seam; opening gets text from the open seam, checks it
 * against the devices of the catalog and commits the result as one edit. The default seams run the
 * file dialogs and use the read and write functions here, which report failure by throwing. The
 * two actions catch those exceptions, log the detail and show a general notice. Opening suspends
 * more than once, so it looks again at whether the asking view still exists before it goes on to
 * change the document.
 */
#include "app/ui/showcase/showcase_preset_actions.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <set>
#include <system_error>

#include "app/core/exception_text.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

namespace {

const Log kShowcasePresetActionsLog("showcase");

void notice(const std::string& text, NoticeKind kind) {
  NoticeOptions options;
  options.kind = kind;
  showKestruneNotice(text, options);
}

}  // namespace

ShowcasePresetTooLarge::ShowcasePresetTooLarge(std::uintmax_t bytes)
    : std::runtime_error("the preset file is " + std::to_string(bytes) + " bytes, more than a preset can be"),
      bytes_(bytes) {}

// Both actions read this provider when they run, so a container that overrides it replaces the
// dialogs and the file access together.
const toolkit::Provider<ShowcasePresetSeams> showcasePresetSeamsProvider(
    [](toolkit::Ref&) {
      ShowcasePresetSeams seams;
      seams.save = [](std::string name, std::string text) { return _savePreset(std::move(name), std::move(text)); };
      seams.open = [] { return _openPreset(); };
      return seams;
    },
    "showcasePresetSeams");

std::string showcasePresetErrorMessage(const ShowcasePresetResult& result) {
  if (std::holds_alternative<ShowcasePresetUnknownDevice>(result))
    return localized("This preset uses a device this version does not have.");
  if (std::holds_alternative<ShowcasePresetTooNew>(result))
    return localized("This preset was made by a newer version of the app. Update to open it.");
  if (std::holds_alternative<ShowcasePresetOk>(result)) return std::string();
  // The remaining results, text that cannot be read and text that is not a preset, share this
  // message.
  return localized("This file is not a Showcase preset.");
}

// The reason for a failure comes back through the error string and is passed on in the exception,
// since the caller has no return value to check.
void writeShowcasePresetFile(const std::string& path, const std::string& text) {
  std::string error;
  if (!toolkit::writeFileAtomically(std::filesystem::path(path), text, 0644, &error))
    throw std::runtime_error("could not write " + path + ": " + error);
}

std::string readShowcasePresetFile(const std::string& path) {
  std::error_code ec;
  // The size is looked at before any byte is loaded, so a huge file costs no memory. The limit
  // itself is allowed: 16777216 bytes are read, 16777217 are refused.
  const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), ec);
  if (ec) throw std::filesystem::filesystem_error("could not read the preset", std::filesystem::path(path), ec);
  if (size > kShowcasePresetMaxBytes) throw ShowcasePresetTooLarge(size);
  std::string bytes, error;
  if (!toolkit::readWholeFile(std::filesystem::path(path), bytes, &error))
    throw std::runtime_error("could not read " + path + ": " + error);
  // Malformed sequences become replacement characters rather than refusing the file.
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

// The strings are taken by value so that they live in the coroutine's own frame, not in the
// caller's.
QCoro::Task<bool> _savePreset(std::string fileName, std::string text) {
  const std::optional<std::filesystem::path> folder = FileDialogDirectory::start(FileDialogPurpose::exportFile);
  const std::optional<std::filesystem::path> picked = SandboxedFilePicker::pickSavePath(
      {std::string(kShowcasePresetExtension)}, fileName, folder, localized("Save Preset"));
  // Cancelling is an ordinary result, not an error: false lets the save action end without a
  // notice.
  if (!picked) co_return false;
  writeShowcasePresetFile(picked->string(), text);
  // Reached after a successful write, so a failed one does not change the remembered folder.
  FileDialogDirectory::rememberFile(FileDialogPurpose::exportFile, *picked);
  co_return true;
}

QCoro::Task<std::optional<std::string>> _openPreset() {
  PickOptions options;
  // The extension just filters the dialog; whether the file is a preset is decided later from its
  // content.
  options.allowedExtensions = {"ksshowcase", "showcase", "kestruneshowcase", "json"};
  options.dialogTitle = localized("Open Preset");
  options.initialDirectory = FileDialogDirectory::start(FileDialogPurpose::exportFile);
  // The file is read here, after its size was looked at, not by the picker.
  options.withData = false;
  const std::optional<std::vector<PickedFile>> picked = SandboxedFilePicker::pickAndBookmark(PickFileType::custom, options);
  if (!picked || picked->empty()) co_return std::nullopt;
  // A read failure is thrown out of this task and surfaces where the open action awaits it.
  co_return readShowcasePresetFile(picked->front().path.string());
}

QCoro::Task<void> saveShowcasePreset(toolkit::ProviderContainer& state) {
  // This copy of the state is what gets saved. The text is encoded from it before the dialog
  // opens, so edits made in the meantime do not reach the file.
  const AppIconStudioState studio = state.read(appIconStudioProvider);
  if (!studio.showcase) co_return;
  try {
    const ShowcasePresetSeams seams = state.read(showcasePresetSeamsProvider);
    const std::string fileName = showcasePresetFileName(studio.brief.name());
    const std::string text = encodeShowcasePreset(*studio.showcase);
    QCoro::Task<bool> saving = seams.save(fileName, text);
    const bool saved = co_await std::move(saving);
    if (saved) notice(localized("Preset saved."), NoticeKind::success);
  } catch (...) {
    kShowcasePresetActionsLog.debug("save preset: " + exceptionText(std::current_exception()));
    notice(localized("The preset could not be saved."), NoticeKind::error);
  }
}

QCoro::Task<void> openShowcasePreset(toolkit::ProviderContainer& state, QWidget* context) {
  // Becomes null when the widget is destroyed, which can happen during each wait below; the raw
  // pointer would dangle.
  QPointer<QWidget> asking(context);
  std::optional<std::string> text;
  try {
    const ShowcasePresetSeams seams = state.read(showcasePresetSeamsProvider);
    QCoro::Task<std::optional<std::string>> opening = seams.open();
    text = co_await std::move(opening);
  } catch (const ShowcasePresetTooLarge& tooLarge) {
    kShowcasePresetActionsLog.debug(std::string("open preset: ") + tooLarge.what());
    // A file above the limit gets the same message as one with the wrong content; the size goes to
    // the log alone.
    if (asking) notice(showcasePresetErrorMessage(ShowcasePresetNotAPreset{}), NoticeKind::error);
    co_return;
  } catch (...) {
    kShowcasePresetActionsLog.debug("open preset: " + exceptionText(std::current_exception()));
    notice(localized("The preset could not be opened."), NoticeKind::error);
    co_return;
  }
  // No text means that the dialog was cancelled. That, and a view that has gone, end the action
  // without a notice.
  if (!text || !asking) co_return;

  // Decoding needs the ids of the devices this edition offers, so that a preset naming another one
  // is refused instead of being committed.
  std::set<std::string> known;
  try {
    QCoro::Task<ShowcaseAssetCatalog> loading = showcaseCatalogWhenLoaded(state);
    const ShowcaseAssetCatalog catalog = co_await std::move(loading);
    for (const ShowcaseCatalogEntry& device : catalog.devicesForEdition()) known.insert(device.id);
  } catch (...) {
    kShowcasePresetActionsLog.debug("open preset: " + exceptionText(std::current_exception()));
    if (asking) notice(localized("The preset could not be opened."), NoticeKind::error);
    co_return;
  }
  const ShowcasePresetResult result = decodeShowcasePreset(*text, known);
  // Checked again because the view may have gone while the catalog was loading.
  if (!asking) co_return;

  const auto* ok = std::get_if<ShowcasePresetOk>(&result);
  if (!ok) {
    notice(showcasePresetErrorMessage(result), NoticeKind::error);
    co_return;
  }
  const ShowcaseTimeline preset = ok->timeline;
  // The edit ignores the timeline it is given and returns the preset, so the showcase is replaced
  // whole and nothing is merged. The lambda holds its own copy.
  commitShowcaseEdit(state, asking, [preset](const ShowcaseTimeline&) { return preset; },
                     localized("Open preset"));
  // These steps run even if the commit added no undo step because the preset equals the current
  // timeline. The selection was made on the previous timeline's keys, and the seek is given the
  // new timeline, not the old one.
  auto& workspace = state.notifier(showcaseWorkspaceProvider);
  workspace.pause();
  workspace.clearSelection();
  workspace.seek(0, preset);
  notice(localized("Preset opened."), NoticeKind::success);
}

}  // namespace kestrune
