#include "app/layers/text/text_on_path_layout.h"

namespace kestrune {

const char* pathBaselineName(PathBaseline baseline) {
  switch (baseline) {
    case PathBaseline::on: return "on";
    case PathBaseline::above: return "above";
    case PathBaseline::below: return "below";
  }
  return "on";
}

std::string toString(PathBaseline baseline) { return std::string("PathBaseline.") + pathBaselineName(baseline); }

}  // namespace kestrune
