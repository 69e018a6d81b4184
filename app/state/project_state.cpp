#include "app/state/project_state.h"

#include <ctime>
#include <cstdio>

#include "app/core/localization.h"
#include "app/services/platform/file_names.h"

namespace kestrune {

LocalDateTime localNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::string isoLocalText(LocalDateTime time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const long long micros = (time - seconds).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros / 1000);
  std::string out = text;
  if (micros % 1000 != 0) {
    std::snprintf(text, sizeof text, "%03lld", micros % 1000);
    out += text;
  }
  return out;
}

RecentFileEntry RecentFileEntry::copyWith(const Changes& changes) const {
  RecentFileEntry next = *this;
  if (changes.path) next.path = *changes.path;
  if (changes.thumbnailPath) next.thumbnailPath = *changes.thumbnailPath;
  return next;
}

std::string RecentFileEntry::nameFromPath(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) return last.substr(0, dot);
  return last;
}

nlohmann::ordered_json RecentFileEntry::toJson() const {
  nlohmann::ordered_json out;
  out["path"] = path;
  out["name"] = name;
  if (thumbnailPath) out["thumbnailPath"] = *thumbnailPath;
  if (modifiedAt) out["modifiedAt"] = isoLocalText(*modifiedAt);
  return out;
}

ProjectState ProjectState::copyWith(const Changes& c) const {
  ProjectState next = *this;
  if (c.cloud) next.cloud = *c.cloud;
  if (c.deviceId) next.deviceId = *c.deviceId;
  if (c.filePath) next.filePath = *c.filePath;
  if (c.isDirty) next.isDirty = *c.isDirty;
  if (c.lastSavedAt) next.lastSavedAt = *c.lastSavedAt;
  if (c.recentFiles) next.recentFiles = *c.recentFiles;
  if (c.clearCloud) next.cloud.reset();
  if (c.clearDevice) next.deviceId.reset();
  if (c.clearFilePath) next.filePath.reset();
  return next;
}

std::string ProjectState::displayName() const {
  if (!filePath) return localized("Untitled");
  return ProjectFile::displayName(*filePath);
}

bool ProjectState::sameBinding(const ProjectState& o) const {
  return filePath == o.filePath && isDirty == o.isDirty && lastSavedAt == o.lastSavedAt && cloud == o.cloud &&
         deviceId == o.deviceId;
}

}  // namespace kestrune
