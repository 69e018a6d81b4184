// render_appicon_showcase: a PNG frame or the MP4 video of the active icon's showcase through
// the real exporter, in the one export slot the window's exports use, written under the
// application data folder.
#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/mcp/mcp_showcase_tools.h"
#include "app/services/platform/file_names.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "toolkit/async/worker.h"
#include "toolkit/plugins/atomic_file.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/image_header.h"

namespace kestrune::mcp {
namespace {

namespace fs = std::filesystem;

const Log kLog("showcase");

// Longest side, in pixels, of the image sent back in the answer. The file on disk keeps its full
// size.
constexpr int kPreviewSide = 1024;
// Nothing larger than an 8K frame is decoded for a preview.
constexpr std::int64_t kPreviewMaxPixels = std::int64_t{8192} * 8192;
constexpr const char* kFallbackName = "App icon";
// The most files of one name the export folder gets: " (2)" up to " (1000)".
constexpr int kMaxCopies = 1000;

// Both sides are rounded to whole pixels, halves away from zero, so the JSON carries integers.
McpJson sizeJson(const toolkit::Size& size) {
  McpJson s = McpJson::object();
  s["width"] = std::lround(size.width);
  s["height"] = std::lround(size.height);
  return s;
}

// Keeps the text after the last dot, so "A.b" gives "b"; text without a dot comes back whole.
std::string reasonName(ShowcaseUnavailableReason reason) {
  const std::string text = toString(reason);
  const auto dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

// The brief's name as one safe file-name segment that leaves room for `suffix` within the
// longest file name the file systems take.
std::string baseFor(const std::string& briefName, const std::string& suffix) {
  std::string base = sanitizeFolderName(briefName, kFallbackName);
  // `suffix` must be shorter than kMaxFileNameBytes: the subtraction is unsigned and would wrap
  // round to a huge value.
  const std::size_t room = kMaxFileNameBytes - suffix.size();
  if (base.size() > room) {
    // base[n] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut moves
    // back, so no character is split. With room 10 and a three-byte character at bytes 9 to 11,
    // base[10] is a continuation byte, n becomes 9 and the whole character goes.
    std::size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
    base.resize(n);
  }
  return base;
}

// " (n)" from the second file of a name on.
std::string copySuffix(int copy) { return copy > 1 ? " (" + std::to_string(copy) + ")" : std::string(); }

std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // Throwing lets the catch in mcpShowcaseRender turn an unreadable file into a render_failed
  // answer.
  if (!toolkit::readWholeFile(path, bytes)) throw std::runtime_error("Cannot read " + path);
  return bytes;
}

}  // namespace

// A brief called "Fox" at 1500 ms in 1080p, second copy, gives "Fox showcase 1.50s 1080p (2).png".
// Times that round to the same hundredth of a second share a name, and the copy number then tells
// them apart.
std::string mcpShowcaseStillName(const std::string& briefName, std::int64_t timeMs,
                                 ShowcaseExportResolution resolution, int copy) {
  // Written with a point whatever the user's locale.
  char seconds[48];
  // to_chars writes no terminating zero, so the string is built up to written.ptr. The largest
  // 64-bit millisecond count takes about 20 characters here, well within the buffer.
  const std::to_chars_result written =
      std::to_chars(seconds, seconds + sizeof seconds, double(timeMs) / 1000.0, std::chars_format::fixed, 2);
  // The suffix is finished before the base is cut to fit, so a long brief name loses its own tail
  // and not the copy number or the extension.
  const std::string suffix = " showcase " + std::string(seconds, written.ptr) + "s " + resolution.wireName() +
                             copySuffix(copy) + ".png";
  return baseFor(briefName, suffix) + suffix;
}

std::string mcpShowcaseVideoName(const std::string& briefName, ShowcaseExportResolution resolution, int copy) {
  const std::string suffix = " showcase " + resolution.wireName() + copySuffix(copy) + ".mp4";
  return baseFor(briefName, suffix) + suffix;
}

// Returns the first path that does not exist yet, without creating it. `name` has to give a
// different name for each copy number, or the same taken path is looked at again.
fs::path mcpShowcaseFreeFile(const fs::path& folder, const std::function<std::string(int copy)>& name) {
  for (int copy = 1; copy <= kMaxCopies; ++copy) {
    const fs::path candidate = folder / name(copy);
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as a taken
    // name.
    const fs::file_status status = fs::symlink_status(candidate, error);
    // Tested before `error`, because a missing file may set the error code as well. What is left
    // after this line is a real failure, such as a folder that may not be read, where nobody can
    // tell whether the name is free.
    if (status.type() == fs::file_type::not_found) return candidate;
    if (error) throw std::runtime_error("cannot look at " + candidate.string() + ": " + error.message());
  }
  throw std::runtime_error("every name for the render is taken in " + folder.string());
}

// Shrinks a PNG for the answer, or hands it back untouched when it is small enough. The bytes are
// taken by value so that they stay alive while the coroutine waits.
QCoro::Task<std::vector<std::uint8_t>> mcpShowcasePreviewPng(std::vector<std::uint8_t> png) {
  // 1. The header alone tells the size; no pixels are taken yet.
  const toolkit::ImageHeaderSize header = toolkit::readImageHeaderSize(png);
  const int longer = std::max(header.width, header.height);
  // 2.
  if (longer <= kPreviewSide) co_return png;
  // 3.
  const int width = std::max(1, int(std::lround(double(header.width) * kPreviewSide / longer)));
  // A 3840 x 2160 frame becomes 1024 x 576: 2160 * 1024 / 3840 = 576. The lower bound of 1 matters
  // for very thin images: 4000 x 1 would round to a height of 0.
  const int height = std::max(1, int(std::lround(double(header.height) * kPreviewSide / longer)));
  // Decoding, scaling and encoding run on a worker. `png` is moved into the job and must not be
  // read after this.
  QCoro::Task<std::vector<std::uint8_t>> scaling =
      toolkit::runOnWorker("mcp showcase preview", [bytes = std::move(png), width, height] {
        toolkit::DecodeOptions options;
        options.maxPixels = kPreviewMaxPixels;
        std::vector<std::uint8_t> out;
        {
          toolkit::DecodedImage decoded = toolkit::decodeImage(bytes, options);
          const toolkit::RgbaImage small = decoded.image.resized(width, height, toolkit::ResizeFilter::box);
          // Drops the full-size pixels before encoding starts, so they are not held alongside the
          // encoder's output. At four bytes a pixel a 3840 x 2160 frame is about 33 MB.
          decoded = toolkit::DecodedImage();
          out = toolkit::encodePng(small);
        }
        return out;
      });
  co_return co_await std::move(scaling);
}

// Refusals come first, then the export slot is claimed, and from there one path leads through the
// clean-up to the single co_return at the end. The parameters are values because the coroutine
// outlives the call that started it.
QCoro::Task<McpJson> mcpShowcaseRender(McpShowcaseHost host, McpArgs arguments, McpProgress progress) {
  // 1.
  if (std::optional<McpJson> refusal = mcpShowcaseNotAppIcon(host)) co_return *refusal;
  // 2.
  const McpJson format = mcpArgument(arguments, "format");
  bool video = false;
  if (!format.is_null()) {
    // The JSON values themselves are compared, so a number or "MP4" matches neither word and is
    // refused.
    if (format == "mp4") {
      video = true;
    } else if (format != "png") {
      co_return mcpToolResult("format must be png or mp4", true);
    }
  }
  // 3.
  const McpJson wire = mcpArgument(arguments, "resolution");
  ShowcaseExportResolution resolution = ShowcaseExportResolution::p1080;
  if (!wire.is_null()) {
    // Compared with wireName(), which also goes into the file names, so the two cannot drift
    // apart.
    if (wire == ShowcaseExportResolution(ShowcaseExportResolution::p4k).wireName()) {
      resolution = ShowcaseExportResolution::p4k;
    } else if (wire != ShowcaseExportResolution(ShowcaseExportResolution::p1080).wireName()) {
      co_return mcpToolResult("resolution must be 1080p or 4k", true);
    }
  }
  // 4.
  QCoro::Task<ShowcaseRendererAvailability> probing = host.rendererAvailability();
  const ShowcaseRendererAvailability availability = co_await probing;
  if (const auto* unavailable = std::get_if<ShowcaseUnavailable>(&availability)) {
    co_return mcpCodedErrorResult("the 3D renderer cannot run here (" + reasonName(unavailable->reason) +
                                      ") - the Showcase needs the desktop app on a machine with a GPU",
                                  "renderer_unavailable");
  }
  // 5.
  const McpJson running = mcpCodedErrorResult("a Showcase export is already running", "export_running");
  // Stops early, before the next step can put a starter timeline into the document. The waits that
  // follow leave time for another export to start, so begin() below has the final say.
  if (!host.exportSlot.idle()) co_return running;
  // 6.
  QCoro::Task<ShowcaseAssetCatalog> loadingCatalog = host.assetCatalog();
  const ShowcaseAssetCatalog catalog = co_await loadingCatalog;
  // May store a new starter showcase in the document, even though the request is for a picture.
  QCoro::Task<ShowcaseTimeline> taking = mcpShowcaseTimelineOrStarter(host, catalog);
  const ShowcaseTimeline timeline = co_await taking;
  const ShowcaseSettings& settings = timeline.settings;
  // 7.
  const ShowcaseCatalogEntry* entry = catalog[settings.deviceId];
  if (!entry) co_return mcpCodedErrorResult("unknown device \"" + settings.deviceId + "\"", "unknown_asset");
  const ShowcaseStage stage = showcaseStageInCatalog(catalog, *entry, settings.iconPlacement);
  // 8. Rounded (halves away from zero) and held to the length before it becomes an integer.
  const double wanted = mcpNumberArgument(arguments, "timeMs").value_or(0.0);
  // With a length of 5000 ms, 1234.5 becomes 1235, 7200 becomes 5000 and -3 becomes 0. The inner
  // max keeps the upper bound from falling below the lower one, which std::clamp does not allow.
  const std::int64_t timeMs =
      std::int64_t(std::clamp(std::round(wanted), 0.0, double(std::max<std::int64_t>(0, settings.durationMs))));
  // 9.
  const int total = video ? int(showcaseVideoFrameTimes(settings.durationMs, settings.fps).size()) : 1;
  // 10.
  VideoExportCancelTokenPtr token = host.exportSlot.begin(video, total);
  // No token means the slot was taken during the waits since step 5.
  if (!token) co_return running;
  // 11. Every outcome from here ends the export and gives the lease back.
  std::optional<ShowcaseSceneLease> lease;
  // Set by success, refusal and the catch alike, so that the clean-up runs before anything is
  // returned.
  McpJson answer;
  try {
    QCoro::Task<std::optional<ShowcaseSceneLease>> leasing = host.sceneLease();
    std::optional<ShowcaseSceneLease> leased = co_await std::move(leasing);
    lease = std::move(leased);
    if (!lease) {
      answer = mcpCodedErrorResult("the 3D scene could not be loaded", "scene_unavailable");
    } else {
      // The exporter works on the leased driver, so the lease may be released only after the
      // export has ended.
      ShowcaseExportJobs jobs = host.makeExporter(lease->driver);
      QCoro::Task<fs::path> resolving = host.dataDirectory();
      const fs::path data = co_await std::move(resolving);
      const fs::path folder = data / "mcp_exports" / "Showcase";
      // An existing folder is fine; a failure throws and ends as render_failed.
      fs::create_directories(folder);
      const std::string brief = host.briefName ? host.briefName() : std::string();
      const toolkit::Size size = ShowcaseExporter::sizeOf(timeline, resolution);
      // Both callbacks are optional. Without them the name is empty and the enhanced antialiasing
      // is on.
      const bool enhanced = host.enhancedAntialiasing ? host.enhancedAntialiasing() : true;
      if (video) {
        // The free name is sought while the slot is held, so two renders do not pick the same one
        // at once.
        const std::string path =
            mcpShowcaseFreeFile(folder, [&](int copy) { return mcpShowcaseVideoName(brief, resolution, copy); })
                .string();
        std::function<void()> onFinishing = host.exportSlot.finishing;
        // The window's export state shows the frames, and the client hears of them too.
        std::function<void(int, int)> onProgress = [slot = host.exportSlot.progress, progress](int done, int all) {
          // Either receiver can be empty: the plain handler passes no progress.
          if (slot) slot(done, all);
          if (progress) progress(done, all);
        };
        QCoro::Task<std::optional<std::string>> exporting =
            jobs.exportVideo(timeline, stage, token, std::move(onFinishing), std::move(onProgress), path, resolution,
                             enhanced);
        const std::optional<std::string> written = co_await std::move(exporting);
        // An empty result means the export was cancelled. A failure arrives as an exception
        // instead and gets its own code.
        if (!written) {
          answer = mcpCodedErrorResult("the export was cancelled", "cancelled");
        } else {
          McpJson body = McpJson::object();
          body["path"] = *written;
          body["frames"] = total;
          body["durationMs"] = settings.durationMs;
          body["fps"] = settings.fps;
          body["size"] = sizeJson(size);
          answer = mcpJsonToolResult(body);
        }
      } else {
        const std::string path =
            mcpShowcaseFreeFile(folder, [&](int copy) { return mcpShowcaseStillName(brief, timeMs, resolution, copy); })
                .string();
        QCoro::Task<std::string> exporting =
            jobs.exportFrame(timeline, stage, double(timeMs), path, resolution, enhanced);
        const std::string written = co_await std::move(exporting);
        // The preview is made from the file just written, so the client sees what was saved.
        QCoro::Task<std::vector<std::uint8_t>> previewing = mcpShowcasePreviewPng(readWhole(written));
        const std::vector<std::uint8_t> preview = co_await std::move(previewing);
        McpJson body = McpJson::object();
        body["path"] = written;
        body["timeMs"] = timeMs;
        body["size"] = sizeJson(size);
        McpJson image = McpJson::object();
        image["type"] = "image";
        image["data"] = QByteArray(reinterpret_cast<const char*>(preview.data()), qsizetype(preview.size()))
                            .toBase64()
                            .toStdString();
        image["mimeType"] = "image/png";
        McpJson text = McpJson::object();
        text["type"] = "text";
        // The file's details travel as JSON text in a second content item, after the image.
        text["text"] = body.dump(2);
        answer = McpJson::object();
        answer["content"] = McpJson::array({std::move(image), std::move(text)});
      }
    }
  } catch (...) {
    const std::string error = exceptionText(std::current_exception());
    kLog.warning("[showcase] mcp render: " + error);
    answer = mcpCodedErrorResult("the Showcase could not be rendered - " + error, "render_failed");
  }
  // The slot is freed before the lease is released, so a release that throws can neither keep the
  // slot busy nor change the answer.
  host.exportSlot.end();
  if (lease && lease->release) {
    try {
      lease->release();
    } catch (...) {
      kLog.warning("[showcase] mcp render: " + exceptionText(std::current_exception()));
    }
  }
  co_return answer;
}

}  // namespace kestrune::mcp
