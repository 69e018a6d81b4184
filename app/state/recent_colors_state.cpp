/*
 * Keeps a newest-first list of recently used fills, read from the preferences on construction and
 * written back after each addition. Solid colours are stored as plain integers and other fills as
 * their own JSON. Stored elements that cannot be read are skipped one by one, so one bad entry
 * does not cost the rest.
 */
#include "app/state/recent_colors_state.h"

#include <cstdint>
#include <exception>

#include "toolkit/core/json_text.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

namespace {

FillStylePtr decodeEntry(const nlohmann::ordered_json& element) {
  if (element.is_number_integer()) {
    // The low 32 bits, as a 32-bit colour value reads any integer.
    const auto value = element.is_number_unsigned() ? element.get<std::uint64_t>()
                                                    : static_cast<std::uint64_t>(element.get<std::int64_t>());
    // A colour stored as a negative number reads the same as its unsigned form: -16777216 and
    // 4278190080 both give 0xFF000000.
    return std::make_shared<const SolidFill>(Color::fromArgb(static_cast<std::uint32_t>(value & 0xFFFFFFFFu)));
  }
  if (!element.is_object()) return nullptr;
  try {
    FillStylePtr fill = FillStyle::fromJson(element);
    if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get())) {
      // A gradient with fewer than two stops is dropped like an unreadable entry.
      if (gradient->stops.size() < 2) return nullptr;
    }
    return fill;
  } catch (const std::exception&) {
    return nullptr;
  }
}

nlohmann::ordered_json encodeEntry(const FillStyle& fill) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) return solid->color.toArgb();
  return fill.toJson();
}

}  // namespace

RecentColorsNotifier::RecentColorsNotifier(std::shared_ptr<toolkit::KeyValuePreferences> store)
    : toolkit::StateNotifier<RecentFillList>({}), store_(std::move(store)) {
  // The parameter hides the method of the same name and has been moved from, hence the explicit
  // this->.
  const std::optional<std::string> text = this->store().getString(kRecentColorsPreference);
  if (!text) return;
  std::optional<RecentFillList> loaded = decode(*text);
  if (loaded && !loaded->empty()) setState(std::move(*loaded));
}

toolkit::KeyValuePreferences& RecentColorsNotifier::store() const {
  return store_ ? *store_ : toolkit::preferences();
}

// Solids are compared by the 32-bit value that is stored, so two colours that would be saved alike
// count as one.
bool RecentColorsNotifier::same(const FillStyle& a, const FillStyle& b) {
  const auto* sa = dynamic_cast<const SolidFill*>(&a);
  const auto* sb = dynamic_cast<const SolidFill*>(&b);
  if (sa && sb) return sa->color.toArgb() == sb->color.toArgb();
  return a.equals(b);
}

void RecentColorsNotifier::add(const Color& color) { addFill(std::make_shared<const SolidFill>(color)); }

void RecentColorsNotifier::addFill(FillStylePtr fill) {
  if (!fill) return;
  RecentFillList next;
  next.reserve(kLimit);
  next.push_back(fill);
  // The new fill goes first and its older equal is left out: adding B to A, B, C gives B, A, C. At
  // the limit the oldest entries fall off.
  for (const FillStylePtr& entry : state()) {
    if (next.size() == kLimit) break;
    if (!same(*entry, *fill)) next.push_back(entry);
  }
  setState(next);
  // The store's own failures are not reported.
  (void)store().setString(kRecentColorsPreference, encode(next));
}

std::optional<RecentFillList> RecentColorsNotifier::decode(const std::string& text) {
  const nlohmann::ordered_json json = toolkit::parseJsonTextOrDiscarded<nlohmann::ordered_json>(text);
  // Text that is no array gives none, whereas an array without usable entries gives an empty list.
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  RecentFillList list;
  for (const auto& element : json) {
    // The limit counts decoded fills, so skipped elements take up no room.
    if (list.size() == kLimit) break;
    if (FillStylePtr fill = decodeEntry(element)) list.push_back(std::move(fill));
  }
  return list;
}

std::string RecentColorsNotifier::encode(const RecentFillList& list) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const FillStylePtr& fill : list) array.push_back(encodeEntry(*fill));
  return array.dump();
}

const toolkit::StateNotifierProvider<RecentColorsNotifier> recentColorsProvider(
    [](toolkit::Ref&) { return std::make_unique<RecentColorsNotifier>(); }, "recentColors");

}  // namespace kestrune
