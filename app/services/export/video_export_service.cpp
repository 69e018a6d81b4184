/*
 * Exports RGBA frames to an MP4 through the encoder's session calls, with helpers for choosing the
 * output file and making an image from frame bytes. exportMp4Rgba evens the size and begins the
 * session, then runFrames renders, checks and appends one frame at a time until it finishes or is
 * cancelled. If that loop throws, the session is cancelled before the error goes on. An empty
 * result means cancelled; otherwise it is the written path.
 */
#include "app/services/export/video_export_service.h"

#include <exception>
#include <utility>

#include "app/services/export/native_video_encoder.h"
#include "app/services/platform/file_dialog_service.h"
#include "toolkit/channels/method_channel.h"

namespace kestrune {
namespace {

// For 12 bytes at 2 by 2, the text says frame 0 has 12 bytes, expected 16.
std::string frameSizeError(int index, std::size_t length, int width, int height) {
  const std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  return "Frame " + std::to_string(index) + " has " + std::to_string(length) + " bytes, expected " +
         std::to_string(expected) + " (" + std::to_string(width) + "\u00D7" + std::to_string(height) + " RGBA).";
}

// A null token means the export cannot be cancelled.
bool isCancelled(const VideoExportCancelTokenPtr& token) { return token && token->cancelled(); }

// The frames once the session is open; none when cancelled.
QCoro::Task<std::optional<std::string>> runFrames(const VideoExportRequest& r, int width, int height) {
  const toolkit::MethodChannel channel = NativeVideoEncoder::channel("appendFrame");
  // Based on the evened size, so frameAt must render at that size: a request of 1081 by 721 needs
  // 1080 x 720 x 4 = 3110400 bytes.
  const std::size_t frameBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  for (int i = 0;; ++i) {
    // Tested before the token, so a cancel after the last append no longer stops the export. A
    // frameCount of 0 finishes at once.
    if (i >= r.frameCount) {
      if (r.onFinishing) r.onFinishing();
      QCoro::Task<std::string> finishing = NativeVideoEncoder::finish();
      co_return co_await std::move(finishing);
    }
    if (isCancelled(r.cancelToken)) {
      QCoro::Task<void> cancelling = NativeVideoEncoder::cancel();
      co_await std::move(cancelling);
      co_return std::nullopt;
    }
    QCoro::Task<std::vector<std::uint8_t>> rendering = r.frameAt(i);
    std::vector<std::uint8_t> rgba = co_await std::move(rendering);
    if (rgba.size() != frameBytes) throw VideoExportError(frameSizeError(i, rgba.size(), width, height));
    // Asked again because the token may have been cancelled while the frame was rendering.
    if (isCancelled(r.cancelToken)) {
      QCoro::Task<void> cancelling = NativeVideoEncoder::cancel();
      co_await std::move(cancelling);
      co_return std::nullopt;
    }
    toolkit::EncodableMap args;
    args.insert_or_assign(std::string("rgba"), std::move(rgba));
    args.insert_or_assign(std::string("frameIndex"), std::int32_t{i});
    QCoro::Task<toolkit::EncodableValue> appending =
        channel.invokeMethod(std::string("appendFrame"), toolkit::EncodableValue(std::move(args)));
    // Waiting here keeps frames in order and holds back rendering of the next one until this one
    // is answered.
    co_await std::move(appending);
    // Counts finished frames, so three frames report 1, 2 and 3 of 3.
    if (r.onProgress) r.onProgress(i + 1, r.frameCount);
  }
}

}  // namespace

// Clearing the lowest bit rounds down to even: 1081 gives 1080. Anything up to 2, negatives
// included, gives 2.
int VideoExportService::evenSide(int side) { return side > 2 ? (side & ~1) : 2; }

QCoro::Task<std::optional<std::string>> VideoExportService::exportMp4Rgba(VideoExportRequest request) const {
  const int width = evenSide(request.width);
  const int height = evenSide(request.height);
  // Tasks are named locals: GCC 12 mishandles temporaries inside co_await expressions.
  QCoro::Task<void> beginning = NativeVideoEncoder::beginSession(request.outputPath, width, height, request.fps);
  // Outside the try: when the session fails to begin, the error goes straight to the caller and no
  // "cancel" is sent.
  co_await std::move(beginning);

  // co_await is not allowed inside a catch block, so the error is kept here and "cancel" is
  // awaited after the handler.
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<std::string>> frames = runFrames(request, width, height);
    co_return co_await std::move(frames);
  } catch (...) {
    failure = std::current_exception();
  }
  // The session is abandoned before the first error goes on; an error answer to "cancel"
  // does not hide it, any other failure of the call does.
  try {
    QCoro::Task<void> cancelling = NativeVideoEncoder::cancel();
    co_await std::move(cancelling);
  } catch (const toolkit::PlatformException&) {
  }
  std::rethrow_exception(failure);
}

QCoro::Task<std::optional<std::string>> VideoExportService::pickOutputPath(std::string baseName) const {
  const std::optional<std::filesystem::path> folder = FileDialogDirectory::start(FileDialogPurpose::exportFile);
  const std::optional<std::filesystem::path> picked =
      SandboxedFilePicker::pickSavePath({"mp4"}, baseName + ".mp4", folder, "Export Video");
  // A dismissed dialog returns before rememberFile, leaving the remembered folder as it was.
  if (!picked) co_return std::nullopt;
  FileDialogDirectory::rememberFile(FileDialogPurpose::exportFile, *picked);
  co_return picked->string();
}

QCoro::Task<toolkit::Image> VideoExportService::imageFromRgba(std::vector<std::uint8_t> rgba, int width, int height) {
  // The sign tests come first, so a negative side never reaches the cast to size_t, where it would
  // turn into a huge number.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("Cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                                " image from " + std::to_string(rgba.size()) + " bytes");
  }
  // Premultiplied where the bytes are: a frame is not held twice.
  co_return toolkit::Image::fromStraight(width, height, std::move(rgba));
}

}  // namespace kestrune
