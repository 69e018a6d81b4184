// The inspector panel on a real studio state, edit scope and showcase history: its cards per
// tab, the card frames, the keying rule and gestures, the key diamonds and the fold row.
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_fixture_test.h"

namespace kestrune {
namespace {

using namespace inspector_testing;


// Builds the expected list of a tab. A card becomes a card entry and an empty optional becomes the
// Advanced heading, so kHeading can stand in the list at the place where the heading is expected.
std::vector<ShowcaseTabEntry> entries(std::initializer_list<std::optional<Card>> cards) {
  std::vector<ShowcaseTabEntry> out;
  for (const auto& c : cards) out.push_back({c});
  return out;
}
constexpr std::nullopt_t kHeading = std::nullopt;

// ---- placement and frame -------------------------------------------------------------

TEST(ShowcaseInspectorPlacement, EveryCardHasItsTabOrderAndAdvancedFlag) {
  struct Row {
    Card card;
    Tab tab;
    int order;
    bool advanced;
  };
  const Row rows[] = {
      {Card::app, Tab::style, 0, false},       {Card::outerScreen, Tab::style, 1, false},
      {Card::screen, Tab::style, 2, false},    {Card::backdrop, Tab::style, 3, false},
      {Card::look, Tab::style, 4, false},      {Card::templates, Tab::style, 5, false},
      {Card::icon, Tab::style, 6, true},       {Card::device, Tab::device, 0, false},
      {Card::pose, Tab::device, 1, false},     {Card::camera, Tab::camera, 0, false},
      {Card::lens, Tab::camera, 1, false},     {Card::blurRegion, Tab::camera, 2, false},
      {Card::environment, Tab::scene, 0, false}, {Card::props, Tab::scene, 1, false},
      {Card::podium, Tab::scene, 2, false},    {Card::color, Tab::scene, 3, false},
      {Card::keyLight, Tab::scene, 4, true},   {Card::rimLight, Tab::scene, 5, true},
      {Card::fillLight, Tab::scene, 6, true},  {Card::video, Tab::video, 0, false},
  };
  // Ties the table to the number of cards, so a card added without a row here fails at once
  // instead of going unchecked.
  ASSERT_EQ(std::size(rows), std::size_t(kShowcaseInspectorCardCount));
  for (const Row& r : rows) {
    SCOPED_TRACE(showcaseInspectorCardName(r.card));
    EXPECT_EQ(showcaseSimplePlacement(r.card), (ShowcaseCardPlacement{r.advanced, r.order, r.tab}));
  }
  // The flag turns the plain title into "Inner screen", which is needed on a foldable because an
  // outer screen card stands next to it.
  EXPECT_EQ(showcaseInspectorCardTitle(Card::screen, true), "Inner screen");
  EXPECT_EQ(showcaseInspectorCardTitle(Card::screen, false), "Screen");
  EXPECT_EQ(showcaseInspectorCardTitle(Card::props, false), "Objects");
  EXPECT_EQ(showcaseInspectorCardIcon(Card::rimLight)->codePoint, 0xF0056u);
  EXPECT_STREQ(showcaseInspectorCardIcon(Card::rimLight)->family, kKestruneFontFamily);
  EXPECT_EQ(showcaseInspectorCardIcon(Card::camera)->codePoint, 0xE4DAu);
  EXPECT_FALSE(showcaseInspectorCardIcon(Card::screen));
  EXPECT_EQ(ShowcaseInspector::diamondKey(ShowcaseTrackId::blur), "showcase-diamond-blur");
}

// The input order does not matter, since the cards are sorted by their placement. Environment (0)
// and color (3) come first, then the heading, then key light (4) and fill light (6), the first two
// advanced ones. Without an advanced card there is no heading, and an empty list stays empty.
TEST(ShowcaseInspectorPlacement, TheHeadingStandsOnceBeforeTheFirstAdvancedCard) {
  EXPECT_EQ(showcaseWithAdvancedHeading({Card::fillLight, Card::environment, Card::keyLight, Card::color}),
            entries({Card::environment, Card::color, kHeading, Card::keyLight, Card::fillLight}));
  EXPECT_EQ(showcaseWithAdvancedHeading({Card::pose, Card::device}), entries({Card::device, Card::pose}));
  EXPECT_EQ(showcaseWithAdvancedHeading({}), entries({}));
}

TEST(ShowcaseInspectorPlacement, EntryLabelsPreferTheLanguageOfTheApplication) {
  ShowcaseCatalogEntry entry = testing_fixture::fixtureEntry("phone");
  // A label in some other language must not be picked: with just "xx" present the entry falls back
  // to its own label, and a label under the application's language code takes over once it is
  // added.
  entry.labels = {{"xx", "Fon"}};
  EXPECT_EQ(showcaseEntryLabel(entry), "Phone");  // English: the label itself
  entry.labels[LocalizationService::languageCode()] = "Telefon";
  EXPECT_EQ(showcaseEntryLabel(entry), "Telefon");
}

TEST_F(ShowcaseInspectorTest, ShowsNothingWithoutAShowcaseOrWhileTheCatalogLoads) {
  make(std::nullopt);
  EXPECT_EQ(inspector->tabs(), nullptr);
  EXPECT_EQ(inspector->buildCount(), 0);
  studio->setShowcase(showcaseOn("phone"));
  drain();
  ASSERT_NE(inspector->tabs(), nullptr);
  studio->setShowcase(std::nullopt);
  drain();
  EXPECT_EQ(inspector->tabs(), nullptr);

  // The catalog value is changed before the second container is set up, so the inspector made on
  // that container meets a catalog that is still loading. It has a showcase by then, which leaves
  // the catalog as the reason for showing no tabs and no frame. Being declared after the
  // container, the inspector is also destroyed before it.
  catalog = CatalogValue::loading();
  auto loadingContainer = std::make_unique<toolkit::ProviderContainer>();
  setUpContainer(*loadingContainer);
  studio->setShowcase(showcaseOn("phone"));
  ShowcaseInspector waiting(nullptr, *loadingContainer);
  EXPECT_EQ(waiting.tabs(), nullptr);
  EXPECT_FALSE(waiting.frame());
}

// One device and blur mode with the cards expected on the Style and Camera tabs, the two lists
// that vary between the cases. The lists of the other three tabs are the same in each case and are
// written out in the test.
struct LayoutCase {
  const char* name;
  const char* device;
  ShowcaseBlurMode blur;
  std::vector<ShowcaseTabEntry> style, camera;
  const char* screenTitle;
};

TEST_F(ShowcaseInspectorTest, EachTabListsItsCardsInOrder) {
  const LayoutCase cases[] = {
      {"phone", "phone", ShowcaseBlurMode::focus,
       entries({Card::screen, Card::backdrop, Card::look, Card::templates, kHeading, Card::icon}),
       entries({Card::camera, Card::lens}), "SCREEN"},
      {"foldable", "fold", ShowcaseBlurMode::off,
       entries({Card::outerScreen, Card::screen, Card::backdrop, Card::look, Card::templates, kHeading, Card::icon}),
       entries({Card::camera, Card::lens}), "INNER SCREEN"},
      {"region blur", "phone", ShowcaseBlurMode::region,
       entries({Card::screen, Card::backdrop, Card::look, Card::templates, kHeading, Card::icon}),
       entries({Card::camera, Card::lens, Card::blurRegion}), "SCREEN"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShowcaseTimeline t = showcaseOn(c.device);
    t.settings.blurMode = c.blur;
    make(t);
    EXPECT_EQ(inspector->entriesOf(Tab::style), c.style);
    EXPECT_EQ(inspector->entriesOf(Tab::camera), c.camera);
    EXPECT_EQ(inspector->entriesOf(Tab::device), entries({Card::device, Card::pose}));
    EXPECT_EQ(inspector->entriesOf(Tab::scene), entries({Card::environment, Card::props, Card::podium, Card::color,
                                                         kHeading, Card::keyLight, Card::rimLight, Card::fillLight}));
    EXPECT_EQ(inspector->entriesOf(Tab::video), entries({Card::video}));
    // The app card has a placement on the Style tab, but a placement alone does not make a view:
    // none of these devices shows it, so looking it up gives null.
    EXPECT_EQ(inspector->tabbedCard(Card::app), nullptr);
    auto* title = inspector->cardFrame(Card::screen)->findChild<QWidget*>("kestrune-card-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->sizeHint().width() > 0, true);
    // The blur mode and the device are the panel's shape: changing it remakes the cards.
    const int builds = inspector->buildCount();
    ShowcaseTimeline other = t;
    // Each case crosses the border of region blur in one direction: focus and off go to region,
    // region goes to focus. That makes the blur region card appear or go away, which the last
    // check of the loop reads.
    other.settings.blurMode = c.blur == ShowcaseBlurMode::region ? ShowcaseBlurMode::focus : ShowcaseBlurMode::region;
    // The old cards outlive the change that remade them until its event is over, so a
    // control of theirs that made the change can still return from its handler.
    QPointer<QWidget> oldCard = inspector->cardFrame(Card::lens);
    studio->setShowcase(other);
    // No drain comes before this check, so the rebuild has to happen within setShowcase, and
    // exactly once.
    EXPECT_EQ(inspector->buildCount(), builds + 1);
    EXPECT_FALSE(oldCard.isNull());
    EXPECT_FALSE(oldCard->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // what the event loop does next
    EXPECT_TRUE(oldCard.isNull());
    EXPECT_EQ(inspector->tabbedCard(Card::blurRegion) != nullptr, other.settings.blurMode == ShowcaseBlurMode::region);
  }
}

TEST_F(ShowcaseInspectorTest, AdvancedCardsStartCollapsedAndStayOpenAcrossARestart) {
  make();
  for (Card id : {Card::icon, Card::keyLight, Card::rimLight, Card::fillLight}) {
    SCOPED_TRACE(showcaseInspectorCardName(id));
    KestruneCard* frame = inspector->cardFrame(id);
    EXPECT_FALSE(frame->isExpanded());
    EXPECT_NE(frame->findChild<QWidget*>("kestrune-card-chevron"), nullptr);
    EXPECT_NE(frame->header(), nullptr);
  }
  // A card that is not advanced has no chevron and starts open.
  EXPECT_EQ(inspector->cardFrame(Card::backdrop)->findChild<QWidget*>("kestrune-card-chevron"), nullptr);
  EXPECT_TRUE(inspector->cardFrame(Card::backdrop)->isExpanded());
  // The icon card's header keeps its key diamond while collapsed.
  EXPECT_NE(inspector->cardFrame(Card::icon)->header()->findChild<QWidget*>("showcase-diamond-icon"), nullptr);

  QTest::mouseClick(inspector->cardFrame(Card::icon)->header(), Qt::LeftButton, {}, QPoint(40, 10));
  drain();
  EXPECT_TRUE(inspector->cardFrame(Card::icon)->isExpanded());
  // The preference holds the names of the open cards, not a flag per card, so a set with just the
  // icon card open is stored as one string.
  EXPECT_EQ(prefs->getStringList(ShowcaseAdvancedOpen::kPreferenceKey), std::optional(std::vector<std::string>{"icon"}));

  // A new run reads the stored set.
  delete window;
  // The widgets go before the container is replaced, since the tab strip keeps a plain reference
  // to its container. The pointer is cleared so that nothing uses the deleted window until the new
  // one is made.
  window = nullptr;
  drain();
  container = std::make_unique<toolkit::ProviderContainer>();
  setUpContainer(*container);
  // Asking for the notifier creates it in the new container, and the drain after it lets pending
  // work finish before make builds the cards. The container is new and the preferences are the old
  // ones, so the icon card can be open just because it was stored.
  container->notifier(showcaseAdvancedOpenProvider);
  drain();
  window = new testing::TestWindow(QSize(ShowcaseInspector::kWidth, 800));
  scope = new ShowcaseEditScope(history(), context, nullptr, window);
  make();
  EXPECT_TRUE(inspector->cardFrame(Card::icon)->isExpanded());
  EXPECT_FALSE(inspector->cardFrame(Card::keyLight)->isExpanded());
}

// Moving the playhead must refresh the existing views, not remake them. The build count and the
// pointer of the diamond are compared after the steps, because a remade card would drop a running
// drag or an open editor along with the old widget.
TEST_F(ShowcaseInspectorTest, APlayheadStepUpdatesTheCardsInPlace) {
  ShowcaseTimeline t = showcaseOn("fold");
  t.lens = {{0, ShowcaseLensKey{}, showcaseDefaultEasing()}, {1000, ShowcaseLensKey{}.copyWith({.fStop = 8}), showcaseDefaultEasing()}};
  t.fold = {{0, ShowcaseFoldKey(40), showcaseDefaultEasing()}, {2000, ShowcaseFoldKey(120), showcaseDefaultEasing()}};
  make(t);
  const int builds = inspector->buildCount();
  auto* lensDiamond = find<ShowcaseKeyDiamond>("showcase-diamond-lens");
  auto* fold = find<PropertyScrub>("showcase-fold-angle");
  ASSERT_TRUE(lensDiamond && fold);
  EXPECT_TRUE(lensDiamond->keyed());
  EXPECT_DOUBLE_EQ(fold->scrub()->displayValue(), 40);

  workspace().advanceTo(1000);
  drain();
  EXPECT_EQ(inspector->buildCount(), builds);
  EXPECT_EQ(find<ShowcaseKeyDiamond>("showcase-diamond-lens"), lensDiamond);  // the same view
  EXPECT_TRUE(lensDiamond->keyed());
  EXPECT_EQ(lensDiamond->atMs(), 1000);
  EXPECT_DOUBLE_EQ(inspector->frame()->lens.fStop, 8);
  // The playhead is halfway between 40 at 0 and 120 at 2000, but the easing decides the angle
  // there, so the expected value comes from the same sampling function and not from the midpoint
  // 80.
  EXPECT_NEAR(fold->scrub()->displayValue(), ShowcaseFoldKey::sample(t.fold, 1000).angleDeg(), 1e-9);
  workspace().advanceTo(1500);
  drain();
  // 1500 lies after the last lens key at 1000. The lane still has a value there, but the diamond
  // is filled just where a key stands.
  EXPECT_FALSE(lensDiamond->keyed());
  EXPECT_EQ(inspector->buildCount(), builds);

  // A pending viewport camera shows instead of the keyed one until it is dropped.
  const ShowcaseOrbitKey pending = ShowcaseOrbitKey{}.copyWith({.yawDeg = 33});
  workspace().setPendingCamera(ShowcaseCameraKey(pending));
  drain();
  EXPECT_EQ(std::get<ShowcaseOrbitKey>(inspector->frame()->camera), pending);
  workspace().clearPendingCamera();
  drain();
  EXPECT_EQ(std::get<ShowcaseOrbitKey>(inspector->frame()->camera).yawDeg, 0);
  EXPECT_EQ(inspector->buildCount(), builds);
}

TEST_F(ShowcaseInspectorTest, EntriesComeFromTheCatalogOrAPreparedLibraryEnvironment) {
  QTemporaryDir dir;
  envFolder = dir.path().toStdString();
  // The stream is a temporary, destroyed at the end of this statement, so the file is written out
  // and closed before the inspector looks into the folder. The asset id in it is matched below by
  // an environment id with "ph:" in front.
  std::ofstream(envFolder / "snowy_field.json") << R"({"assetId": "snowy_field", "name": "Snowy Field"})";
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.environmentId = "studio_soft";
  make(t);
  ASSERT_TRUE(inspector->frame()->environment);
  EXPECT_EQ(inspector->frame()->environment->id, "studio_soft");
  EXPECT_EQ(inspector->frame()->device->id, "phone");

  t.settings.environmentId = "ph:snowy_field";
  t.settings.deviceId = "no_such_device";
  studio->setShowcase(t);
  drain();
  ASSERT_EQ(inspector->frame()->polyHavenEnvs.size(), 1u);
  ASSERT_TRUE(inspector->frame()->environment);
  EXPECT_EQ(inspector->frame()->environment->id, "ph:snowy_field");
  EXPECT_EQ(inspector->frame()->environment->label, "Snowy Field");
  // A device the catalog does not know: no entry, the cards are still made.
  EXPECT_FALSE(inspector->frame()->device);
  EXPECT_NE(inspector->cardFrame(Card::device), nullptr);
  EXPECT_EQ(find<PropertyScrub>("showcase-fold-angle"), nullptr);

  // The prefix alone is not enough: without a prepared file for the asset the environment stays
  // empty.
  t.settings.environmentId = "ph:elsewhere";
  studio->setShowcase(t);
  drain();
  EXPECT_FALSE(inspector->frame()->environment);
}

// ---- timeline writes -----------------------------------------------------------------

TEST_F(ShowcaseInspectorTest, ACameraDragOnAnEmptyLaneRewritesTheKeyAtZeroAndIsOneStep) {
  make();
  // The playhead stands at 2000, yet the key is expected at 0. A lane without keys holds one value
  // for the whole video, so an edit sets that value at the start and does not begin an animation
  // at the playhead.
  workspace().advanceTo(2000);
  inspector->beginEdit();
  for (double yaw : {10.0, 25.0, 40.0}) {
    // writeCamera returns a changed copy of the timeline and applies nothing; changeTimeline puts
    // it in place. The three steps rewrite the same key, so the lane holds one key with yaw 10,
    // then 25, then 40.
    const ShowcaseTimeline next = inspector->writeCamera(showcase(), [yaw](const ShowcaseCameraKey& k) {
      return ShowcaseCameraKey(std::get<ShowcaseOrbitKey>(k).copyWith({.yawDeg = yaw}));
    });
    inspector->changeTimeline(next, "Camera");
    ASSERT_EQ(showcase().orbit.size(), 1u);
    EXPECT_EQ(showcase().orbit[0].tMs, 0);
    EXPECT_EQ(showcase().orbit[0].value.yawDeg, yaw);
  }
  EXPECT_TRUE(labels().empty());  // live steps record nothing
  inspector->endEdit("Camera");
  EXPECT_EQ(labels(), std::vector<std::string>{"Camera"});
  EXPECT_EQ(showcase().orbit.size(), 1u);
  EXPECT_EQ(showcase().orbit[0].value.yawDeg, 40);
  // One undo goes back past all three live steps to the empty lane, which shows that the history
  // kept the timeline from before beginEdit and not the one from the step before last.
  undo();
  EXPECT_TRUE(showcase().orbit.empty());
}

TEST_F(ShowcaseInspectorTest, ALaneWithKeysIsKeyedAtThePlayheadKeepingAnExistingEasing) {
  const ShowcaseEasing linear = ShowcaseEasing::linear();
  ShowcaseTimeline t = showcaseOn("phone");
  t.lens = {{0, ShowcaseLensKey{}, showcaseDefaultEasing()}, {3000, ShowcaseLensKey{}, linear}};
  make(t);
  struct Row {
    std::int64_t playhead, keyAt;
    std::optional<ShowcaseEasing> easing;
  };
  // The rows run in order on one timeline. At 1500 there is no key yet, so one is added with the
  // default easing. At 3000 the existing key takes the new value and keeps its linear easing. A
  // playhead of 9000 lands on that same key at 3000, which already has the f-stop 11, so the
  // timeline stays equal and the lane ends with 2 + 1 = 3 keys.
  const Row rows[] = {{1500, 1500, showcaseDefaultEasing()}, {3000, 3000, linear}, {9000, 3000, linear}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.playhead);
    workspace().advanceTo(r.playhead);
    const ShowcaseLensKey key = ShowcaseLensKey::sample(showcase().lens, double(r.playhead)).copyWith({.fStop = 11});
    inspector->changeTimeline(inspector->writeTrack(showcase(), ShowcaseTrackId::lens, key), "Depth of field");
    const auto& lane = showcase().lens;
    auto it = std::find_if(lane.begin(), lane.end(), [&](const auto& k) { return k.tMs == r.keyAt; });
    ASSERT_NE(it, lane.end());
    EXPECT_EQ(it->value.fStop, 11);
    EXPECT_EQ(it->easing, *r.easing);
  }
  EXPECT_EQ(showcase().lens.size(), 3u);
  EXPECT_EQ(labels().size(), 2u);  // the third write changed nothing
}

TEST_F(ShowcaseInspectorTest, EqualChangesAndTypedEqualValuesRecordNothing) {
  make();
  inspector->changeTimeline(showcase(), "Camera");
  EXPECT_TRUE(labels().empty());
  // The row shows seconds while the timeline stores milliseconds, and the function converts
  // between them. A typed 3 becomes 3000, equal to the present length, so no step is recorded; a
  // typed 5 becomes 5000 and gives the one step expected.
  PropertyScrub* row = inspector->scrubRow(
      "Length", 3, [](const ShowcaseTimeline& t, double v) {
        ShowcaseTimeline n = t;
        n.settings.durationMs = std::int64_t(v * 1000);
        return n;
      },
      "Video length", 30, 1);
  window->place(row, QRect(0, 700, 300, 32));
  ScrubInput* field = row->scrub();
  for (const char* typed : {"3", "5"}) {
    QTest::mouseDClick(field, Qt::LeftButton);
    ASSERT_NE(field->editor(), nullptr);
    field->editor()->setText(typed);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    drain();
  }
  EXPECT_EQ(labels(), std::vector<std::string>{"Video length"});
  EXPECT_EQ(showcase().settings.durationMs, 5000);
  // Typing opens and closes its own edit, also when the value turns out equal; a gesture left open
  // would swallow the changes that follow.
  EXPECT_FALSE(inspector->inGesture());
}

TEST_F(ShowcaseInspectorTest, CameraStepsOfOneDragApplyToTheKeyOfItsStartAndTakeOverAPendingCamera) {
  make();
  const ShowcaseOrbitKey pending = ShowcaseOrbitKey{}.copyWith({.yawDeg = 12, .pitchDeg = 3});
  workspace().setPendingCamera(ShowcaseCameraKey(pending));
  inspector->beginEdit();
  // A step hands writeCamera a function, and during a gesture that function gets the key from the
  // start, not the result of the step before. A control therefore has to send its whole change
  // since the press. The pending key has yaw 12 and pitch 3; the first step makes that 12 and 20,
  // the second 50 and 3, so the pitch of 20 is gone.
  auto step = [&](auto change) {
    inspector->changeTimeline(inspector->writeCamera(showcase(), [change](const ShowcaseCameraKey& k) {
      return ShowcaseCameraKey(change(std::get<ShowcaseOrbitKey>(k)));
    }), "Camera");
  };
  step([](const ShowcaseOrbitKey& k) { return k.copyWith({.pitchDeg = 20}); });
  step([](const ShowcaseOrbitKey& k) { return k.copyWith({.yawDeg = 50}); });
  // Both steps started from the pending key: the second one's pitch is the pending 3.
  EXPECT_EQ(showcase().orbit.at(0).value, pending.copyWith({.yawDeg = 50}));
  EXPECT_TRUE(container->read(showcaseWorkspaceProvider).pendingCamera);  // dropped after the event
  drain();
  EXPECT_FALSE(container->read(showcaseWorkspaceProvider).pendingCamera);
  inspector->endEdit("Camera");
  EXPECT_EQ(labels(), std::vector<std::string>{"Camera"});
}

TEST_F(ShowcaseInspectorTest, WithoutAnEditScopeAGestureEndsWhereItBegan) {
  make();
  const ShowcaseTimeline start = showcase();
  // This second inspector works on the same container, so its live steps reach the same showcase
  // as those of the fixture's inspector. With no scope to record the step in the history, endEdit
  // puts back the timeline from before beginEdit; otherwise a change would stay that undo could
  // not reach.
  auto* loose = new ShowcaseInspector(nullptr, *container);  // no scope above it
  loose->beginEdit();
  loose->changeTimeline(loose->writeTrack(showcase(), ShowcaseTrackId::fold, ShowcaseFoldKey(20)), "Fold");
  EXPECT_EQ(showcase().fold.size(), 1u);
  loose->endEdit("Fold");
  EXPECT_EQ(showcase(), start);
  EXPECT_TRUE(labels().empty());
  delete loose;
}

// ---- key diamonds --------------------------------------------------------------------

TEST_F(ShowcaseInspectorTest, ADiamondAddsTheKeyTheLaneShowsAndRemovesExactlyThatKey) {
  ShowcaseTimeline t = showcaseOn("phone");
  t.backdrop = {{0, ShowcaseBackdropKey{0xFF000000}, showcaseDefaultEasing()},
                {2000, ShowcaseBackdropKey{0xFFFFFFFF}, showcaseDefaultEasing()}};
  make(t);
  // Halfway between the black key at 0 and the white one at 2000 the lane shows a blend. The new
  // key must take that sampled value, so that adding it does not change what is seen at the
  // playhead.
  workspace().advanceTo(1000);
  drain();
  auto* diamond = find<ShowcaseKeyDiamond>("showcase-diamond-backdrop");
  ASSERT_NE(diamond, nullptr);
  ASSERT_TRUE(diamond->isVisible());
  EXPECT_EQ(diamond->size(), QSize(24, 24));
  EXPECT_FALSE(diamond->keyed());
  const ShowcaseBackdropKey shown = ShowcaseBackdropKey::sample(t.backdrop, 1000);
  QTest::mouseClick(diamond, Qt::LeftButton, {}, QPoint(2, 2));  // the corner of the tap target
  drain();
  ASSERT_EQ(showcase().backdrop.size(), 3u);
  EXPECT_EQ(showcase().backdrop[1].tMs, 1000);
  EXPECT_EQ(showcase().backdrop[1].value, shown);
  EXPECT_EQ(showcase().backdrop[1].easing, showcaseDefaultEasing());
  EXPECT_TRUE(diamond->keyed());
  EXPECT_EQ(analytics->features, std::vector<std::string>{"showcase_keyframe/inspector"});

  diamond->tap();
  drain();
  // Removing takes out the key at the playhead and nothing else, so the lane is equal to the one
  // at the start, with both outer keys untouched.
  EXPECT_EQ(showcase().backdrop, t.backdrop);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Add keyframe", "Remove keyframe"}));
  EXPECT_EQ(analytics->features.size(), 1u);  // only additions are counted
  // Painted: hollow in the muted colour now, filled in the accent when keyed.
  const QImage hollow = diamond->grab().toImage();
  // A hollow diamond lets the background through: its center pixel is either transparent or the
  // same as the corner, which lies outside the shape.
  EXPECT_EQ(QColor(hollow.pixel(12, 12)).alpha() == 0 || hollow.pixel(12, 12) == hollow.pixel(0, 0), true);
  // Undo brings back the key just removed. The playhead still stands on it, so the same diamond is
  // painted filled.
  undo();
  drain();
  const QImage filled = diamond->grab().toImage();
  EXPECT_EQ(QColor(filled.pixel(12, 12)), toQColor(testing::harnessPalette().accent));
}

TEST_F(ShowcaseInspectorTest, TheCameraDiamondKeysAPendingViewportCameraAndDropsIt) {
  make();
  const ShowcaseOrbitKey pending = ShowcaseOrbitKey{}.copyWith({.yawDeg = -25, .distanceM = 0.5});
  workspace().setPendingCamera(ShowcaseCameraKey(pending));
  workspace().setPendingLens(ShowcaseLensKey{}.copyWith({.fStop = 2}));
  drain();
  auto* diamond = find<ShowcaseKeyDiamond>("showcase-diamond-camera");
  ASSERT_NE(diamond, nullptr);
  diamond->tap();
  ASSERT_EQ(showcase().orbit.size(), 1u);
  EXPECT_EQ(showcase().orbit[0].value, pending);
  // There is no drain after the tap, so the pending camera has to be gone when tap returns, while
  // in a drag it is dropped after the event. The pending lens goes with it, although the one step
  // recorded is the camera's.
  const ShowcaseWorkspaceState& ws = container->read(showcaseWorkspaceProvider);
  EXPECT_FALSE(ws.pendingCamera);
  EXPECT_FALSE(ws.pendingLens);
  EXPECT_EQ(labels(), std::vector<std::string>{"Add keyframe"});
}

TEST_F(ShowcaseInspectorTest, TheFoldDiamondFreezesTheAngleTheDeviceShows) {
  make(showcaseOn("macbook_pro"));
  auto* diamond = find<ShowcaseKeyDiamond>("showcase-diamond-fold");
  ASSERT_NE(diamond, nullptr);
  // The fold lane is empty, so there is no key to sample. The value comes from the angle at which
  // the device rests, and the picture stays as it was once the key exists.
  diamond->tap();
  ASSERT_EQ(showcase().fold.size(), 1u);
  EXPECT_EQ(showcase().fold[0].value.angleDeg(), 90);  // the lid's rest angle
}

// ---- the fold row --------------------------------------------------------------------

struct SnapCase {
  const char* device;
  double raw, landed;
};

// Both ends of the zones are included. The foldable opens to 180, so 15 goes to 0 and 165 to 180,
// while 15.5 and 164.9 stay. The laptop opens to 130, so its upper zone starts at 115 and 114
// stays. The limit follows the device; with a fixed 165 the laptop would not snap open at all.
TEST_F(ShowcaseInspectorTest, FoldSnapsShutAndOpenWithinFifteenDegrees) {
  toolkit::VirtualClock clock;
  const SnapCase cases[] = {
      {"fold", 10, 0},           {"fold", 15, 0},           {"fold", 15.5, 15.5},      {"fold", 165, 180},
      {"fold", 164.9, 164.9},    {"macbook_pro", 114, 114}, {"macbook_pro", 115, 130}, {"macbook_pro", 120, 130},
  };
  for (const SnapCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.raw));
    make(showcaseOn(c.device));
    // The count is taken after make and compared with one more, so steps left from an earlier case
    // do not matter.
    const std::size_t steps = labels().size();
    inspector->foldStart();
    inspector->foldChanged(c.raw);
    inspector->foldEnd();
    // Longer than a spring takes to land, so a snapped angle is final and its step recorded; an
    // angle outside the zones was written directly and is not affected by the wait.
    clock.advance(milliseconds(200));
    drain();
    ASSERT_EQ(showcase().fold.size(), 1u);
    EXPECT_EQ(showcase().fold[0].tMs, 0);
    EXPECT_DOUBLE_EQ(showcase().fold[0].value.angleDeg(), c.landed);
    ASSERT_EQ(labels().size(), steps + 1);
    EXPECT_EQ(labels().back(), "Fold");
  }
}

TEST_F(ShowcaseInspectorTest, ASpringIntoTheZoneRetargetsAndASpringOutStartsFromWhereItIs) {
  toolkit::VirtualClock clock;
  ShowcaseTimeline t = showcaseOn("fold");
  t.fold = {{0, ShowcaseFoldKey(90), showcaseDefaultEasing()}, {3000, ShowcaseFoldKey(90), showcaseDefaultEasing()}};
  make(t);
  workspace().advanceTo(1000);
  auto angleAtPlayhead = [&] { return inspector->foldAngleAt(showcase(), 1000); };
  inspector->foldStart();
  // 40 is outside both zones and is written at once, without the clock moving. It is also the
  // angle from which the first spring starts.
  inspector->foldChanged(40);
  EXPECT_DOUBLE_EQ(angleAtPlayhead(), 40);
  inspector->foldChanged(12);  // into the zone: a spring from 40 to 0
  EXPECT_TRUE(inspector->springing());
  clock.advance(milliseconds(48));
  const double mid = angleAtPlayhead();
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 40);
  inspector->foldChanged(5);  // still inside: only the target moves
  EXPECT_TRUE(inspector->springing());
  // 48 + 110 = 158 ms have passed since the spring began, but just 110 since its target was set
  // again. That it has landed shows that a new target does not restart the time; a fresh spring
  // would still be running.
  clock.advance(milliseconds(110));  // 140 ms from the first animation frame
  EXPECT_FALSE(inspector->springing());
  EXPECT_DOUBLE_EQ(angleAtPlayhead(), 0);
  inspector->foldChanged(60);  // out again: a new spring from 0 back to the raw value
  EXPECT_TRUE(inspector->springing());
  clock.advance(milliseconds(32));
  EXPECT_GT(angleAtPlayhead(), 0);
  EXPECT_LT(angleAtPlayhead(), 60);
  inspector->foldChanged(70);  // retargets the spring out
  clock.advance(milliseconds(150));
  EXPECT_DOUBLE_EQ(angleAtPlayhead(), 70);
  inspector->foldEnd();
  EXPECT_EQ(labels(), std::vector<std::string>{"Fold"});
  // The keys at 0 and 3000 are kept and one is added at 1000. All the springs and steps in between
  // wrote to that key, so a single undo restores the lane.
  ASSERT_EQ(showcase().fold.size(), 3u);
  EXPECT_EQ(showcase().fold[1].tMs, 1000);  // keyed at the playhead: the lane had keys
  undo();
  EXPECT_EQ(showcase().fold, t.fold);
}

TEST_F(ShowcaseInspectorTest, ReleasingMidSpringRecordsTheStepWhenItLands) {
  toolkit::VirtualClock clock;
  make(showcaseOn("fold"));
  inspector->foldStart();
  // 172 is within 15 degrees of 180, so the fold springs open. The release comes before any time
  // has passed, and the gesture must stay open until the landing; a step recorded earlier would
  // hold an angle from the middle of the spring.
  inspector->foldChanged(172);
  inspector->foldEnd();
  EXPECT_TRUE(labels().empty());
  EXPECT_TRUE(inspector->inGesture());
  clock.advance(milliseconds(70));
  EXPECT_TRUE(labels().empty());
  clock.advance(milliseconds(90));  // 140 ms from the first animation frame
  EXPECT_EQ(labels(), std::vector<std::string>{"Fold"});
  EXPECT_DOUBLE_EQ(showcase().fold.at(0).value.angleDeg(), 180);
  EXPECT_FALSE(inspector->inGesture());
}

TEST_F(ShowcaseInspectorTest, ANewGestureLandsARunningSpringFirst) {
  toolkit::VirtualClock clock;
  make(showcaseOn("fold"));
  inspector->foldStart();
  inspector->foldChanged(8);
  inspector->foldEnd();
  // Starting again finishes the spring of the gesture before: the fold jumps to its target 0, not
  // to the raw 8, and that step is recorded. Without this the two gestures would merge into one
  // step, or the old spring would write over the new drag.
  inspector->foldStart();  // 20 ms later, before the landing
  EXPECT_EQ(labels(), std::vector<std::string>{"Fold"});
  EXPECT_DOUBLE_EQ(showcase().fold.at(0).value.angleDeg(), 0);
  EXPECT_DOUBLE_EQ(inspector->foldNow(), 0);
  inspector->foldChanged(100);
  inspector->foldEnd();
  // The clock has not moved in this test, so the second step is recorded directly at its release.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Fold", "Fold"}));
}

TEST_F(ShowcaseInspectorTest, WithSnappingOffEveryStepWritesTheRawAngle) {
  toolkit::VirtualClock clock;
  container->notifier(showcaseFoldSnapProvider).setValue(false);
  make(showcaseOn("fold"));
  inspector->foldStart();
  // With snapping on, these three angles would all be caught: 3 and 1 by the closed end, 178 by
  // the open one.
  for (double raw : {3.0, 178.0, 1.0}) {
    inspector->foldChanged(raw);
    EXPECT_FALSE(inspector->springing());
    EXPECT_DOUBLE_EQ(showcase().fold.at(0).value.angleDeg(), raw);
  }
  inspector->foldEnd();
  EXPECT_EQ(labels(), std::vector<std::string>{"Fold"});
}

TEST_F(ShowcaseInspectorTest, ATypedTwelveSpringsShutAndIsOneStepAfterTheSpring) {
  toolkit::VirtualClock clock;
  make(showcaseOn("fold"));
  // The fold row is on the Device tab, and the strip opens on another one. The row has to be
  // visible before it can take the double click.
  container->notifier(showcaseInspectorTabProvider).select(Tab::device);
  drain();
  auto* row = find<PropertyScrub>("showcase-fold-angle");
  ASSERT_TRUE(row && row->isVisible());
  EXPECT_EQ(row->tooltip()->message(), "0 is closed, 180 open flat");
  EXPECT_EQ(row->scrub()->options().max, 180);
  EXPECT_EQ(row->scrub()->options().suffix, "°");
  auto* snap = find<PropertyToggleButton>("showcase-fold-snap");
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->tooltip()->message(), "Snap shut and open flat");
  EXPECT_TRUE(snap->value());

