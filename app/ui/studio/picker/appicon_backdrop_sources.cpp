/*
 * Holds one fixed topic list and looks queries up in it by exact label, so "Mesh" gives "mesh
 * gradient blur" and "mesh" gives an empty string.
 */
#include "app/ui/studio/picker/appicon_backdrop_sources.h"

namespace kestrune {

const std::vector<AppIconBackdropTopic>& appIconBackdropTopics() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<AppIconBackdropTopic> topics = {
      {"Abstract", "abstract background"},     {"Gradient", "gradient background"},
      {"Mesh", "mesh gradient blur"},          {"Bokeh", "bokeh lights blur"},
      {"Texture", "paper texture minimal"},    {"Minimal", "minimal solid background"},
  };
  return topics;
}

std::string backdropTopicQuery(const std::string& label) {
  for (const auto& topic : appIconBackdropTopics()) {
    if (topic.label == label) return topic.query;
  }
  return {};
}

}  // namespace kestrune
