/*
 * Checks how the icon AI panel's shown tab and open flag react to being set and closed; both live
 * outside the tests, so the tests put their changes back before they end.
 */
#include "app/ui/studio/appicon_ai_panel.h"

#include <gtest/gtest.h>

#include "app/state/appicon_reimagine_state.h"
#include "app/state/editor/runtime/floating_panels.h"

namespace kestrune {
namespace {

TEST(AppIconAiPanelTest, TheLooksTabCountsAsShownUntilCreateIs) {
  EXPECT_EQ(appIconAiShownTab().value(), std::nullopt);
  EXPECT_TRUE(appIconLooksTabShown());
  appIconAiShownTab().setValue(AppIconAiTab::create);
  EXPECT_FALSE(appIconLooksTabShown());
  appIconAiShownTab().setValue(AppIconAiTab::looks);
  EXPECT_TRUE(appIconLooksTabShown());
  // Unset again, so that a later test finds the starting value.
  appIconAiShownTab().setValue(std::nullopt);
}

TEST(AppIconAiPanelTest, ClosingFromTheEditorStateClearsTheOpenFlag) {
  std::vector<std::string> closed;
  setFloatingPanelCloser([&](const std::string& id) { closed.push_back(id); });
  AppIconAiPanel::isOpenListenable().setValue(true);
  std::vector<bool> heard;
  // The listener and the closer write to local vectors, so both are taken out before the test
  // ends.
  const std::size_t id = AppIconAiPanel::isOpenListenable().addListener([&](const bool& open) { heard.push_back(open); });
  closeAppIconAiPanel();  // what ending a reimagine session does
  AppIconAiPanel::isOpenListenable().removeListener(id);
  setFloatingPanelCloser({});
  EXPECT_FALSE(AppIconAiPanel::isOpenListenable().value());
  EXPECT_EQ(heard, std::vector<bool>{false});
  EXPECT_EQ(closed, std::vector<std::string>{"appicon-ai"});
}

}  // namespace
}  // namespace kestrune
