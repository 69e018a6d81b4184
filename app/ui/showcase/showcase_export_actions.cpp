/*
 * Carries one export from the request to the closing notice. runShowcaseExport copies the
 * timeline, stage and settings, pauses playback and asks for a path; exportAfterPick then claims
 * the shared export state, awaits the frame or video job, releases the state and reports. The
 * pickers and the exporter come from showcaseExportSeamsProvider, so a container can swap them.
 * The flag `began` is shared by both coroutines and says whether the state still has to be ended
 * after an exception. The remaining helpers build file names and error texts.
 */
#include "app/ui/showcase/showcase_export_actions.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/core/localization.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/services/platform/shell_service.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "toolkit/channels/method_codec.h"

namespace kestrune {

namespace {

// Characters that Windows does not allow in file names; the slashes would also split the name into
// folders.
bool unsafeInName(char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The part of the path after its last slash or backslash.
std::string fileNameOf(const std::string& path) {
  // Looks for both separators, so a path that mixes them still gives its last part. A path without
  // any is returned whole.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void logLine(const std::string& line) { std::cerr << "[showcase] " << line << std::endl; }

}  // namespace

std::string showcaseExportBaseName(const std::string& briefName) {
  std::string name;
  bool inRun = false;
  for (char c : trimmed(briefName)) {
    if (unsafeInName(c)) {
      if (!inRun) name.push_back('-');
      inRun = true;
    } else {
      name.push_back(c);
      inRun = false;
    }
  }
  if (name.empty()) name = "App icon";
  return localized("%@ showcase", {name});
}

// QString::number ignores the user's locale, so the separator is a point everywhere. Times that
// round alike share a suffix: 1231 and 1234 both give "1.23s".
std::string showcaseTimeSuffix(std::int64_t ms) {
  return QString::number(double(ms) / 1000.0, 'f', 2).toStdString() + "s";
}

// Rethrowing is how the type behind an exception_ptr is recovered. A null pointer and any type not
// named here fall through to the general message at the end.
std::string showcaseExportErrorMessage(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const ShowcaseExportSceneError& e) {
    if (e.status() == ShowcaseSceneStatus::offline) {
      return localized("The 3D scene could not be downloaded. Check your connection.");
    }
    return localized("The 3D scene could not be drawn - please try again.");
  } catch (const toolkit::PlatformException& e) {
    return localized("Video export failed (%@) - please try again.", {e.code});
  } catch (...) {
  }
  return localized("Export failed - please try again.");
}

QCoro::Task<std::optional<std::string>> pickShowcasePng(std::string name) {
  const std::optional<std::filesystem::path> folder = FileDialogDirectory::start(FileDialogPurpose::exportFile);
  std::optional<std::filesystem::path> picked =
      SandboxedFilePicker::pickSavePath({"png"}, name + ".png", folder, localized("Save Frame"));
  if (!picked) co_return std::nullopt;
  // Only these two spellings count as present; anything else is kept and extended, so "shot.jpg"
  // becomes "shot.jpg.png". This comes before the file is remembered, so the final path is the one
  // passed on.
  if (picked->extension() != ".png" && picked->extension() != ".PNG") *picked += ".png";
  FileDialogDirectory::rememberFile(FileDialogPurpose::exportFile, *picked);
  co_return picked->string();
}

const toolkit::Provider<ShowcaseExportSeams> showcaseExportSeamsProvider(
    [](toolkit::Ref&) {
      ShowcaseExportSeams seams;
      seams.pickVideoPath = [](std::string baseName) -> QCoro::Task<std::optional<std::string>> {
        // The service lives in this coroutine's frame until the awaited pick is done. Returning
        // its task directly would destroy the service while the dialog may still be open.
        const VideoExportService service;
        std::optional<std::string> path = co_await service.pickOutputPath(std::move(baseName));
        co_return path;
      };
      seams.pickPngPath = [](std::string name) { return pickShowcasePng(std::move(name)); };
      seams.makeExporter = [](std::shared_ptr<ShowcaseSceneDriver> driver) {
        // Both jobs share ownership of the exporter, so it lives as long as either function does.
        auto exporter = std::make_shared<ShowcaseExporter>(std::move(driver), ShowcaseRenderer::instance());
        ShowcaseExportJobs jobs;
        jobs.exportFrame = [exporter](ShowcaseTimeline t, ShowcaseStage s, double ms, std::string path,
                                      ShowcaseExportResolution r, bool aa) {
          return exporter->exportFrame(std::move(t), std::move(s), ms, std::move(path), r, aa);
        };
        jobs.exportVideo = [exporter](ShowcaseTimeline t, ShowcaseStage s, VideoExportCancelTokenPtr token,
                                      std::function<void()> onFinishing, std::function<void(int, int)> onProgress,
                                      std::string path, ShowcaseExportResolution r, bool aa) {
          return exporter->exportVideo(std::move(t), std::move(s), std::move(token), std::move(onFinishing),
                                       std::move(onProgress), std::move(path), r, aa);
        };
        return jobs;
      };
      return seams;
    },
    "showcaseExportSeams");

namespace {

// The steps after the file dialog; `began` tells the caller's catch-all whether the export
// state must be ended.
QCoro::Task<void> exportAfterPick(toolkit::ProviderContainer& container, ShowcaseExportKind kind,
                                  ShowcaseExportViewport viewport, ShowcaseTimeline timeline, ShowcaseStage stage,
                                  std::shared_ptr<ShowcaseSceneDriver> driver, ShowcaseExportSeams seams,
                                  ShowcaseExportResolution resolution, bool enhanced, std::int64_t playheadMs,
                                  std::string path, bool& began) {
  // The total for the progress display: one for a still, otherwise the number of frame times that
  // the length and frame rate give.
  const int total = kind == ShowcaseExportKind::frame
                        ? 1
                        : int(showcaseVideoFrameTimes(timeline.settings.durationMs, timeline.settings.fps).size());
  auto& exportState = container.notifier(showcaseExportProvider);
  // The state stayed idle while the file dialog was open, so another export may have started since
  // the caller's check. A null token means this one has no claim.
  VideoExportCancelTokenPtr token = exportState.begin(kind, total);
  if (!token) co_return;  // another export began meanwhile
  // Set only once the claim succeeded, so the caller never ends an export that belongs to someone
  // else.
  began = true;
  // The failure is kept rather than reported inside the catch, so that success, cancelling and
  // failure all pass through the same release of the state and return of the live view below.
  std::exception_ptr failure;
  std::optional<std::string> written;
  try {
    ShowcaseExportJobs jobs = seams.makeExporter(driver);
    if (kind == ShowcaseExportKind::frame) {
      QCoro::Task<std::string> still =
          jobs.exportFrame(timeline, stage, double(playheadMs), path, resolution, enhanced);
      std::string done = co_await std::move(still);
      written = std::move(done);
    } else {
      // The callbacks hold the container by reference and look up the notifier on each call, so
      // the container must outlive the export.
      std::function<void()> onFinishing = [&container] { container.notifier(showcaseExportProvider).finishing(); };
      std::function<void(int, int)> onProgress = [&container](int d, int t) {
        container.notifier(showcaseExportProvider).progress(d, t);
      };
      QCoro::Task<std::optional<std::string>> video = jobs.exportVideo(
          timeline, stage, token, std::move(onFinishing), std::move(onProgress), path, resolution, enhanced);
      std::optional<std::string> done = co_await std::move(video);
      // Stays empty when the video was cancelled. A still always gives a path or throws, so the
      // cancelled notice below is for videos.
      written = std::move(done);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before end(), so an exception in a later step, such as showing the notice, does not
  // make the caller end the state again.
  began = false;
  container.notifier(showcaseExportProvider).end();
  if (viewport.presentCurrent) viewport.presentCurrent();
  if (failure) {
    if (auto analytics = analyticsOrNullFrom(container)) analytics->trackError(failure, std::string());
    showKestruneNotice(showcaseExportErrorMessage(failure), {.action = std::nullopt, .duration = std::nullopt, .kind = NoticeKind::error});
    co_return;
  }
  if (!written) {
    showKestruneNotice(localized("Export cancelled"), {.action = std::nullopt, .duration = std::nullopt, .kind = NoticeKind::info});
    co_return;
  }
  if (auto analytics = analyticsOrNullFrom(container)) {
    analytics->trackExportCompleted(kind == ShowcaseExportKind::frame ? "showcase_frame" : "showcase_video");
  }
  // Copied into the notice's action, because the button may be pressed long after this coroutine
  // has finished.
  const std::filesystem::path savedPath(*written);
  showKestruneNotice(localized("Saved \"%@\"", {fileNameOf(*written)}),
                     {.action = NoticeAction{localized("Show"), [savedPath] { ShellService::revealInFileManager(savedPath); }},
                      .duration = std::nullopt,
                      .kind = NoticeKind::success});
}

}  // namespace

QCoro::Task<void> runShowcaseExport(toolkit::ProviderContainer& container, ShowcaseExportKind kind,
                                    ShowcaseExportViewport viewport) {
  // Lives in this frame, which outlasts the awaited exportAfterPick that writes to it by
  // reference.
  bool began = false;
  try {
    // Taken as copies before the dialog opens, so edits made while it is open do not reach this
    // export.
    const std::optional<ShowcaseTimeline> timeline = container.read(showcaseTimelineProvider);
    const std::optional<ShowcaseStage> stage = container.read(showcaseStageProvider);
    if (!timeline || !stage) co_return;
    // Covers both a viewport without the function and one that has no driver yet.
    std::shared_ptr<ShowcaseSceneDriver> driver = viewport.sceneDriver ? viewport.sceneDriver() : nullptr;
    if (!driver) co_return;
    // Keeps a second dialog from opening during a running export. It claims nothing; begin()
    // decides after the dialog.
    if (container.read(showcaseExportProvider).phase != ShowcaseExportPhase::idle) co_return;
    const ShowcaseExportResolution resolution = container.read(showcaseExportResolutionProvider);
    const bool enhanced = container.read(showcaseExportAntialiasingProvider);
    ShowcaseExportSeams seams = container.read(showcaseExportSeamsProvider);
    // Paused before the playhead is read, so the time in the suggested name and the exported frame
    // are the same moment.
    container.notifier(showcaseWorkspaceProvider).pause();
    const std::int64_t playheadMs = container.read(showcaseWorkspaceProvider).playheadMs;
    const std::string baseName = showcaseExportBaseName(container.read(appIconStudioProvider).brief.name());
    std::optional<std::string> path;
    if (kind == ShowcaseExportKind::frame) {
      // For a playhead at 1500 the suggestion reads like "My-App showcase 1.50s"; the picker adds
      // the extension.
      QCoro::Task<std::optional<std::string>> picking = seams.pickPngPath(baseName + " " + showcaseTimeSuffix(playheadMs));
      std::optional<std::string> picked = co_await std::move(picking);
      path = std::move(picked);
    } else {
      QCoro::Task<std::optional<std::string>> picking = seams.pickVideoPath(baseName);
      std::optional<std::string> picked = co_await std::move(picking);
      path = std::move(picked);
    }
    // Nothing has been claimed yet, so there is nothing to release; playback stays paused.
    if (!path) co_return;  // the dialog was cancelled
    QCoro::Task<void> running = exportAfterPick(container, kind, viewport, *timeline, *stage, driver, seams,
                                                resolution, enhanced, playheadMs, *path, began);
    co_await std::move(running);
  } catch (const std::exception& e) {
    // Failures of the export job itself are caught and shown in exportAfterPick. What arrives here
    // comes from the steps around it and is only logged.
    logLine(std::string("export failed outside the exporter: ") + e.what());
  } catch (...) {
    logLine("export failed outside the exporter");
  }
  if (began) {
    // Failed between beginning and reporting: leave nothing running and show the live view.
    try {
      container.notifier(showcaseExportProvider).end();
      if (viewport.presentCurrent) viewport.presentCurrent();
    } catch (...) {
      logLine("could not end the export state");
    }
  }
}

}  // namespace kestrune
