// The screen cards of the inspector's Style tab: the source tiles, the pending kind, the rows
// of the main and the outer card, files used from the pickers, the neighbours and the Start
// drag, with pickers of the test's own.
#include <QFile>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "app/core/device_capabilities.h"
#include "app/core/app_data_directory.h"
#include "toolkit/plugins/platform_folders.h"
#include "app/services/showcase/showcase_recent_media.h"
#include "app/ui/showcase/inspector/showcase_inspector_fixture_test.h"
#include "app/ui/showcase/media/showcase_icon_wells.h"
#include "app/ui/showcase/media/showcase_media_well.h"
#include "app/ui/showcase/showcase_screen_source_card.h"
#include "app/ui/showcase/showcase_source_tiles.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "toolkit/async/detach.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace inspector_testing;
using Kind = ShowcaseScreenKind;
using Paths = std::vector<std::string>;

// Screen videos play only once the executable answered the decoder's probe.
class VideoDecoding {
 public:
  // With false, this only resets the capabilities and sets no messenger, which is the "no decoder"
  // case. With true, it builds a messenger pair and answers the probe on the platform end. It
  // waits for the answer before returning, so an instance has to exist before make() builds the
  // cards that depend on it.
  explicit VideoDecoding(bool available) {
    DeviceCapabilities::resetForTesting();
    if (!available) return;
    auto [app, platform] = toolkit::InProcessMessenger::createPair();
    app_ = std::move(app);
    platform_ = std::move(platform);
    DeviceCapabilities::setMessenger(app_.get());
    DeviceCapabilities::setProbeTimeoutForTesting(std::chrono::milliseconds(50));
    // The handler is in place before warmUp() is awaited, because the probe has only 50 ms to be
    // answered. It replies to every method with available = true.
    toolkit::MethodChannel(*platform_, capabilityChannel(DeviceCapability::videoDecode))
        .setMethodCallHandler([](toolkit::MethodCall, toolkit::MethodResult result) {
          result.success(toolkit::EncodableValue(
              toolkit::EncodableMap{{toolkit::EncodableValue("available"), toolkit::EncodableValue(true)}}));
        });
    toolkit::testing::await(DeviceCapabilities::warmUp());
  }
  // DeviceCapabilities was given a raw pointer to app_. It is taken back here, in the destructor's
  // body, because the members are destroyed right after it.
  ~VideoDecoding() {
    DeviceCapabilities::setMessenger(nullptr);
    DeviceCapabilities::resetForTesting();
  }

 private:
  std::unique_ptr<toolkit::InProcessMessenger> app_, platform_;
};

// Puts the real inspector on top of a temporary data folder and scripted pickers. A test sets
// nextFile or nextIcons, starts the pick on the card and awaits it, then checks labels() for the
// undo steps and showcase() for the stored result.
class ShowcaseScreenCardTest : public ShowcaseInspectorTest {
 protected:
  ShowcaseScreenCardTest() {
    // The recents are written into a data folder of the test's own.
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(data.path().toStdString()));
    AppDataDirectory::resetForTesting();
    // The override reads nextFile when a pick runs, not when the provider is built, so a test can
    // change the answer between two picks on the same card.
    container->overrideWith(showcaseScreenFilePickProvider, [this](toolkit::Ref&) {
      return ShowcaseScreenFilePick([this](std::optional<Kind> kind) -> QCoro::Task<std::optional<std::string>> {
        askedKinds.push_back(kind);
        // A copy: what co_return is given is moved from.
        co_return std::optional<std::string>(nextFile);
      });
    });
    // The icons picker works the same way from nextIcons, but it records nothing, as it has no
    // kind to be asked for.
    container->overrideWith(showcaseDecoyIconsPickProvider, [this](toolkit::Ref&) {
      return ShowcaseDecoyIconsPick(
          [this]() -> QCoro::Task<std::optional<Paths>> { co_return std::optional<Paths>(nextIcons); });
    });
  }
  template <typename W>
  W* find(const char* key) {
    // Widgets dropped with deleteLater() stay in the tree until their event is delivered. Flushing
    // those events first keeps the search from returning a row that has already been replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ShowcaseInspectorTest::find<W>(key);
  }
  ShowcaseScreenSourceCard* card(const char* key = "showcase-screen-card-main") {
    return find<ShowcaseScreenSourceCard>(key);
  }
  // Lists the tiles in child order, so a comparison with a fixed list checks the order of the
  // tiles as well as which ones are there.
  std::vector<std::string> tileKeys(ShowcaseScreenSourceCard* c) {
    std::vector<std::string> keys;
    for (QWidget* w : c->findChildren<QWidget*>()) {
      // isHidden() is about the tile's own flag, while isVisible() would also need every ancestor
      // to be on screen.
      if (w->isHidden()) continue;
      if (auto* tile = dynamic_cast<ShowcaseSourceTileView*>(w)) keys.push_back(tile->objectName().toStdString());
    }
    return keys;
  }
  // Searches inside one card only, since the main and the outer card can use the same row keys. A
  // row that exists but is hidden counts as absent.
  bool has(ShowcaseScreenSourceCard* c, const char* key) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : c->findChildren<QWidget*>(key))
      if (!w->isHidden()) return true;
    return false;
  }
  void click(QWidget* w) {
    // A fatal assertion returns from this helper alone. The calling test goes on after a missing
    // widget, and the failure is still recorded.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    drain();
  }
  ShowcaseRecentMedia recents() { return container->read(showcaseRecentMediaProvider); }
  // A screenshot on disk, or its first `keep` bytes alone.
  std::string picture(const std::string& name, std::optional<double> keep = std::nullopt) {
    const QString path = data.filePath(QString::fromStdString(name));
    QImage image(300, 600, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    EXPECT_TRUE(image.save(path, "PNG"));
    // The value is a factor on the file size, not a byte count: 0.5 leaves the first half of the
    // PNG, so the file exists and starts like a picture but its data breaks off.
    if (keep) {
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::ReadWrite));
      EXPECT_TRUE(file.resize(qint64(file.size() * *keep)));
    }
    return path.toStdString();
  }

  // The recents are awaited first, so that their work ends while the test's own folder is still
  // the platform folder. The folder itself is removed later, when the data member is destroyed.
  ~ShowcaseScreenCardTest() override {
    toolkit::testing::await(container->notifier(showcaseRecentMediaProvider).idle());
    toolkit::setPlatformFoldersForTesting(nullptr);
    AppDataDirectory::resetForTesting();
  }

  QTemporaryDir data;
  // An empty value stands for a pick the user cancelled.
  std::optional<std::string> nextFile;
  std::optional<Paths> nextIcons;
  // The kind each file pick was opened with, in call order, cancelled picks included.
  std::vector<std::optional<Kind>> askedKinds;
};

