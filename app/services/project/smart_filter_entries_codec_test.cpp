// The smart filter entries of a smart object, read and written by the layer codec with the
// filter entry readers installed.
#include <gtest/gtest.h>

#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/filters/smart_entry_readers_test_support.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/project/layer_serialization.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// A smart object of a family document, read and written by the layer codec with the readers
// installed: its filter entries become filter entries and go back in the wire form; what the
// readers refuse goes back as it came.
TEST_F(EntryReading, SmartObjectsOfADocumentLoadAndSaveTheirFilterEntries) {
  SmartObjectFields fields;
  fields.source = SmartObjectSource::create(toolkit::Size(64, 48), LayerList());
  fields.sourceId = "src-so";
  fields.smartFilters = SmartFilterList(SmartFilterList::Items{
      std::make_shared<const UnknownSmartEntry>(
          "k", true,
          toolkit::parseJsonText<Json>(R"({"id":"k","kind":"filter","specId":"gaussian_blur","values":{"radius":6}})")),
      std::make_shared<const UnknownSmartEntry>(
          "n", true,
          toolkit::parseJsonText<Json>(
              R"({"id":"n","kind":"filter","specId":"gaussian_blur","values":{"radius":6,"edge":"wrap"}})")),
      std::make_shared<const UnknownSmartEntry>(
          "t", false, toolkit::parseJsonText<Json>(R"({"id":"t","kind":"autoTone","enabled":false,"mode":"tone"})")),
  });
  const SmartObjectLayer layer(LayerCommon{.id = "so", .name = "so", .bounds = Rect{0, 0, 64, 48}}, std::move(fields));
  const Json stored = toolkit::parseJsonText<Json>(project::layerToJson(layer).record.dump());

  const project::AssetLookup noAssets = [](const std::string&) -> AssetBytes { return nullptr; };
  const auto read = std::dynamic_pointer_cast<const SmartObjectLayer>(project::layerFromJson(stored, noAssets));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->smartFilters().size(), 3u);
  const auto* gaussian = dynamic_cast<const FilterSmartEntry*>(read->smartFilters()[0].get());
  ASSERT_TRUE(gaussian);
  EXPECT_EQ(gaussian->values().number("radius"), 6);
  // A newer entry with a key this build does not know is kept as it was stored.
  EXPECT_TRUE(dynamic_cast<const UnknownSmartEntry*>(read->smartFilters()[1].get()));
  EXPECT_TRUE(dynamic_cast<const AutoToneSmartEntry*>(read->smartFilters()[2].get()));

  const Json saved = project::layerToJson(*read).record;
  EXPECT_EQ(saved["smartFilters"][0].dump(), R"({"id":"k","kind":"filter","specId":"gaussian_blur","values":{"radius":6.0}})");
  EXPECT_EQ(saved["smartFilters"][1].dump(), stored["smartFilters"][1].dump());
  EXPECT_EQ(saved["smartFilters"][2].dump(), stored["smartFilters"][2].dump());
}

}  // namespace
}  // namespace kestrune
