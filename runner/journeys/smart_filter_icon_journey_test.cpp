// A person with an icon made of a smart object with smart filters, in the real program under the
// suite's X server: the project is opened from the File menu; the Displace filter whose map the
// project lacks is skipped and logged, and the Mosaic, the hue turn and Auto Tone after it apply:
// the icon is the content raster with those three steps, and the phone's home screen in the
// 1080p still and in the live view shows that icon rather than the unfiltered content.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/imaging/filters/filter_wire.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/smart_object/smart_filter_raster_cache.h"
#include "app/services/smart_object/smart_filter_runner.h"
#include "app/services/smart_object/smart_object_baker.h"
#include "app/state/editor_document_notifier.h"
#include "runner/journeys/every_kind_icon.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace k = kestrune;
using namespace vellicor::journeys;

// Checks one filtered icon at three places: the icon renderer, a rendered still and the live view.
// The test takes the first smart object found depth first in the open document, bakes its content
// and applies the working entries itself, which gives an expected picture beside the unfiltered
// one. The same showcase is rendered without an icon first, and the area where the two stills
// differ gives the icon's slot, which is then mapped into the live view. The blank still must
// therefore come before the filtered project is opened, and that project must stay open to the
// end.
std::shared_ptr<const k::SmartObjectLayer> smartFilterJourneyObject(const k::LayerList& layers) {
  for (const k::EditorLayerPtr& layer : layers) {
    if (auto smart = std::dynamic_pointer_cast<const k::SmartObjectLayer>(layer)) return smart;
    // The inner result is tested before it is returned, so a group without a smart object does not
    // end the search and the next layer is still looked at.
    if (auto group = std::dynamic_pointer_cast<const k::GroupLayer>(layer))
      if (auto inner = smartFilterJourneyObject(group->children())) return inner;
  }
  return nullptr;
}

