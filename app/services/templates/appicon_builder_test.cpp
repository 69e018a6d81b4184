/*
 * Checks the fixed names of the managed groups and the search that finds a group again by its
 * name. The search tests build small layer lists from two helpers, one making real groups and one
 * making records that carry a name but are no groups, and then compare the id of what is found.
 */
#include "app/services/templates/appicon_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/layers/group/group_layer.h"
#include "app/layers/kept_layer_record.h"

namespace kestrune {
namespace {

EditorLayerPtr group(const std::string& id, const std::string& name, LayerList children = {}) {
  return std::make_shared<const GroupLayer>(LayerCommon{.id = id, .name = name},
                                            GroupFields{.children = std::move(children)});
}

// A layer that is not a GroupLayer, whatever its name, which gives the search something it has to
// pass over.
EditorLayerPtr record(const std::string& id, const std::string& name) {
  return std::make_shared<const KeptLayerRecord>(
      nlohmann::ordered_json{{"id", id}, {"name", name}, {"type", "shape"}}, KeptLayerRecord::Carried{});
}

TEST(AppIconManagedGroupNames, AreTheEightNamesInOrderWithTheMiddleDot) {
  // \xC2\xB7 is the UTF-8 form of U+00B7. The space after it also ends the hex escape; without it
  // the D of "Dark" would be read as one more hex digit.
  const std::vector<std::string> expected{"Background",           "Foreground", "Background \xC2\xB7 Dark",
                                          "Foreground \xC2\xB7 Dark", "Monochrome", "Tile",
                                          "Border",               "Badge"};
  EXPECT_EQ(kAppIconManagedGroupNames, expected);
  EXPECT_EQ(appIconBackgroundGroupName(AppIconVariant::dark), "Background \xC2\xB7 Dark");
  EXPECT_EQ(appIconForegroundGroupName(AppIconVariant::light), "Foreground");
}

TEST(FindAppIconGroup, TakesTheFirstTopLevelGroupOfThatExactName) {
  const EditorLayerPtr nestedTile = group("nested", "Tile");
  const EditorLayerPtr tileGroup = group("g2", "Tile");
  // "Tile" occurs four times: as a record in front, nested inside "Background", and as the groups
  // g2 and g3. Only g2 is right, being the first group at the top level.
  const LayerList layers{record("s1", "Tile"), group("g1", "Background", LayerList{nestedTile}), tileGroup,
                         group("g3", "Tile"), group("g4", "Background \xC2\xB7 Dark")};

  struct Case {
    std::string name;
    std::string expectedId;  // empty: none
  };
  const std::vector<Case> cases{
      {"Tile", "g2"},                        // the shape layer of that name is skipped
      {"Background", "g1"},                  // a group with children is found itself
      {"Background \xC2\xB7 Dark", "g4"},
      {"Background \xC2\xB7 dark", ""},       // compared exactly
      {"tile", ""},
      {"Tile ", ""},
      {"Foreground", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = findAppIconGroup(layers, c.name);
    if (c.expectedId.empty()) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->id, c.expectedId);
    }
  }
  // The same object as in the list, not a copy with an equal id.
  EXPECT_EQ(findAppIconGroup(layers, "Tile").get(), tileGroup.get());
  // A group that exists only inside another group is not found.
  EXPECT_EQ(findAppIconGroup(LayerList{group("outer", "Foreground", LayerList{group("inner", "Border")})}, "Border"),
            nullptr);
  EXPECT_EQ(findAppIconGroup(LayerList{}, "Tile"), nullptr);
}

}  // namespace
}  // namespace kestrune
