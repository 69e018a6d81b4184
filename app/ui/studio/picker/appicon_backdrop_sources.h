#pragma once
// The stock photo topics the backdrop pickers offer as chips: a label (shown localized) and
// the query sent as written in every language.
#include <string>
#include <vector>

namespace kestrune {

struct AppIconBackdropTopic {
  std::string label;
  std::string query;
};

const std::vector<AppIconBackdropTopic>& appIconBackdropTopics();
// The query of the topic with that (English) label; empty for an unknown label.
std::string backdropTopicQuery(const std::string& label);

}  // namespace kestrune