  QTest::mouseDClick(row->scrub(), Qt::LeftButton);
  ASSERT_NE(row->scrub()->editor(), nullptr);
  row->scrub()->editor()->setText("12");
  QTest::keyClick(row->scrub()->editor(), Qt::Key_Return);
  // Return has been pressed, but the typed value goes the same way as a drag: 12 is in the closed
  // zone, so a spring runs first and the step is recorded when it lands.
  EXPECT_TRUE(labels().empty());
  clock.advance(milliseconds(70));
  drain();
  const double shownMid = row->scrub()->displayValue();
  EXPECT_GT(shownMid, 0);  // the field follows the spring, not the typed 12
  EXPECT_LT(shownMid, 180);
  clock.advance(milliseconds(90));
  drain();
  EXPECT_EQ(labels(), std::vector<std::string>{"Fold"});
  EXPECT_DOUBLE_EQ(row->scrub()->displayValue(), 0);

  // The toggle stores the preference, only when it changes.
  QTest::mouseClick(snap, Qt::LeftButton);
  drain();
  EXPECT_FALSE(snap->value());
  // Compared as an optional, a stored false differs from a missing value, so this shows that the
  // click wrote the preference.
  EXPECT_EQ(prefs->getBool(ShowcaseFoldSnapNotifier::kPreferenceKey), std::optional<bool>(false));
}

