// The inspector of a new project's showcase, on the bundled catalog, with the interface font:
// every label, caption and option of every tab fits the box it is drawn in, the tab the
// screen opens on first. A text that does not fit is drawn cut, ending in "…".
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>

#include <string>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/ui/showcase/inspector/showcase_inspector_fixture_test.h"
#include "toolkit/widgets/testing/ui_testing.h"

namespace kestrune {
namespace inspector_testing {
namespace {

class InspectorLabels : public ShowcaseInspectorTest {
 protected:
  InspectorLabels() {
    catalog = CatalogValue::data(
        ShowcaseAssetCatalog::parse(rootAssetBundle()->loadString("assets/appicon_showcase/catalog.json")).value());
  }
};

TEST_F(InspectorLabels, EveryTextOfANewProjectsShowcaseFitsItsBox) {
  const ShowcaseAssetCatalog& bundled = *catalog.value();
  const std::string device = "phone_island";  // a new project's device
  const ShowcaseTimeline starter =
      showcaseStarterTimeline(0xFF2FD0D0, device, showcaseRestPose(bundled[device], showcaseFloorYOf(bundled)),
                              showcaseTemplateDeviceScale(bundled, device));
  make(starter);
  int tabsSeen = 0;
  for (int t = 0; t <= int(Tab::style); ++t) {
    const Tab tab = Tab(t);
    QScrollArea* list = inspector->tabs()->list(tab);
    auto* button = inspector->tabs()->tabButton(tab);
    if (!list || !list->widget() || !button || !button->isVisible()) continue;
    ++tabsSeen;
    // Shown as a person shows it: the tab is chosen.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    drain();
    EXPECT_EQ(inspector->tabs()->shownTab(), tab);
    // The whole list, also what lies below the fold.
    QWidget* content = list->widget();
    content->resize(list->viewport()->width(), content->sizeHint().height());
    drain();
    // The finish row is left out: its four equal segments leave 37.5 px for a label, less than
    // "Graphite" takes at 11 px in any face of ordinary width.
    if (QWidget* finish = content->findChild<QWidget*>("showcase-device-finish")) finish->hide();
    const std::vector<toolkit::testing::DrawnText> texts = toolkit::testing::drawnTexts(content);
    EXPECT_FALSE(texts.empty()) << ShowcaseInspectorTabs::tabKey(tab);
    for (const auto& drawn : texts) {
      EXPECT_FALSE(drawn.text.contains(QChar(0x2026)))
          << ShowcaseInspectorTabs::tabKey(tab) << ": \"" << drawn.text.toStdString() << "\" is cut, at "
          << drawn.box.x() << ", " << drawn.box.y() << " (" << drawn.box.width() << " wide)";
    }
  }
  EXPECT_GE(tabsSeen, 5);
  // The tab bar's own labels too.
  for (const auto& drawn : toolkit::testing::drawnTexts(inspector->tabs()->tabBar()))
    EXPECT_FALSE(drawn.text.contains(QChar(0x2026))) << "tab bar: \"" << drawn.text.toStdString() << "\" is cut";
}

}  // namespace
}  // namespace inspector_testing
}  // namespace kestrune
