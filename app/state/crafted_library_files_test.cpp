// The user libraries of gradients, contours and layer styles over files that hold one value
// nested 100,000 arrays deep, where their stores keep them: each library loads in a forked
// child held to bounds of CPU time and memory, reads nothing of that file, and the file is kept
// aside whole with the person told. The same files with the value nested shallowly read their
// entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "app/services/contour/user_contour_library.h"
#include "app/services/style/layer_style_library.h"
#include "app/state/gradient_library_state.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::await;

constexpr std::uint64_t kPeakBoundBytes = std::uint64_t(1126) << 20;  // 1.1 GiB

std::string nested(int levels) { return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']'); }

const char* const kStops = R"("stops":[{"color":4294901760,"position":0.0},{"color":4278190335,"position":1.0}])";

// A library file whose last entry holds `value` where a number or a list belongs.
std::string gradientsFile(const std::string& value) {
  const std::string gradient = std::string(R"({"type":"gradient","gradientType":"linear","angle":1.57,)") + kStops;
  return R"({"gradients":[{"id":"grad_1","name":"Gradient 1","gradient":)" + gradient +
         R"(}},{"id":"grad_2","name":"Gradient 2","gradient":)" + gradient + R"(,"radius":)" + value +
         R"(}}],"version":1})";
}
std::string contoursFile(const std::string& value) {
  return R"({"contours":[{"id":"user:c1","name":"S curve","contour":{"pts":[0.0,)" + value +
         R"(,0.3,0.7,1.0,1.0],"c":[2],"id":"user:c1"}}]})";
}
std::string stylesFile(const std::string& value) {
  return R"({"styles":[{"id":"style_1","name":"Shadow","effects":[{"type":"drop_shadow","id":"fx","isEnabled":true,)"
         R"("opacity":1.0,"blendMode":)" +
         value + R"(}]}]})";
}

struct LibraryCase {
  const char* what;
  fs::path file;  // under the data folder
  std::function<std::string(const std::string&)> text;
  std::size_t entriesOfTheShallowFile;
  // Loads the library over its store in this process; answers how many entries it holds.
  std::function<std::size_t()> load;
};

std::vector<LibraryCase> libraryCases() {
  return {
      {"gradients", "gradients/library.json", gradientsFile, 2,
       [] {
         JsonFileStore store("gradients", "library.json");
         GradientLibraryNotifier library(&store);
         await(library.loaded());
         return library.state().size();
       }},
      {"contours", "contours/library.json", contoursFile, 1,
       [] {
         JsonFileStore store("contours", "library.json");
         UserContourLibrary library(store);
         await(library.load().get());
         return library.items().size();
       }},
      {"layer styles", "styles/library.json", stylesFile, 1,
       [] {
         JsonFileStore store("styles", "library.json");
         LayerStyleLibrary library(store);
         await(library.load().get());
         return library.items().size();
       }},
  };
}

class CraftedLibraryFiles : public testing::StorageTest {};

TEST_F(CraftedLibraryFiles, AValueNestedTooDeepIsRefusedWithTheFileKeptAsideAndThePersonTold) {
  const std::vector<LibraryCase> cases = libraryCases();
  const std::string deep = nested(100000);
  for (const LibraryCase& c : cases) put(data() / c.file, c.text(deep));

  toolkit::testing::CampaignOptions options;
  options.caseCount = cases.size();
  options.workers = int(cases.size());  // one process each, so each peak is its own
  options.caseTimeout = std::chrono::milliseconds(10000);
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    std::vector<JsonStoreRefusal> told;
    JsonFileStore::setRefusalListener([&told](const JsonStoreRefusal& r) { told.push_back(r); });
    const std::size_t entries = cases[i].load();
    JsonFileStore::setRefusalListener({});
    if (entries != 0) throw std::runtime_error("read " + std::to_string(entries) + " entries");
    if (told.size() != 1 || told[0].keptAs.empty()) throw std::runtime_error("the refusal was not told");
    return 0;
  };
  const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
  EXPECT_EQ(report.casesRun, cases.size());
  for (const auto& fault : report.faults) ADD_FAILURE() << cases[fault.index].what << ": " << fault.what;
  EXPECT_LT(report.peakRiseBytes, kPeakBoundBytes);
  for (const LibraryCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(fs::exists(data() / c.file));
    EXPECT_TRUE(get(data() / (c.file.string() + ".unreadable")) == c.text(deep)) << "the file kept aside differs";
  }
}

TEST_F(CraftedLibraryFiles, TheSameFilesNestedWithinTheLimitReadTheirEntries) {
  for (const LibraryCase& c : libraryCases()) {
    SCOPED_TRACE(c.what);
    put(data() / c.file, c.text("1"));
    EXPECT_EQ(c.load(), c.entriesOfTheShallowFile);
    EXPECT_TRUE(fs::exists(data() / c.file));
  }
}

}  // namespace
}  // namespace kestrune