TEST_F(ShowcaseInspectorTest, ADragOnTheFoldRowFollowsLiveAndIsOneStep) {
  toolkit::VirtualClock clock;
  // With snapping on, the first few pixels would leave the angle within 15 degrees of 180 and a
  // spring would pull it back, so the live value could not follow the pointer.
  container->notifier(showcaseFoldSnapProvider).setValue(false);
  make(showcaseOn("fold"));
  container->notifier(showcaseInspectorTabProvider).select(Tab::device);
  drain();
  auto* row = find<PropertyScrub>("showcase-fold-angle");
  ASSERT_TRUE(row && row->isVisible());
  ScrubInput* field = row->scrub();
  // The press is near the right edge and the moves go left in six steps of 10 px, which lowers the
  // angle and leaves room within the field for the whole 60 px.
  const QPoint start(field->width() - 10, field->height() / 2);
  toolkit::testing::press(field, start);
  for (int dx = 10; dx <= 60; dx += 10) toolkit::testing::move(field, start - QPoint(dx, 0), Qt::LeftButton);
  drain();
  const double live = showcase().fold.at(0).value.angleDeg();
  EXPECT_LT(live, 180);
  // Checked before the release: the field and the showcase must agree during the drag, while the
  // history is still empty.
  EXPECT_DOUBLE_EQ(field->displayValue(), live);
  EXPECT_TRUE(labels().empty());
  toolkit::testing::release(field, start - QPoint(60, 0));
  drain();
  EXPECT_EQ(labels(), std::vector<std::string>{"Fold"});
  EXPECT_EQ(showcase().fold.size(), 1u);
  undo();
  EXPECT_TRUE(showcase().fold.empty());
}

