/*
 * Builds the strings that serve as map keys for faces and families, and keeps no state.
 */
#include "app/core/fonts/font_face_key.h"

#include <QString>

namespace kestrune {

std::string fontFaceKey(int weight, bool italic) { return std::to_string(weight) + (italic ? "i" : ""); }

std::string familyMatchKey(const std::string& family) {
  return QString::fromStdString(family).toLower().toStdString();
}

}  // namespace kestrune
