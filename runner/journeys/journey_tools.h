#pragma once
// What every journey uses beside the program: the outside tools that check its files
// (ffprobe, exiftool, unzip, Python's zipfile), the folder of the pictures a person looks at
// afterwards, and a picture of what the X server shows.
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <string>

namespace vellicor::journeys {

// A command run to its end: its exit code (-1 when it did not start or end within a
// minute) and its standard output with the errors after it.
struct Ran {
  int code = -1;
  QString out;
};
Ran runTool(const QString& program, const QStringList& arguments);

std::string fileText(const std::filesystem::path& path);

// "journey_pictures" beside the test executable; made when missing.
std::filesystem::path picturesFolder();

// What the X server shows now, without the pointer, as the PNG `name` in the pictures folder;
// false when it could not be taken.
bool grabScreen(const std::string& name);
// Grabs the X server's picture as `name` until it shows more than one colour, which it does once
// a program's window has painted over the empty screen; false when it still showed one colour
// (or could not be taken) after `timeout`.
bool grabPaintedScreen(const std::string& name, std::chrono::milliseconds timeout);

// The frames a journey's video export writes: the first ten frame times of its showcase, a
// third of a second at 30 fps (setShowcaseVideoFrameLimitForTests). A journey checks the whole
// path of an export (render, encode, container, the file read back by its peers), not a video's
// length, and every 1080p frame costs the software renderer about a second.
inline constexpr int kJourneyVideoFrames = 10;

// The first video stream of an MP4 as ffprobe reads it, its frames counted.
struct ProbedVideo {
  bool read = false;  // ffprobe read the file and found a video stream
  std::string codec;
  int width = 0, height = 0;
  std::string rate;  // "30/1"
  int frames = 0;
  double seconds = 0;  // the stream's duration as the file gives it
  std::string output;  // what ffprobe said, for failure messages
};
ProbedVideo probeVideo(const std::filesystem::path& path);

// exiftool's reading of a PNG: empty when it carries an sRGB profile and no alpha, else what
// is wrong with exiftool's output.
std::string pngPeerProblem(const std::filesystem::path& path);

// `unzip -t` and Python's zipfile on a project file: empty when both accept it, else what
// they said.
std::string archivePeerProblem(const std::filesystem::path& path);

}  // namespace vellicor::journeys