// The upper limit comes from the device, 130 for this lid where the foldable has 180, and with it
// the wording of the toggle's tooltip. A device that does not fold has no such row, so the lookup
// gives null.
TEST_F(ShowcaseInspectorTest, TheLaptopFoldRowRunsToItsLidAndHasNoTooltip) {
  make(showcaseOn("macbook_pro"));
  auto* row = find<PropertyScrub>("showcase-fold-angle");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->scrub()->options().max, 130);
  EXPECT_EQ(row->tooltip(), nullptr);
  EXPECT_DOUBLE_EQ(row->scrub()->displayValue(), 90);
  EXPECT_EQ(find<PropertyToggleButton>("showcase-fold-snap")->tooltip()->message(), "Snap shut and open");
  make(showcaseOn("phone"));
  EXPECT_EQ(find<PropertyScrub>("showcase-fold-angle"), nullptr);
}

TEST_F(ShowcaseInspectorTest, DisposingTheInspectorMidSpringLandsTheFoldAndRecordsIt) {
  toolkit::VirtualClock clock;
  make(showcaseOn("fold"));
  inspector->foldStart();
  inspector->foldChanged(9);
  inspector->foldEnd();
  clock.advance(milliseconds(40));
  ASSERT_TRUE(inspector->springing());
  // The spring is still running after 40 ms. The destructor has to finish the gesture: it puts the
  // fold on its target 0 and records the step. Otherwise an angle between the two would stay in
  // the showcase with no step to undo it.
  delete inspector;
  inspector = nullptr;
  EXPECT_EQ(labels(), std::vector<std::string>{"Fold"});
  EXPECT_DOUBLE_EQ(showcase().fold.at(0).value.angleDeg(), 0);
  undo();
  EXPECT_TRUE(showcase().fold.empty());
  // The landing time passes here with the inspector gone. An animation still tied to it would run
  // on a deleted object at this point.
  clock.advance(milliseconds(200));  // nothing left to run
}

}  // namespace
}  // namespace kestrune
