// The readers of JSON values from outside (generator recipes, smart-filter entries, filter
// wire objects, template records, design catalog files and the user libraries' entries) over
// values of 50,000 keys and values nested 100,000 deep, each case in a forked child held to a
// CPU bound: the many keys read, and are kept where the reader keeps them, at a cost well inside
// the bound, and the deep values are refused by the reader's own refusal, never ending the
// process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/json_read.h"
#include "app/generators/generator_families.h"
#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/layers/generator/generator_recipe.h"
#include "app/layers/smart_object/smart_filter_entry.h"
#include "app/services/catalog/catalog_json.h"
#include "app/services/catalog/font_family_meta.h"
#include "app/services/contour/user_contour_library.h"
#include "app/services/style/layer_style_library.h"
#include "app/services/templates/design/design_template_meta.h"
#include "app/state/gradient_library_state.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Large enough that searching every earlier key for each new one would take about 1.25 billion
// comparisons, which is what the CPU bound is there to catch.
constexpr int kKeys = 50000;

// An object with the given members and `kKeys` more named prefix + i (valued `value(i)`),
// appended without the search of an ordered insert.
Json withKeys(Json object, const std::string& prefix = "k", const std::function<Json(int)>& value = nullptr) {
  // Container is the vector beneath the ordered map, so appending does not slow down as members
  // are added. Nothing checks for duplicates here: prefix and index must not form a key the object
  // already has.
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  // Without a value function each member holds its own index, from "k0": 0 to "k49999": 49999.
  for (int i = 0; i < kKeys; ++i) members.emplace_back(prefix + std::to_string(i), value ? value(i) : Json(i));
  return object;
}

// Arrays nested `levels` deep, built without recursion.
Json nestedArrays(int levels) {
  // The root counts as the first level, which is why the loop starts at 1: three levels give
  // [[[]]], and one gives [].
  Json root = Json::array();
  Json* innermost = &root;
  for (int i = 1; i < levels; ++i) {
    innermost->push_back(Json::array());
    // The pointer stays valid because each array gets just one element, so nothing is ever pushed
    // beside the array it points to.
    innermost = &innermost->back();
  }
  return root;
}

// Throws instead of using a gtest expectation, because a failure recorded in a forked child would
// stay in that child's memory.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Passes only when read throws JsonFormatError with exactly this message. Another exception type
// goes through and fails the case with its own text; a normal return ends in "not refused".
template <typename Read>
void expectFormatError(Read&& read, const std::string& message) {
  try {
    read();
  } catch (const JsonFormatError& e) {
    check(e.what() == message, std::string("refused with ") + e.what());
    return;
  }
  throw std::runtime_error("not refused");
}

struct ReaderCase {
  const char* what;
  std::function<void()> run;  // throws what is wrong
};

