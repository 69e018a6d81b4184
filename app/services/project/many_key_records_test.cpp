// Layer records holding tens of thousands of keys the codecs do not know, of every kind that
// keeps them (and of the records nested in groups and smart objects): each reads as its kind
// and writes its unknown keys back in their order, in a forked child whose CPU time is held to
// a bound that a cost growing with the square of the keys passes many times over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/generators/generator_families.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/services/project/layer_codec_test_util_test.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using codec_test::baseRecordOf;
using codec_test::kNoAssets;

constexpr int kExtraKeys = 50000;

// The record with the extra keys "k0" ... appended, without the search of an ordered insert.
Json withExtraKeys(Json record, const std::string& prefix = "k") {
  auto& members = static_cast<Json::object_t::Container&>(record.get_ref<Json::object_t&>());
  for (int i = 0; i < kExtraKeys; ++i) members.emplace_back(prefix + std::to_string(i), i);
  return record;
}

Json shapeRecord(const std::string& id) {
  Json r = baseRecordOf("shape", id);
  r["shapeType"] = "rectangle";
  r["fillStyle"] = {{"type", "solid"}, {"color", 4279287904u}};
  return r;
}

// Whether the object's last kExtraKeys members are the extra keys in their order.
::testing::AssertionResult endsWithExtraKeys(const Json& record, const std::string& prefix = "k") {
  if (!record.is_object() || record.size() < std::size_t(kExtraKeys)) {
    return ::testing::AssertionFailure() << "not an object of " << kExtraKeys << " keys";
  }
  auto it = record.begin();
  std::advance(it, record.size() - std::size_t(kExtraKeys));
  for (int i = 0; i < kExtraKeys; ++i, ++it) {
    if (it.key() != prefix + std::to_string(i) || it.value() != i) {
      return ::testing::AssertionFailure() << "member " << i << " of the kept keys is " << it.key();
    }
  }
  return ::testing::AssertionSuccess();
}

struct KindCase {
  const char* kind;
  Json record;
  // Checks the record written back (beyond its own kept keys); throws what is wrong.
  std::function<void(const Json& written)> nested;
};

std::vector<KindCase> kindCases() {
  std::vector<KindCase> cases;
  cases.push_back({"shape", withExtraKeys(shapeRecord("s")), nullptr});
  Json drawing = baseRecordOf("drawing", "d");
  drawing["strokes"] = Json::array();
  cases.push_back({"drawing", withExtraKeys(drawing), nullptr});
  Json icon = baseRecordOf("vector_icon", "v");
  icon["svgPath"] = "M0 0L10 10L0 10Z";
  cases.push_back({"vector_icon", withExtraKeys(icon), nullptr});
  Json generator = baseRecordOf("generator", "g");
  generator["recipe"] = {{"family", "pixel"}, {"token", "noise"}, {"params", {{"amount", 0.5}}}};
  cases.push_back({"generator", withExtraKeys(generator), nullptr});

  const auto childKeysKept = [](const char* list) {
    return [list](const Json& written) {
      if (!endsWithExtraKeys(written.at(list).at(0), "c")) throw std::runtime_error(std::string(list) + " lost its keys");
    };
  };
  Json group = baseRecordOf("group", "p");
  group["children"] = Json::array({withExtraKeys(shapeRecord("child"), "c")});
  cases.push_back({"group", withExtraKeys(group), childKeysKept("children")});
  Json smart = baseRecordOf("smartObject", "o");
  smart["content"] = Json::array({withExtraKeys(shapeRecord("inner"), "c")});
  smart["smartFilters"] = Json::array(
      {withExtraKeys(Json{{"id", "f1"}, {"kind", "hologram"}}, "c"),
       Json{{"id", "f2"}, {"kind", "filter"}, {"specId", "gaussian_blur"}, {"values", {{"radius", 2}}}}});
  cases.push_back({"smartObject", withExtraKeys(smart), [childKeysKept](const Json& written) {
                     childKeysKept("content")(written);
                     childKeysKept("smartFilters")(written);
                   }});
  return cases;
}

TEST(ManyKeyRecords, EveryKindKeepsFiftyThousandUnknownKeysInOrderWithinACpuBound) {
  const std::vector<KindCase> cases = kindCases();
  toolkit::testing::CampaignOptions options;
  options.caseCount = cases.size();
  options.workers = 1;
  options.caseTimeout = std::chrono::milliseconds(10000);
  options.setUpWorker = [] {
    installGeneratorFamilies();
    installFilterSmartEntryReaders();
  };
  options.runCase = [&cases](std::size_t i) -> std::uint64_t {
    const KindCase& c = cases[i];
    const EditorLayerPtr layer = layerFromJson(c.record, kNoAssets);
    if (layer->kindName().starts_with("kept:")) throw std::runtime_error("read as a kept record");
    const LayerJson written = layerToJson(*layer);
    if (!endsWithExtraKeys(written.record)) throw std::runtime_error("its own keys were not kept in order");
    if (c.nested) c.nested(written.record);
    return 0;
  };
  const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
  EXPECT_EQ(report.casesRun, cases.size());
  for (const auto& fault : report.faults) ADD_FAILURE() << cases[fault.index].kind << ": " << fault.what;
}

}  // namespace
}  // namespace kestrune::project