// The image as a straight RGBA picture stretched over `side` x `side`, as the smart object draws
// its raster over the canvas.
QImage smartFilterJourneyPicture(const toolkit::Image& image, int side) {
  // QImage wraps this buffer without copying it, so the vector has to live until the conversion to
  // another format has made its own pixels. Rows are packed at four bytes a pixel: a width of 256
  // gives 1024 bytes a row.
  const std::vector<std::uint8_t> bytes = image.straightBytes();
  return QImage(bytes.data(), image.width(), image.height(), image.width() * 4, QImage::Format_RGBA8888)
      .convertToFormat(QImage::Format_RGB32)
      .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TEST(Journeys, APersonOpensAnIconWithSmartFiltersAndThePhoneShowsThemAppliedWithTheFailingOneSkipped) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with an icon of a smart object with smart filters");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  // The wait matters for the next step, which reads the optional without testing it again.
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("save the icon with smart filters as a project");
  // A copy, taken before other projects are opened. Both projects get this same showcase, so the
  // icon is what sets their stills apart.
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);
  const fs::path project = app.workFolder() / "Smart Filter Icon.vellicor";
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(project, smartFilterIconDocument(), showcase, app.workFolder() / "media-smart"),
                         "the project with smart filters is saved"));

  step("save and open the same showcase without an icon and make a 1080p still of it");
  const std::optional<QImage> blankStill = blankIconStill(app, showcase, "smart_filter_blank_still.png");
  ASSERT_TRUE(blankStill);
  // Capture starts after the blank project and before the filtered one is opened, so a skip logged
  // on opening or at a later render is caught.
  toolkit::testing::CapturedLog log;

  step("open the project with smart filters from the File menu: its four entries are read back");
  ASSERT_TRUE(openFromFileMenu(app, project));
  // The shared pointer keeps the layer alive after the temporary layer list is gone; the entries,
  // the source and the id are read from it until the icon checks are done.
  const auto smart = smartFilterJourneyObject(app.state().read(kestrune::editorDocumentProvider).layers);
  // The count has to be exact, because the code below indexes entries 0 to 3 and reads the source
  // without further checks.
  ASSERT_TRUE(step.holds(smart && smart->source() && smart->smartFilters().size() == 4,
                         "the open icon holds the smart object with its four entries"));
  const k::SmartFilterList& entries = smart->smartFilters();
  // The position matters as much as the type: entry 1 is the one that cannot be read, and the loop
  // below leaves out that index.
  EXPECT_TRUE(step.holds(dynamic_cast<const k::FilterSmartEntry*>(entries[0].get()) &&
                             dynamic_cast<const k::UnknownSmartEntry*>(entries[1].get()) &&
                             dynamic_cast<const k::AdjustSmartEntry*>(entries[2].get()) &&
                             dynamic_cast<const k::AutoToneSmartEntry*>(entries[3].get()),
                         "the Mosaic, hue and Auto Tone entries read as theirs; the Displace without its map is kept as stored"));

  step("the icon is the content raster with the Mosaic, the hue turn and Auto Tone applied, the Displace skipped");
  const std::optional<QImage> icon = iconForThePhone(app, 1024);
  ASSERT_TRUE(step.holds(icon.has_value(), "the icon renderer gives the icon"));
  icon->save(QString::fromStdString((picturesFolder() / "smart_filter_icon.png").string()));
  // Baked from the source alone, so no smart filter has touched these pixels.
  const toolkit::Image content = toolkit::testing::await(k::bakeSmartObject(smart->source()));
  // Pins the size the filters work on. Both pictures are later stretched four times, from 256 to
  // 1024, to match the icon asked for above.
  ASSERT_TRUE(step.holds(content.width() == 256 && content.height() == 256, "the content raster is baked at its size"));
  toolkit::Image filtered = content;
  // Each pass takes the result of the last: the content goes through entry 0, that result through
  // entry 2, and that one through entry 3. The order is that of the list, and `content` itself
  // stays unchanged for the comparison.
  for (const std::size_t working : {0, 2, 3}) {
    filtered = toolkit::testing::await(
        k::applySmartFilterEntry(filtered, smart->source()->contentSize(), entries[working], "smart-filter:" + smart->id));
  }
  const QImage withFilters = smartFilterJourneyPicture(filtered, 1024);
  const QImage unfiltered = smartFilterJourneyPicture(content, 1024);
  // Saved before the comparisons, so the picture is there to look at when one of them fails.
  withFilters.save(QString::fromStdString((picturesFolder() / "smart_filter_expected.png").string()));
  const QImage iconPicture = icon->convertToFormat(QImage::Format_RGB32);
  const double fromFiltered = meanDifference(iconPicture, withFilters);
  const double fromUnfiltered = meanDifference(iconPicture, unfiltered);
  std::cout << "  the icon differs from the content with the working entries applied by " << fromFiltered
            << " and from the unfiltered content by " << fromUnfiltered << "\n";
  // The lower bound keeps a negative result from passing as a close match: 4.0 passes, while 6.0
  // and -1.0 both fail.
  EXPECT_TRUE(step.holds(fromFiltered >= 0 && fromFiltered < 6, "the icon is the filtered content: " +
                                                                     std::to_string(fromFiltered)));
  // The other side of the check: an icon drawn without its filters would come out near 0 here, far
  // below 100.
  EXPECT_TRUE(step.holds(fromUnfiltered > 100, "the icon is not the unfiltered content: " + std::to_string(fromUnfiltered)));
  EXPECT_TRUE(step.holds(log.contains("Smart filter sf-displace skipped - Bad state: an entry this build cannot read"),
                         "the Displace without its map is logged as skipped"));
  // The whole set is compared, so a second failing entry shows up here even though the log line
  // above would still be found.
  EXPECT_EQ(k::SmartFilterRasterCache::instance().failedIdsOf(smart->id), std::set<std::string>{"sf-displace"})
      << "step: the filtered raster lists the Displace alone as failed";

  step("the 1080p still shows the filtered icon in the phone's slot");
  const std::optional<QImage> still = mcpStill(app, "smart_filter_still.png");
  // Both stills need the same size, since the slot is found by comparing one with the other.
  ASSERT_TRUE(step.holds(still.has_value() && still->size() == blankStill->size(), "the render tool makes a still"));
  const QRect slot = slotBetween(blankStill->convertToFormat(QImage::Format_RGB32), still->convertToFormat(QImage::Format_RGB32));
  std::cout << "  the icon's slot in the still: " << slot.x() << "," << slot.y() << " " << slot.width() << "x"
            << slot.height() << "\n";
  // Guards the slot before it is probed. In a still 1920 wide it must be at least 12 and under 480
  // pixels wide; a larger area would mean that more than the icon changed.
  ASSERT_TRUE(step.holds(slot.width() >= 12 && slot.height() >= 12 && slot.width() < still->width() / 4,
                         "the icon changes one small square of the still"));
  // The slot of `picture` shows the filtered content, closer to it than to the unfiltered one.
  const auto showsFiltered = [&](const QImage& picture, const QRect& at, const std::string& where) {
    const SlotProbes filteredThere = probeSlot(picture, at, withFilters);
    const SlotProbes unfilteredThere = probeSlot(picture, at, unfiltered);
    std::cout << "  against the filtered content " << where << " " << filteredThere.text() << "; against the unfiltered "
              << unfilteredThere.text() << "\n";
    // Tolerance alone could let both pictures pass in a small slot, so the filtered one must also
    // be the closer. A negative difference is refused here too.
    EXPECT_TRUE(step.holds(filteredThere.difference >= 0 && filteredThere.difference < kSlotTolerance &&
                               filteredThere.difference < unfilteredThere.difference,
                           where + " shows the filtered content: it " + filteredThere.text()));
    EXPECT_TRUE(step.holds(filteredThere.brightness > kNotBlack, where + " is not black: " + filteredThere.text()));
  };
  showsFiltered(*still, slot, "the still's slot");

  step("the live view's phone shows the filtered icon on its home screen");
  QImage live;
  ASSERT_TRUE(settledLiveView(app, live));
  live.save(QString::fromStdString((picturesFolder() / "smart_filter_live.png").string()));
  // The slot was measured in the still's pixels, so it is converted to the live view's before the
  // same probes run on it.
  showsFiltered(live, slotInLiveView(slot, *still, live), "the live view's slot");
}

}  // namespace