std::vector<ReaderCase> readerCases() {
  // The cases capture these values by copy, since they run after this function has returned.
  const Json pixel = {{"family", "pixel"}, {"token", "noise"}, {"params", {{"amount", 0.5}}}};
  const Json blur = {{"id", "f"}, {"kind", "filter"}, {"specId", "gaussian_blur"}, {"values", {{"radius", 2}}}};
  return {
      {"recipe of many keys",
       [pixel] { check(GeneratorRecipe::fromJson(withKeys(pixel)) != nullptr, "not read"); }},
      {"recipe nested deep",
       [pixel] {
         Json recipe = pixel;
         // The assignment moves the nested arrays in. A copy would recurse once per level and
         // could use up the stack before the reader saw the value.
         recipe["params"]["amount"] = nestedArrays(100000);
         expectFormatError([&] { GeneratorRecipe::fromJson(recipe); }, "the recipe nests deeper than 256 levels");
       }},
      {"smart-filter entry of many keys kept",
       [] {
         const Json stored = withKeys(Json{{"id", "e"}, {"kind", "hologram"}});
         const SmartFilterEntryPtr entry = SmartFilterEntry::fromJson(stored);
         // Equality on ordered_json compares members in order, so this fails on a lost, changed or
         // moved key among the 50,002.
         check(entry && entry->toJson() == stored, "not kept as read");
       }},
      {"smart-filter entries nested deep",
       [blur] {
         // An unknown kind is otherwise kept as it came, as the case before shows, so the null
         // result here has to come from the depth.
         Json unknown = {{"id", "e"}, {"kind", "hologram"}};
         unknown["beam"] = nestedArrays(100000);
         check(!SmartFilterEntry::fromJson(unknown), "an unknown entry was kept");
         Json filter = blur;
         filter["values"]["radius"] = nestedArrays(100000);
         check(!SmartFilterEntry::fromJson(filter), "a filter entry was kept");
         Json spec = blur;
         // The depth now sits in the field that names the filter, and the call below goes straight
         // to readFilterSmartEntry, so that reader itself has to refuse it.
         spec["specId"] = nestedArrays(100000);
         check(!readFilterSmartEntry(spec, "f", true), "a filter entry was read");
       }},
      {"filter wire of many keys",
       [] {
         const WireResult read = valuesFromWire(*filterSpecById("gaussian_blur"), withKeys(Json{{"radius", 2}}));
         const auto* error = std::get_if<WireError>(&read);
         // rfind with position 0 is a prefix test, which leaves the rest of the message free. The
         // first added key, not "radius", must be the one named.
         check(error && error->message.rfind("gaussian_blur has no parameter \"k0\"", 0) == 0, "not refused by name");
       }},
      {"filter wire nested deep",
       [] {
         Json values = {{"radius", 2}};
         values["radius"] = nestedArrays(100000);
         const WireResult read = valuesFromWire(*filterSpecById("gaussian_blur"), values);
         const auto* error = std::get_if<WireError>(&read);
         check(error && error->message == "gaussian_blur values nest deeper than 256 levels", "not refused");
       }},
      {"template record of many roles and colour slots",
       [] {
         // The longest text is 13 characters and a terminator, so 16 bytes hold it: index 49999
         // gives "#ff00c34f:ink".
         char hex[16];
         const Json record = {
             {"templateId", "t"},
             {"roles", withKeys(Json::object(), "L", [](int) { return Json("headline"); })},
             {"colorSlots", [&] {
                Json slots = Json::object();
                auto& members = static_cast<Json::object_t::Container&>(slots.get_ref<Json::object_t&>());
                for (int i = 0; i < kKeys; ++i) {
                  std::snprintf(hex, sizeof hex, "#ff%06x:ink", i);
                  members.emplace_back(hex, "contrast");
                }
                return slots;
              }()}};
         const DesignTemplateMeta meta = DesignTemplateMeta::fromJson(record);
         check(meta.roles.size() == std::size_t(kKeys) && meta.colorSlots.size() == std::size_t(kKeys), "entries lost");
         const Json written = meta.toJson();
         check(written.at("roles") == record.at("roles") && written.at("colorSlots") == record.at("colorSlots"),
               "not written back as read");
       }},
      {"template record nested deep",
       [] {
         Json record = {{"templateId", "t"}};
         record["tokens"] = {{"accent", nestedArrays(100000)}};
         expectFormatError([&] { DesignTemplateMeta::fromJson(record); },
                           "the template record nests deeper than 256 levels");
       }},
      {"catalog row of many keys",
       [] {
         const Json file = {{"kind", "fonts"},
                            {"schemaVersion", 1},
                            {"items", Json::array({withKeys(Json{{"id", "inter"}, {"family", "Inter"}, {"weights", {400}}})})}};
         const CatalogFile<FontFamilyMeta> read =
             decodeCatalogFile<FontFamilyMeta>(file.dump(), "fonts", &FontFamilyMeta::fromJson);
         check(read.items.size() == 1 && read.dropped == 0, "the row was not read");
       }},
      {"catalog file nested deep",
       [] {
         // Written directly as text, because dumping a Json value this deep would recurse once per
         // level in the test itself.
         const std::string deep = std::string(100000, '[') + std::string(100000, ']');
         const std::string file = R"({"kind":"fonts","schemaVersion":1,"items":[{"id":"inter","family":"Inter",)"
                                  R"("weights":[400],"label":)" + deep + "}]}";
         const CatalogFile<FontFamilyMeta> read = decodeCatalogFile<FontFamilyMeta>(file, "fonts", &FontFamilyMeta::fromJson);
         // Only the items are checked, so it does not matter whether the reader refuses the whole
         // file or just drops the row.
         check(read.items.size() == 0, "the file was read");
       }},
      {"library entries of many keys",
       [] {
         check(UserContour::fromJson(withKeys(Json{{"id", "user:c"}, {"name", "n"}, {"contour", {{"pts", {0, 0, 1, 1}}}}}))
                   .has_value(),
               "contour not read");
         const std::optional<LayerStylePreset> style = LayerStylePreset::fromJson(
             Json{{"id", "s"}, {"name", "n"}, {"effects", Json::array({withKeys(Json{{"type", "drop_shadow"}})})}});
         // The one extra member is "type", so the effect must have 50,001.
         check(style && style->effects.at(0).size() == std::size_t(kKeys) + 1, "style effect not kept whole");
       }},
      {"library entries nested deep",
       [] {
         Json contour = {{"id", "user:c"}, {"name", "n"}};
         contour["contour"] = {{"pts", nestedArrays(100000)}};
         check(!UserContour::fromJson(contour), "contour read");
         Json style = {{"id", "s"}, {"name", "n"}};
         style["effects"] = Json::array({Json{{"type", "drop_shadow"}}});
         style["effects"][0]["blendMode"] = nestedArrays(100000);
         check(!LayerStylePreset::fromJson(style), "style read");
         Json gradient = {{"id", "g"}};
         gradient["gradient"] = {{"type", "gradient"}, {"stops", nestedArrays(100000)}};
         check(!GradientLibraryEntry::fromJson(gradient), "gradient read");
       }},
  };
}

TEST(CraftedJsonReaders, ManyKeysReadAndDeepValuesAreRefusedWithinACpuBound) {
  // Must outlive the campaign: runCase refers to this vector, and both it and the faults identify
  // a case by its index.
  const std::vector<ReaderCase> cases = readerCases();
  toolkit::testing::CampaignOptions options;
  options.caseCount = cases.size();
  options.workers = 1;
  options.caseTimeout = std::chrono::milliseconds(10000);
  // The pixel family and the filter entry reader have to be registered before the first case, or
  // the recipe and filter cases would not reach them.
  options.setUpWorker = [] {
    installGeneratorFamilies();
    installFilterSmartEntryReaders();
  };
  options.runCase = [&cases](std::size_t i) -> std::uint64_t {
    cases[i].run();
    return 0;
  };
  const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
  // Without this, a campaign that stopped early with no fault would pass.
  EXPECT_EQ(report.casesRun, cases.size());
  for (const auto& fault : report.faults) ADD_FAILURE() << cases[fault.index].what << ": " << fault.what;
}

}  // namespace
}  // namespace kestrune
