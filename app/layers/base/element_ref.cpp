/*
 * Turns an element link into JSON, text and a hash, and reads it back leniently: a bad id rejects
 * the whole link, while a bad revision falls back to 1.
 */
#include "app/layers/base/element_ref.h"

#include <cmath>

#include "app/core/json_read.h"
#include "app/layers/base/ordered_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

Json ElementRef::toJson() const {
  Json j;
  j["id"] = id;
  j["rev"] = rev;
  return j;
}

std::optional<ElementRef> ElementRef::fromJson(const Json& value) {
  const Json* id = ordered_read::present(value, "id");
  if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  ElementRef ref{id->get<std::string>(), 1};
  if (const Json* rev = ordered_read::present(value, "rev")) {
    // Unsigned goes first because the library's integer test also accepts unsigned values; a value
    // above INT64_MAX is held there instead of wrapping to a negative revision.
    if (rev->is_number_unsigned()) {
      const auto u = rev->get<std::uint64_t>();
      ref.rev = u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    } else if (rev->is_number_integer()) {
      ref.rev = rev->get<std::int64_t>();
    } else if (const auto d = ordered_read::finiteNumber(*rev)) {
      const double t = std::trunc(*d);
      // 9.2e18 lies just below 2^63 (about 9.223e18), so the cast only sees values that fit; 2.9
      // becomes 2 and 1e19 becomes INT64_MAX.
      ref.rev = t >= 9.2e18 ? INT64_MAX : t <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(t);
    }
  }
  return ref;
}

std::string ElementRef::toString() const { return "ElementRef(" + id + ", rev " + std::to_string(rev) + ")"; }

}  // namespace kestrune

std::size_t std::hash<kestrune::ElementRef>::operator()(const kestrune::ElementRef& ref) const noexcept {
  std::size_t seed = std::hash<std::string>{}(ref.id);
  kestrune::hashCombine(seed, ref.rev);
  return seed;
}