// These are the object names of the tiles. They serve both to find a tile for a click and as the
// expected lists, so they have to match what the tiles set for themselves.
const std::string kApp = "showcase-source-tile-ShowcaseScreenKind.appIcon";
const std::string kPicture = "showcase-source-tile-ShowcaseScreenKind.picture";
const std::string kVideo = "showcase-source-tile-ShowcaseScreenKind.video";

// The second case is the one to keep in mind: without a decoder the video tile is normally left
// out, but a screen that already holds a video keeps it, so the current source still has a tile.
TEST_F(ShowcaseScreenCardTest, TheVideoTileNeedsVideoDecodingOrAVideoOnTheScreen) {
  struct Case {
    const char* name;
    bool decode;
    ShowcaseScreenSource source;
    std::vector<std::string> tiles;
  } cases[] = {
      {"no decoder", false, AppIconScreen{}, {kApp, kPicture}},
      {"no decoder, a video shows", false, VideoScreen{"/clips/a.mp4", 0, ShowcaseClipEnd::loop}, {kApp, kPicture, kVideo}},
      {"decoder", true, PictureScreen{"/shots/a.png"}, {kApp, kPicture, kVideo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Being local to the loop body, the object resets the capabilities at the end of each round,
    // so one case's answer does not reach the next.
    VideoDecoding decoding(c.decode);
    ShowcaseTimeline t = showcaseOn("phone");
    t.settings.screen = c.source;
    make(t);
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(tileKeys(card()), c.tiles);
  }
}

// Follows one card through a whole choice: a tile click that only marks the kind, a file that
// fails to load, a good file, and a cancelled pick. Just the good file may leave an undo step.
TEST_F(ShowcaseScreenCardTest, APendingKindWritesNothingAndShowsOnlyItsRecents) {
  VideoDecoding decoding(true);
  auto& recentMedia = container->notifier(showcaseRecentMediaProvider);
  // Added oldest first. The list keeps the newest in front, so the later check expects a.png
  // before b.mov.
  recentMedia.add(ShowcaseRecentKind::screen, "/clips/b.mov");
  recentMedia.add(ShowcaseRecentKind::screen, "/shots/a.png");
  make();
  ShowcaseScreenSourceCard* c = card();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(has(c, "showcase-screen-file"));
  // The click sets the pending kind and opens the file well, yet the stored screen is still the
  // app icon, because there is no file to write so far.
  click(find<QWidget>(kPicture.c_str()));
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(c->pendingKind(), std::optional(Kind::picture));
  EXPECT_TRUE(std::holds_alternative<AppIconScreen>(showcase().settings.screen));
  auto* well = find<ShowcaseMediaWell>("showcase-screen-file");
  ASSERT_NE(well, nullptr);
  EXPECT_FALSE(well->options().path);
  EXPECT_EQ(find<ShowcaseRecentRow>("showcase-screen-recent")->shownPaths(), Paths{});  // not on disk
  // The home screen still shows, so its rows stay.
  EXPECT_TRUE(has(c, "showcase-screen-own-icon"));
  EXPECT_TRUE(has(c, "showcase-screen-decoy-style"));

  // A picked picture that cannot be read: its notice, and the card still waits for a file.
  nextFile = picture("cut.png", 0.5);
  toolkit::testing::await(c->pickFile(Kind::picture));
  drain();
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(c->pendingKind(), std::optional(Kind::picture));
  // A file that fails to load must not enter the recents either, so the two seeded paths are all
  // there is.
  EXPECT_EQ(recents().screen, (Paths{"/shots/a.png", "/clips/b.mov"}));
  ASSERT_FALSE(KestruneNoticeController::instance().notices().empty());
  EXPECT_EQ(KestruneNoticeController::instance().notices()[0].text, "That file is not a picture Kestrune can read.");

  // A picked picture is used: the recents, then one "Screen" step.
  const std::string shot = picture("new.png");
  nextFile = shot;
  toolkit::testing::await(c->pickFile(Kind::picture));
  // Waits for the step itself to appear, so the checks below do not depend on how many event
  // rounds it takes after the pick.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !labels().empty(); }));
  EXPECT_EQ(askedKinds, (std::vector<std::optional<Kind>>{Kind::picture, Kind::picture}));
  EXPECT_EQ(labels(), std::vector<std::string>{"Screen"});
  EXPECT_EQ(showcase().settings.screen, ShowcaseScreenSource(PictureScreen{shot}));
  // Using a file ends the pending state, as the stored screen now has the chosen kind.
  EXPECT_FALSE(c->pendingKind());
  EXPECT_EQ(recents().screen.front(), shot);
  // A cancelled pick changes nothing.
  nextFile.reset();
  toolkit::testing::await(c->pickFile(Kind::video));
  drain();
  EXPECT_EQ(labels().size(), 1u);
}

// The rows that describe the home screen belong to the main card, even on a device with two
// screens.
TEST_F(ShowcaseScreenCardTest, TheMainCardHoldsTheHomeScreenRowsAndTheOuterCardNone) {
  VideoDecoding decoding(false);
  make(showcaseOn("fold"));
  ShowcaseScreenSourceCard* main = card();
  ShowcaseScreenSourceCard* outer = card("showcase-screen-card-outer");
  ASSERT_TRUE(main && outer);
  for (const char* key : {"showcase-screen-own-icon", "showcase-screen-decoy-style",
                          "showcase-screen-decoy-icons", "showcase-screen-wallpaper"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(has(main, key));
    EXPECT_FALSE(has(outer, key));
  }
  EXPECT_EQ(outer->frame(), inspector->cardFrame(Card::outerScreen));
  // The inner card keeps the wallpaper while only the outer screen shows the home screen.
  ShowcaseTimeline outerHome = showcaseOn("fold");
  // Only the main screen gets a picture here; the outer one is left as showcaseOn() made it. The
  // wallpaper row therefore stays on the main card while the app's own icon row goes.
  outerHome.settings.screen = PictureScreen{"/shots/a.png"};
  make(outerHome);
  EXPECT_TRUE(has(card(), "showcase-screen-wallpaper"));
  EXPECT_FALSE(has(card(), "showcase-screen-own-icon"));

  // The neighbours' look is one step; a picture on the main screen takes the rows away.
  make(showcaseOn("phone"));
  // make() has built the inspector again, so the card is looked up anew and the old pointer is not
  // used.
  main = card();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(has(main, "showcase-screen-own-icon"));
  // useFile() goes straight to the loading step without a picker, so nextFile plays no part here.
  toolkit::testing::await(main->useFile(Kind::picture, picture("a.png")));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !labels().empty(); }));
  EXPECT_FALSE(has(main, "showcase-screen-own-icon"));
  EXPECT_FALSE(has(main, "showcase-screen-wallpaper"));
  EXPECT_TRUE(has(main, "showcase-screen-file"));
  EXPECT_FALSE(has(main, "showcase-screen-start"));
}

