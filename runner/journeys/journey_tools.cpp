/*
 * Runs command-line tools as child processes and turns their exit codes and text into answers a
 * journey can assert on. The screen grab, the video probe and both file checks go through runTool,
 * which blocks the caller, and they take a nonzero code as failure, so a tool that is not
 * installed fails the same way as one that rejects the file. Pictures pass through the disk: one
 * call has ffmpeg write the PNG, and the polling loop reads that same file back to judge it.
 */
#include "runner/journeys/journey_tools.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vellicor::journeys {

namespace fs = std::filesystem;

Ran runTool(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  // A failed start, a timeout and a crash all end here. The kill matters for the timeout, where
  // the child is still running, and the second wait reaps it before p is destroyed.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
    p.kill();
    p.waitForFinished(5000);
    return {-1, program + " did not start or end: " + p.errorString()};
  }
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path picturesFolder() {
  const fs::path folder = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "journey_pictures";
  fs::create_directories(folder);
  return folder;
}

bool grabScreen(const std::string& name) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  // Without the pointer: the empty screen is then one colour, which grabPaintedScreen waits past.
  const Ran grab = runTool("ffmpeg", {"-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i", display,
                                      "-frames:v", "1", QString::fromStdString((picturesFolder() / name).string())});
  return grab.code == 0;
}

namespace {

bool showsMoreThanOneColour(const QImage& image) {
  if (image.isNull()) return false;
  // RGB32 makes each pixel one QRgb with its alpha byte at 0xff, so the row cast is valid and
  // whole values compare by colour alone.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const QRgb first = rgb.pixel(0, 0);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if (row[x] != first) return true;
  }
  return false;
}

}  // namespace

bool grabPaintedScreen(const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const QString path = QString::fromStdString((picturesFolder() / name).string());
  for (;;) {
    // The deadline is checked only after a grab, so even a zero timeout gets one try, and a slow
    // grab can overrun it.
    if (grabScreen(name) && showsMoreThanOneColour(QImage(path))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A poll interval, so the grabs leave the starting program the processor.
    QThread::msleep(100);
  }
}

ProbedVideo probeVideo(const fs::path& path) {
  ProbedVideo video;
  const Ran probe = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_streams",
                                        "-of", "json", QString::fromStdString(path.string())});
  // Kept before the early returns, so a failed probe still carries its message.
  video.output = probe.out.toStdString();
  if (probe.code != 0) return video;
  const QJsonArray streams = QJsonDocument::fromJson(probe.out.toUtf8()).object()["streams"].toArray();
  if (streams.isEmpty()) return video;
  const QJsonObject stream = streams.at(0).toObject();
  video.read = true;
  video.codec = stream["codec_name"].toString().toStdString();
  video.width = stream["width"].toInt();
  video.height = stream["height"].toInt();
  video.rate = stream["r_frame_rate"].toString().toStdString();
  // ffprobe writes this count as a JSON string, unlike width and height, so toInt on the value
  // itself would give 0.
  video.frames = stream["nb_read_frames"].toString().toInt();
  video.seconds = stream["duration"].toString().toDouble();
  return video;
}

std::string pngPeerProblem(const fs::path& path) {
  const Ran exif = runTool("exiftool", {"-s", "-ColorType", "-ProfileDescription", "-ICC_Profile:ColorSpaceData",
                                        QString::fromStdString(path.string())});
  if (exif.code != 0) return "exiftool could not read it: " + exif.out.toStdString();
  // The match must reach the line's end: "RGB" passes, "RGB with Alpha" does not.
  if (!exif.out.contains(QRegularExpression(R"(ColorType\s*:\s*RGB\s*$)", QRegularExpression::MultilineOption))) {
    return "it is not plain RGB (an alpha channel or a palette?): " + exif.out.toStdString();
  }
  if (!exif.out.contains("sRGB")) return "it carries no sRGB profile: " + exif.out.toStdString();
  return {};
}

std::string archivePeerProblem(const fs::path& path) {
  const QString file = QString::fromStdString(path.string());
  const Ran unzip = runTool("unzip", {"-t", file});
  if (unzip.code != 0) return "unzip -t refuses it: " + unzip.out.toStdString();
  // testzip returns None when all checksums hold, so sys.exit gets False, which is code 0; a bad
  // member gives True, code 1.
  const Ran zipfile = runTool(
      "python3",
      {"-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() is not None)", file});
  if (zipfile.code != 0) return "Python's zipfile refuses it: " + zipfile.out.toStdString();
  return {};
}

}  // namespace vellicor::journeys
