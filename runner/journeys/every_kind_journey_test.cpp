// A person with an icon made of every layer kind, in the real program under the suite's X server:
// the project is opened from the File menu; the phone's home screen, in the live view and in a
// 1080p still, shows the icon as the icon renderer flattens it alone; the live view is framed like
// the still; the project is saved under a new name; File > New brings a new random icon to the
// phone; Open Recent brings the project back with every layer record as it was first saved.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/state/appicon_studio_state.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "runner/journeys/every_kind_icon.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/captured_log.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

// Carries measurements forward through one run, so the order of the stages matters: the still
// without an icon must exist before the slot can be found, and that one rectangle then places the
// probes in every later picture. The same showcase is written into both projects, which leaves the
// icon as the intended difference between their stills. ASSERT guards values that later stages
// dereference or measure with, while EXPECT lets the run go on and report further mismatches. The
// records taken from the document in memory are kept to the end, when the project has been through
// two saves and two loads.
TEST(Journeys, APersonOpensAnIconOfEveryLayerKindSavesItAndOpensItAgain) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with an icon of every layer kind");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("make the icon of every kind and save it, and the same showcase without an icon, as projects");
  const kestrune::EditorDocumentState made = everyKindIconDocument();
  // Each absent kind is appended with a space before it, so an empty string means none is absent;
  // without "group" and "text" the message ends in "it lacks group text".
  std::string missing;
  const std::vector<std::string> madeKinds = kindNames(made.layers);
  for (const std::string& kind : everyKindIconKinds())
    if (std::find(madeKinds.begin(), madeKinds.end(), kind) == madeKinds.end()) missing += " " + kind;
  ASSERT_TRUE(step.holds(missing.empty(), "the icon holds every kind; it lacks" + missing));
  const std::vector<nlohmann::ordered_json> madeRecords = layerRecordsOf(made);
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);
  const fs::path project = app.workFolder() / "Every Kind Icon.vellicor";
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(project, made, showcase, app.workFolder() / "media-every"),
                         "the project of every kind is saved"));

  step("save and open the same showcase without an icon and make a 1080p still of it");
  const std::optional<QImage> blankStill = blankIconStill(app, showcase, "every_kind_blank_still.png");
  ASSERT_TRUE(blankStill);
  // Begins after the project without an icon has been opened and rendered, so what was logged for
  // that one does not count in the checks below.
  toolkit::testing::CapturedLog log;

  step("open the project of every kind from the File menu: every layer is read as its kind");
  ASSERT_TRUE(openFromFileMenu(app, project));
  const kestrune::EditorDocumentState opened = app.state().read(kestrune::editorDocumentProvider);
  // Read back from the open project, since the stills are made from this showcase; it is set on
  // the new project later so that `slot` still fits there.
  const kestrune::ShowcaseTimeline onGrey = *showcaseOf(app);
  std::string kept;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (const auto& [id, kind] : layerKinds(opened.layers))
    if (kind.rfind("kept:", 0) == 0) kept += " " + id + " (" + kind + ")";
  EXPECT_TRUE(step.holds(kept.empty(), "no layer is kept as stored:" + kept));
  // Compares the sequence and not just the set, so a lost, added or reordered layer fails even
  // when every kind is still present.
  EXPECT_TRUE(step.holds(kindNames(opened.layers) == madeKinds, "the open document has the layers that were saved"));

  step("the 1080p still shows the icon in the phone's slot");
  const std::optional<QImage> icon = iconForThePhone(app, 1024);
  ASSERT_TRUE(step.holds(icon.has_value(), "the icon renderer gives the icon"));
  icon->save(QString::fromStdString((picturesFolder() / "every_kind_icon.png").string()));
  const std::optional<QImage> still = mcpStill(app, "every_kind_still.png");
  // The two stills are compared pixel against pixel next, so they must have the same size.
  ASSERT_TRUE(step.holds(still.has_value() && still->size() == blankStill->size(), "the render tool makes a still"));
  const QRect slot = slotBetween(blankStill->convertToFormat(QImage::Format_RGB32), still->convertToFormat(QImage::Format_RGB32));
  std::cout << "  the icon's slot in the still: " << slot.x() << "," << slot.y() << " " << slot.width() << "x"
            << slot.height() << "\n";
  // An empty rectangle fails the lower bounds. The upper bound catches a change beyond the icon:
  // in a still 1920 wide, the slot may be at most 479 wide.
  ASSERT_TRUE(step.holds(slot.width() >= 12 && slot.height() >= 12 && slot.width() < still->width() / 4,
                         "the icon changes one small square of the still"));
  const SlotProbes inStill = probeSlot(*still, slot, *icon);
  // The control for the check below: a plain slot could lie within the tolerance by chance. With
  // 35 here, an icon slot at 38 fails although it is under 40.
  const SlotProbes blankSlot = probeSlot(*blankStill, slot, *icon);
  std::cout << "  in the still the slot " << inStill.text() << "; without the icon it " << blankSlot.text() << "\n";
  // A `SlotProbes` starts with a difference of -1, which would pass as under the tolerance without
  // the test for zero or more.
  EXPECT_TRUE(step.holds(inStill.difference >= 0 && inStill.difference < kSlotTolerance &&
                             inStill.difference < blankSlot.difference,
                         "the still's slot shows the icon: it " + inStill.text()));
  EXPECT_TRUE(step.holds(inStill.brightness > kNotBlack, "the still's slot is not black: " + inStill.text()));

  step("the live view is framed like the still and shows the icon in the slot");
  QImage live;
  ASSERT_TRUE(settledLiveView(app, live));
  live.save(QString::fromStdString((picturesFolder() / "every_kind_live.png").string()));
  const double framing = framingDistance(live, *still);
  std::cout << "  the settled live view differs from the still by " << framing << "\n";
  EXPECT_TRUE(step.holds(framing >= 0 && framing < kSameFraming, "the live view is framed like the still: " +
                                                                    std::to_string(framing)));
  // `slot` is in the still's pixels, so it is mapped to the live view's size first; that mapping
  // relies on the equal framing checked above.
  const SlotProbes inLive = probeSlot(live, slotInLiveView(slot, *still, live), *icon);
  std::cout << "  in the live view the slot " << inLive.text() << "\n";
  EXPECT_TRUE(step.holds(inLive.difference >= 0 && inLive.difference < kSlotTolerance,
                         "the live view's slot shows the icon: it " + inLive.text()));
  EXPECT_TRUE(step.holds(inLive.brightness > kNotBlack, "the live view's slot is not black: " + inLive.text()));
  EXPECT_FALSE(log.contains("no app icon renderer"));
  EXPECT_FALSE(log.contains("bake failed"));

  step("save it under a new name from the File menu");
  const fs::path again = app.workFolder() / "Every Kind Icon Again.vellicor";
  // Queued before the menu entry is chosen, so that the path is waiting when the save asks for
  // one.
  app.dialogs().enqueuePath(again);
  ASSERT_TRUE(app.chooseMenu({"File", "Save As…"}));
  // Neither half is enough alone: a project just opened may already be clean, and the file may
  // exist before the save has updated the project's state.
  ASSERT_TRUE(step.waitFor([&] { return fs::exists(again) && !app.state().read(kestrune::projectProvider).isDirty; },
                           30s, "the project is saved again"));
  EXPECT_EQ(archivePeerProblem(again), "");

  step("File > New: the phone shows a new random icon, not black and not the icon of every kind");
  ASSERT_TRUE(app.chooseMenu({"File", "New"}));
  // The project saved above has a path, so an absent one tells that the new project has taken its
  // place.
  ASSERT_TRUE(step.waitFor(
      [&] { return !app.state().read(kestrune::projectProvider).filePath && liveViewReady(app); }, 60s,
      "a new project replaces it"));
  const std::optional<QImage> newIcon = iconForThePhone(app, 1024);
  ASSERT_TRUE(step.holds(newIcon.has_value(), "the icon renderer gives the new icon"));
  // The later comparison of the new still with both icons only means something if the icons
  // clearly differ.
  const double iconChange = meanDifference(newIcon->convertToFormat(QImage::Format_RGB32), icon->convertToFormat(QImage::Format_RGB32));
  std::cout << "  the new icon differs from the icon of every kind by " << iconChange << "\n";
  EXPECT_TRUE(step.holds(iconChange > 30, "the new icon is another icon: " + std::to_string(iconChange)));
  // On the same showcase the new icon sits in the same slot.
  app.state().notifier(kestrune::appIconStudioProvider).setShowcase(onGrey);
  const std::optional<QImage> newStill = mcpStill(app, "every_kind_new_still.png");
  ASSERT_TRUE(step.holds(newStill.has_value(), "the render tool makes a still of the new project"));
  const SlotProbes newSlot = probeSlot(*newStill, slot, *newIcon);
  const SlotProbes oldIconThere = probeSlot(*newStill, slot, *icon);
  // A random look may be dark (a navy tile): the slot is held to the brightness of the new icon
  // itself there, so a dark icon does not read as a black slot while a black slot still fails.
  QImage iconInSlot = newStill->convertToFormat(QImage::Format_RGB32);
  {
    // The inner scope ends the painter before the image is probed.
    QPainter painter(&iconInSlot);
    painter.drawImage(slot, newIcon->convertToFormat(QImage::Format_RGB32).scaled(slot.size(), Qt::IgnoreAspectRatio,
                                                                                    Qt::SmoothTransformation));
  }
  const int ownBrightness = probeSlot(iconInSlot, slot, *newIcon).brightness;
  std::cout << "  in the new still the slot " << newSlot.text() << "; against the old icon it " << oldIconThere.text()
            << "; the new icon's own brightness there is " << ownBrightness << "\n";
  // A new icon of brightness 200 gives a limit of min(60, 100) = 60; a dark one of 40 gives
  // min(60, 20) = 20.
  EXPECT_TRUE(step.holds(newSlot.brightness > std::min(kNotBlack, ownBrightness / 2),
                         "the new icon on the phone is not black: " + newSlot.text()));
  EXPECT_TRUE(step.holds(newSlot.difference < oldIconThere.difference,
                         "the phone shows the new icon rather than the old: " + newSlot.text()));

  step("File > Open Recent brings the project back with every layer record as first saved");
  ASSERT_TRUE(app.chooseMenu({"File", "Open Recent", "Every Kind Icon Again"}));
  // The path is compared too, because the live view may still be ready from the new project when
  // the wait begins.
  ASSERT_TRUE(step.waitFor(
      [&] { return app.state().read(kestrune::projectProvider).filePath == again.string() && liveViewReady(app); }, 60s,
      "the project opens from its file"));
  const std::vector<nlohmann::ordered_json> reopened =
      layerRecordsOf(app.state().read(kestrune::editorDocumentProvider));
  const std::string difference = firstRecordDifference(madeRecords, reopened);
  EXPECT_TRUE(step.holds(difference.empty(), "the layer records are those first saved; they differ at " + difference));
}

}  // namespace