// The showcase holds at most eight neighbours. With eight stored, a pick of one known and two new
// icons writes no step, and only the two new ones go to the recents, newest first: new_b, new_a.
TEST_F(ShowcaseScreenCardTest, NeighboursPastEightGoToTheRecentsButNotTheShowcase) {
  ShowcaseTimeline t = showcaseOn("phone");
  for (int i = 0; i < 8; ++i) t.settings.decoyIcons.push_back("/icons/" + std::to_string(i) + ".png");
  make(t);
  ShowcaseScreenSourceCard* c = card();
  ASSERT_NE(c, nullptr);
  nextIcons = Paths{"/icons/0.png", "/icons/new_a.png", "/icons/new_b.png"};
  toolkit::testing::await(c->chooseDecoyIcons());
  drain();
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(showcase().settings.decoyIcons.size(), 8u);
  const Paths icons = recents().icons;
  EXPECT_EQ(icons, (Paths{"/icons/new_b.png", "/icons/new_a.png"}));

  // Below eight: the new ones are appended in pick order, one step; all known: nothing.
  t.settings.decoyIcons = {"/icons/0.png"};
  // Replacing the showcase this way leaves no label, which is why the next check can expect
  // exactly one.
  studio->setShowcase(t);
  drain();
  c = card();
  // With 0.png stored, picking x, 0, y skips the known icon and appends the others, giving 0, x,
  // y.
  nextIcons = Paths{"/icons/x.png", "/icons/0.png", "/icons/y.png"};
  toolkit::testing::await(c->chooseDecoyIcons());
  drain();
  EXPECT_EQ(showcase().settings.decoyIcons, (Paths{"/icons/0.png", "/icons/x.png", "/icons/y.png"}));
  EXPECT_EQ(labels(), std::vector<std::string>{"Screen"});
  nextIcons = Paths{"/icons/x.png"};
  toolkit::testing::await(card()->chooseDecoyIcons());
  drain();
  EXPECT_EQ(labels().size(), 1u);
}

