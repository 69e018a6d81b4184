#pragma once
// Runs one showcase export from the user's side: checks there is something to export,
// pauses playback, asks where to save, marks the export as running in the shared export
// state, drives the exporter with progress and cancel, puts the live view back and tells
// the outcome in a notice. Nothing escapes it: a failure ends the export state, restores
// the live view and becomes an error notice.
#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/export/showcase_export_resolution.h"
#include "app/services/export/video_export_service.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/state/showcase/showcase_export_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The replaceable file steps of an export.
struct ShowcaseExportSeams {
  // Base name -> the chosen ".mp4" path, none when the dialog was cancelled.
  std::function<QCoro::Task<std::optional<std::string>>(std::string)> pickVideoPath;
  // Default name -> the chosen ".png" path, none when cancelled.
  std::function<QCoro::Task<std::optional<std::string>>(std::string)> pickPngPath;
  // An exporter on the live view's scene driver and the process-wide renderer.
  std::function<ShowcaseExportJobs(std::shared_ptr<ShowcaseSceneDriver>)> makeExporter;
};

// The file pickers and the real exporter, unless a container holds another set.
extern const toolkit::Provider<ShowcaseExportSeams> showcaseExportSeamsProvider;

// What an export needs of the live viewport: its scene driver (none until it made one) and
// presenting the current shot again once the export has driven that driver.
struct ShowcaseExportViewport {
  std::function<std::shared_ptr<ShowcaseSceneDriver>()> sceneDriver;
  std::function<void()> presentCurrent;
};

// Completes when the export and its notice are done; never throws.
QCoro::Task<void> runShowcaseExport(toolkit::ProviderContainer& container, ShowcaseExportKind kind,
                                    ShowcaseExportViewport viewport);

// "<name> showcase" of the trimmed name ("App icon" when blank); runs of \ / : * ? " < > |
// become "-", so a name never suggests a folder.
std::string showcaseExportBaseName(const std::string& briefName);
// ms / 1000 with two decimals and "s": 1500 -> "1.50s".
std::string showcaseTimeSuffix(std::int64_t ms);
// The notice text of an export failure.
std::string showcaseExportErrorMessage(const std::exception_ptr& error);
// The "Save Frame" dialog for a ".png" named `name`, in the last export folder (remembered
// when a file is chosen).
QCoro::Task<std::optional<std::string>> pickShowcasePng(std::string name);

}  // namespace kestrune
