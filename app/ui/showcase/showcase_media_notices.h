#pragma once
// The notices the showcase viewport shows when screen media cannot be used. The caller keeps
// the set of paths already reported for its own lifetime, so each path is reported once.
#include <set>
#include <string>

namespace kestrune {

// "Your icon %@ could not be found." with the file's name, once per path.
void showShowcaseMissingIconNotice(const std::string& path, std::set<std::string>& notifiedPaths);
// "%@ could not be found. The App icon screen is shown instead." with the file's name, once per path.
void showShowcaseMissingScreenNotice(const std::string& path, std::set<std::string>& notifiedPaths);
// "Preparing video".
void showShowcasePreparingVideoNotice();

// The text after the last "/" or "\".
std::string showcaseFileNameOf(const std::string& path);

}  // namespace kestrune
