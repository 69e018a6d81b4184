#pragma once
// Values of the app-icon studio's settings: the corner badge, the backdrop behind the icon and
// the design brief of the app.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/services/templates/appicon_vocabulary.h"

namespace kestrune {

struct AppIconBadge {
  bool enabled = false;
  std::string text = "BETA";
  AppIconCorner corner = AppIconCorner::topRight;
  std::uint32_t colorArgb = 0xFFE5484Du;
  std::uint32_t textColorArgb = 0xFFFFFFFFu;
  AppIconBadgeStyle style = AppIconBadgeStyle::ribbon;
  double size = 1.0;

  // {"enabled", "text", "corner", "colorArgb", "textColorArgb", "style", "size"} in this order.
  nlohmann::ordered_json toJson() const;
  // Absent keys give the default badge; unknown corner or style names fall back to topRight
  // and ribbon. "enabled" not a bool, "text" not a string, a colour not an integer or "size"
  // not a number throws JsonFormatError.
  static AppIconBadge fromJson(const nlohmann::ordered_json& json);

  bool operator==(const AppIconBadge&) const = default;
};

struct AppIconBackdrop {
  AppIconBackdropKind kind = AppIconBackdropKind::theme;
  FillStylePtr fill = whiteFill();
  std::optional<std::string> imagePath;

  static const FillStylePtr& whiteFill();

  // {"kind", "fill", "imagePath" (only when set)}.
  nlohmann::ordered_json toJson() const;
  // Kind image without an image path reads as theme. An "imagePath" that is not a string
  // throws JsonFormatError, a "fill" that is not an object FillStyleFormatError (as do the
  // fill reader's own failures).
  static AppIconBackdrop fromJson(const nlohmann::ordered_json& json);

  bool operator==(const AppIconBackdrop& o) const {
    return kind == o.kind && fillStylesEqual(fill, o.fill) && imagePath == o.imagePath;
  }
};

// The design brief. Every value is made by `capped`: the name holds at most 30 and the avoid
// text at most 60 user-perceived characters, both without surrounding white space, and at
// most three distinct vibes in the order given.
class AppIconBrief {
 public:
  AppIconBrief() = default;

  static constexpr std::size_t kMaxNameLength = 30;
  static constexpr std::size_t kMaxAvoidLength = 60;
  static constexpr std::size_t kMaxVibes = 3;

  static AppIconBrief capped(const std::string& avoid = {}, std::optional<AppIconCategory> category = std::nullopt,
                             const std::string& name = {}, const std::vector<AppIconVibe>& vibes = {});

  const std::string& name() const { return name_; }
  const std::optional<AppIconCategory>& category() const { return category_; }
  const std::vector<AppIconVibe>& vibes() const { return vibes_; }
  const std::string& avoid() const { return avoid_; }

  // No name, category, vibe or avoid text.
  bool isEmpty() const { return name_.empty() && !category_ && vibes_.empty() && avoid_.empty(); }

  struct Changes {
    std::optional<std::string> avoid{};
    std::optional<AppIconCategory> category{};
    bool clearCategory = false;
    std::optional<std::string> name{};
    std::optional<std::vector<AppIconVibe>> vibes{};
  };
  // The named values replace the old ones (clearCategory wins over a category), capped again.
  AppIconBrief copyWith(const Changes& c) const;

  // "name", "category", "vibes" and "avoid", each only when set.
  nlohmann::ordered_json toJson() const;
  // Never fails: a value that is not an object gives the empty brief, values of the wrong
  // type or names that match nothing are left out.
  static AppIconBrief fromJson(const nlohmann::ordered_json& json);

  bool operator==(const AppIconBrief&) const = default;
  std::size_t hashCode() const;

 private:
  std::string name_;
  std::optional<AppIconCategory> category_;
  std::vector<AppIconVibe> vibes_;
  std::string avoid_;
};

}  // namespace kestrune
