/*
 * Converts the recent-file entries and their times to and from stored text, and makes changed
 * copies of the project state. Reading is lenient at the entry level: text that is not a usable
 * entry object becomes a bare path, and an unreadable time is left out while the entry stays. Time
 * parsing itself is strict and accepts the text only if all of it is consumed and the date exists.
 * The copy functions leave their source untouched.
 */
#include "app/state/project_state.h"

#include <ctime>
#include <cstdio>

#include "app/core/localization.h"
#include "app/services/platform/file_names.h"
#include "toolkit/core/json_text.h"

namespace kestrune {

LocalDateTime localNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::string isoLocalText(LocalDateTime time) {
  // floor rounds towards the past, so the remainder is 0 to 999999 even before 1970, where
  // truncation would make it negative.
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
  // Both separators count on every platform, so a path stored with backslashes still gives the
  // right name.
  const std::size_t cut = path.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  // For "report.final.pdf" the last dot is at index 12, giving "report.final"; a dot at index 0 is
  // part of the name.
  const std::size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) return last.substr(0, dot);
  return last;
}

std::optional<LocalDateTime> parseIsoLocal(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::size_t at = 0;
  // Reads exactly `count` digits and moves `at` only on success; a short or non-digit field fails.
  auto digits = [&](int count, int& out) {
    if (at + static_cast<std::size_t>(count) > text.size()) return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text[at + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    at += static_cast<std::size_t>(count);
    return true;
  };
  // Consumes the character only when it matches, so it can also probe for optional parts such as
  // seconds, the fraction and "Z".
  auto expect = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day)) return std::nullopt;
  long long micros = 0;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    if (!digits(2, hour) || !expect(':') || !digits(2, minute)) return std::nullopt;
    if (expect(':')) {
      if (!digits(2, second)) return std::nullopt;
      if (expect('.')) {
        int taken = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          // Digits after the sixth are consumed but dropped: ".1234567" gives 123456.
          if (taken < 6) micros = micros * 10 + (text[at] - '0');
          ++taken;
          ++at;
        }
        if (taken == 0) return std::nullopt;
        // Scales short fractions to microseconds: ".25" is read as 25 and multiplied by ten four
        // times, giving 250000.
        for (int i = taken; i < 6; ++i) micros *= 10;
      }
    }
  }
  const bool utc = expect('Z');
  // Leftover text fails the whole parse, which also refuses numeric offsets such as "+02:00".
  if (at != text.size()) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  // Both calls normalise `fields` in place, which the day check below depends on.
  const std::time_t t = utc ? timegm(&fields) : std::mktime(&fields);
  // -1 is the error value but also the real second before the epoch, which falls in 1969 or 1970
  // depending on the zone.
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
  if (fields.tm_mday != day) return std::nullopt;  // a day the month does not have
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::from_time_t(t)) +
         std::chrono::microseconds(micros);
}

RecentFileEntry RecentFileEntry::fromStored(const std::string& stored) {
  const auto first = stored.find_first_not_of(" \t\r\n");
  const auto last = stored.find_last_not_of(" \t\r\n");
  const std::string text = first == std::string::npos ? std::string() : stored.substr(first, last - first + 1);
  if (!text.empty() && text.front() == '{') {
    const nlohmann::json j = toolkit::parseJsonTextOrDiscarded<nlohmann::json>(text);
    if (j.is_object() && j.contains("path") && j["path"].is_string()) {
      const auto name = j.find("name");
      const auto thumb = j.find("thumbnailPath");
      // A name or thumbnail may be absent, but one of the wrong type rejects the object and the
      // whole text becomes the path.
      const bool nameOk = name == j.end() || name->is_string();
      const bool thumbOk = thumb == j.end() || thumb->is_string();
      if (nameOk && thumbOk) {
        RecentFileEntry e;
        e.path = j["path"].get<std::string>();
        e.name = name != j.end() ? name->get<std::string>() : nameFromPath(e.path);
        if (thumb != j.end()) e.thumbnailPath = thumb->get<std::string>();
        const auto modified = j.find("modifiedAt");
        // An unreadable time costs only the time; the entry is still used.
        if (modified != j.end() && modified->is_string()) e.modifiedAt = parseIsoLocal(modified->get<std::string>());
        return e;
      }
    }
  }
  return RecentFileEntry{text, nameFromPath(text), std::nullopt, std::nullopt};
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
  // The clear flags are applied after the values, which is what makes them win when both are
  // given.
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