// Drives the scrub's callbacks by hand in the order of a real drag: start, two changes, end.
TEST_F(ShowcaseScreenCardTest, AStartDragIsOneStepAndTheEndIsOneStep) {
  VideoDecoding decoding(true);
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.screen = VideoScreen{"/clips/a.mp4", 2000, ShowcaseClipEnd::loop};
  make(t);
  auto* start = find<PropertyScrub>("showcase-screen-start");
  ASSERT_NE(start, nullptr);
  // The row works in seconds and the source stores milliseconds, so 2000 is shown as 2 and a
  // change to 2.5 is stored as 2500.
  EXPECT_DOUBLE_EQ(start->scrub()->displayValue(), 2);
  EXPECT_EQ(start->scrub()->options().max, 600);
  // The options are copied, so the callbacks used below stay valid even if the row's own options
  // are replaced during the drag.
  const ScrubInputOptions o = start->scrub()->options();
  o.onChangeStart ? o.onChangeStart() : void();
  o.onChanged(2.5);
  EXPECT_EQ(std::get<VideoScreen>(showcase().settings.screen).startMs, 2500);  // live
  // The same pointer proves that the row was refreshed and not rebuilt; a rebuilt row would cut
  // off a drag in progress.
  EXPECT_EQ(find<PropertyScrub>("showcase-screen-start"), start);              // the row stays during the drag
  o.onChanged(3.5);
  o.onChangeEnd(3.5);
  drain();
  EXPECT_EQ(labels(), std::vector<std::string>{"Screen"});
  EXPECT_EQ(std::get<VideoScreen>(showcase().settings.screen).startMs, 3500);
  // One undo goes back to 2000, the value before the drag, and not to the 2500 in between.
  undo();
  drain();
  EXPECT_EQ(std::get<VideoScreen>(showcase().settings.screen).startMs, 2000);

  // At the end: Hold keeps the path and the start.
  auto* end = find<PropertySegmented<ShowcaseClipEnd>>("showcase-screen-end");
  ASSERT_NE(end, nullptr);
  end->control()->options().onChanged(ShowcaseClipEnd::hold);
  drain();
  EXPECT_EQ(showcase().settings.screen, ShowcaseScreenSource(VideoScreen{"/clips/a.mp4", 2000, ShowcaseClipEnd::hold}));
}

TEST_F(ShowcaseScreenCardTest, ARenamedNeighbourIsOneAppNameStep) {
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.decoyIcons = {"/icons/a.png"};
  make(t);
  auto* grid = find<ShowcaseIconGridWell>("showcase-screen-decoy-icons");
  ASSERT_NE(grid, nullptr);
  // The name is trimmed before it is stored, and the step is labelled "App name", not "Screen" as
  // the other edits of this card are.
  grid->options().onRename("/icons/a.png", "  Notes  ");
  drain();
  EXPECT_EQ(labels(), std::vector<std::string>{"App name"});
  ASSERT_EQ(showcase().settings.decoyNames.size(), 1u);
  EXPECT_EQ(showcase().settings.decoyNames[0].second, "Notes");
}

}  // namespace
}  // namespace kestrune
