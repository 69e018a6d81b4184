// Drops onto the viewport: the plan, and carrying it out on the real studio state, history,
// recents and picture readers with files the test writes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "app/core/device_capabilities.h"
#include "app/services/showcase/showcase_recent_media.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "app/services/showcase/showcase_video_posters.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/showcase/media/showcase_viewport_drop.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/async/completer.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Slot = ShowcaseScreenSlot;
using Kind = ShowcaseScreenKind;
using Paths = std::vector<std::string>;

// Screen videos play only once the executable answered the decoder's probe.
class VideoDecoding {
 public:
  // Without `available` the setup stops after the reset, so no decoder has answered. Otherwise it
  // plays both sides of the probe: DeviceCapabilities asks through one end of an in-process pair
  // and the handler on the other end answers.
  explicit VideoDecoding(bool available) {
    DeviceCapabilities::resetForTesting();
    if (!available) return;
    auto [app, platform] = toolkit::InProcessMessenger::createPair();
    // Both ends move into members because setMessenger gets only a raw pointer, which has to stay
    // valid for as long as the object lives.
    app_ = std::move(app);
    platform_ = std::move(platform);
    DeviceCapabilities::setMessenger(app_.get());
    DeviceCapabilities::setProbeTimeoutForTesting(std::chrono::milliseconds(50));
    toolkit::MethodChannel(*platform_, capabilityChannel(DeviceCapability::videoDecode))
        .setMethodCallHandler([](toolkit::MethodCall, toolkit::MethodResult result) {
          result.success(toolkit::EncodableValue(toolkit::EncodableMap{
              {toolkit::EncodableValue("available"), toolkit::EncodableValue(true)}}));
        });
    // Waiting here means the answer has arrived before the test plans its first drop.
    toolkit::testing::await(DeviceCapabilities::warmUp());
  }
  ~VideoDecoding() {
    // The messenger is taken back in the destructor's body, which runs before the members are
    // destroyed, so DeviceCapabilities never keeps a pointer to a dead end.
    DeviceCapabilities::setMessenger(nullptr);
    DeviceCapabilities::resetForTesting();
  }

 private:
  std::unique_ptr<toolkit::InProcessMessenger> app_, platform_;
};

TEST(ShowcaseViewportDropPlanning, TheTableOfDrops) {
  VideoDecoding videos(true);
  // Each row gives the dropped paths, the fold state, whether there is a cover screen, and the
  // whole plan expected. Unusable files are skipped before screens are counted: of a.mp4, x.txt,
  // b.png and c.png on a foldable, a.mp4 goes outside, b.png inside, and only c.png makes the plan
  // truncated. A lone file follows the fold state, while two files fill the outer screen first
  // whichever way the device is folded.
  const struct {
    const char* what;
    Paths paths;
    bool unfolded, cover;
    ShowcaseViewportDropPlan plan;
  } cases[] = {
      {"a project wins over everything", {"/a.png", "/p/One.VELLICOR", "/p/two.vellicor"}, true, false,
       {"/p/One.VELLICOR", {}, false}},
      {"one picture on a phone", {"/a.PNG"}, true, false, {{}, {{Kind::picture, "/a.PNG", Slot::main}}, false}},
      {"two pictures on a phone", {"/a.png", "/b.jpg"}, true, false,
       {{}, {{Kind::picture, "/a.png", Slot::main}}, true}},
      {"other files are skipped", {"/notes.txt", "/noext", "/c.mov"}, true, false,
       {{}, {{Kind::video, "/c.mov", Slot::main}}, false}},
      {"nothing usable", {"/notes.txt", "/noext", "/dir.png/file"}, true, false, ShowcaseViewportDropPlan::empty()},
      {"one file on a folded foldable", {"/a.png"}, false, true, {{}, {{Kind::picture, "/a.png", Slot::outer}}, false}},
      {"one file on an open foldable", {"/a.m4v"}, true, true, {{}, {{Kind::video, "/a.m4v", Slot::main}}, false}},
      {"two videos on a foldable", {"/a.mp4", "/b.mov"}, false, true,
       {{}, {{Kind::video, "/a.mp4", Slot::outer}, {Kind::video, "/b.mov", Slot::main}}, false}},
      {"three files on a foldable", {"/a.mp4", "/x.txt", "/b.png", "/c.png"}, true, true,
       {{}, {{Kind::video, "/a.mp4", Slot::outer}, {Kind::picture, "/b.png", Slot::main}}, true}},
  };
  // The comparison covers project path, truncation flag and the assignments with their order, kind
  // and slot, so a row fails on a difference in any one of them.
  for (const auto& c : cases) EXPECT_EQ(planShowcaseViewportDrop(c.paths, c.unfolded, c.cover), c.plan) << c.what;
  EXPECT_TRUE(ShowcaseViewportDropPlan::empty().refused());
  // A project with no assignments still counts as something to do.
  EXPECT_FALSE((ShowcaseViewportDropPlan{std::string("/p.vellicor"), {}, false}.refused()));
}

TEST(ShowcaseViewportDropPlanning, VideosAreOnlyTakenWhereTheyCanPlay) {
  {
    // The block ends the first setup, with its reset, before the second one starts.
    VideoDecoding none(false);
    // The video is skipped as unusable, not cut: two files for one screen still give truncated =
    // false.
    EXPECT_EQ(planShowcaseViewportDrop({"/a.mp4", "/b.png"}, true, false),
              (ShowcaseViewportDropPlan{{}, {{Kind::picture, "/b.png", Slot::main}}, false}));
    const Paths without = showcaseViewportDropExtensions();
    EXPECT_EQ(std::count(without.begin(), without.end(), "mp4"), 0);
    EXPECT_EQ(without.back(), "vellicor");
  }
  VideoDecoding videos(true);
  const Paths with = showcaseViewportDropExtensions();
  const std::set<std::string> pictures = showcaseScreenPictureExtensions();
  // An assertion rather than an expectation, because the iterator arithmetic below would leave the
  // vector if it were shorter. Together with the set comparison the size also rules out repeats: a
  // repeated picture extension would make the set too small.
  ASSERT_EQ(with.size(), pictures.size() + 4);
  EXPECT_EQ(std::set<std::string>(with.begin(), with.begin() + pictures.size()), pictures);
  EXPECT_EQ(Paths(with.end() - 4, with.end()), (Paths{"mp4", "mov", "m4v", "vellicor"}));
}

// Runs drops against a real container, with only the recents' store, the cover screen flag and the
// video poster loader replaced. `fresh_` is the showcase before a drop; the tests build their
// expected result from it with the same functions that place media, and compare.
class ShowcaseViewportDropTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Notices, the modal drop scope and the project handler are shared by the whole process, so
    // they are cleared here and again in TearDown to keep one test from seeing another's.
    KestruneNoticeController::instance().resetForTesting();
    ModalDropScope::resetForTesting();
    ShowcaseProjectDrop::handler = nullptr;
    store_ = std::make_unique<JsonFileStore>("showcase", "recent_media.json");
    // The factory dereferences `store_` when the provider is built, so the store has to exist
    // before the recents are first read.
    container_.overrideWith(showcaseRecentMediaProvider,
                            [this](toolkit::Ref&) { return std::make_unique<ShowcaseRecentMediaNotifier>(*store_); });
    // The flag is read when the provider is built, so a test sets `cover_` before its first drop.
    container_.overrideWith(showcaseHasCoverScreenProvider, [this](toolkit::Ref&) { return cover_; });
    // A video shows a first frame unless the test wrote it without one (sound alone).
    container_.overrideWith(showcaseVideoPosterLoaderProvider, [](toolkit::Ref&) {
      return ShowcaseVideoPosterLoader([](std::string path) -> QCoro::Task<ShowcaseVideoPoster> {
        ShowcaseVideoPoster poster;
        // Stands in for decoding: the file's bytes are searched for the marker that video()
        // writes. Without it the poster keeps no image, which is how a file with sound alone looks
        // to the drop.
        if (get(path).find("moov") != std::string::npos) {
          // Two by two pixels of four bytes each make the 16 values.
          poster.image = std::make_shared<toolkit::Image>(toolkit::Image::fromStraight(2, 2, std::vector<std::uint8_t>(16, 200)));
        }
        co_return poster;
      });
    });
    studio_ = &container_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
    view_ = new QWidget;
    scope_ = std::make_unique<ShowcaseEditScope>(history(), context_, view_);
    // Placed straight on the studio rather than through the history, so the undo stack starts
    // empty and the labels read later come from drops alone.
    fresh_ = showcaseStarterTimeline(0xFF3366CC, "phone_island", ShowcasePoseKey{}, 1);
    studio_->setShowcase(fresh_);
  }
  void TearDown() override {
    ShowcaseProjectDrop::handler = nullptr;
    // The scope goes first, while the history and the context it was built with are still there.
    scope_.reset();
    if (store_) {
      // Pending writes of the recents finish before the storage fixture is taken down. The check
      // on `store_` covers a SetUp that stopped early, where building the notifier would
      // dereference null.
      toolkit::testing::await(container_.notifier(showcaseRecentMediaProvider).idle());
    }
    KestruneNoticeController::instance().resetForTesting();
    ModalDropScope::resetForTesting();
    StorageTest::TearDown();
  }

  // Writes a real PNG of one colour, so that both its size and its pixels can be read. A failed
  // save is only an expectation, since a fatal assertion cannot be used in a function that returns
  // a value.
  std::string picture(const std::string& name, int width, int height) {
    const std::string path = (root_ / name).string();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 220));
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
  }
  std::string video(const std::string& name, bool frames = true) {
    const std::string path = (root_ / name).string();
    // The length 12 is passed because the text starts with zero bytes, where a plain C string
    // would end. The literal is split after \x18 because the f that follows is a hex digit and
    // would be read as part of the escape.
    put(path, std::string("\0\0\0\x18" "ftypmp42", 12) + (frames ? "moov" : "soun"));
    return path;
  }
  // Returns once the whole task is done, so the checks that follow see the final state.
  void drop(Paths paths) { toolkit::testing::await(applyShowcaseViewportDrop(container_, view_, std::move(paths))); }
  // Moves the baseline along with the studio: expectations built from `fresh_` then use the new
  // device, and the media of earlier drops is gone from the showcase. History and recents keep
  // their entries.
  void setDevice(const std::string& id) {
    ShowcaseTimeline t = fresh_;
    t.settings.deviceId = id;
    fresh_ = t;
    studio_->setShowcase(t);
  }
  void foldTo(double degrees) {
    ShowcaseTimeline t = fresh_;
    // Replaces all fold keys with a single one at time 0, so the angle does not depend on the
    // starter's own keys.
    t.fold = {{0, ShowcaseFoldKey(degrees)}};
    fresh_ = t;
    studio_->setShowcase(t);
  }

  HistoryManager& history() { return container_.read(showcaseHistoriesProvider)->forSession("s"); }
  // Dereferences the optional showcase, which SetUp has filled. The copy stays as it was when
  // later drops change the studio.
  ShowcaseTimeline showcase() { return *container_.read(appIconStudioProvider).showcase; }
  Paths labels() { return container_.read(showcaseHistoryStateProvider).entryLabels; }
  ShowcaseRecentMedia recents() { return container_.read(showcaseRecentMediaProvider); }
  std::vector<std::string> noticeTexts() {
    std::vector<std::string> out;
    for (const auto& n : KestruneNoticeController::instance().notices()) out.push_back(n.text);
    return out;
  }

  bool cover_ = false;
  // Declared before the container and therefore destroyed after it, since the recents notifier
  // inside the container holds a reference to this store.
  std::unique_ptr<JsonFileStore> store_;
  toolkit::ProviderContainer container_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  QWidget* view_ = nullptr;
  std::unique_ptr<ShowcaseEditScope> scope_;
  ShowcaseTimeline fresh_;
};

TEST_F(ShowcaseViewportDropTest, ASquarePictureOnAPhoneBecomesTheAppIcon) {
  const std::string icon = picture("icon.png", 1024, 1024);
  drop({icon});
  EXPECT_EQ(labels(), Paths{"Your icon"});
  EXPECT_EQ(showcase(), showcaseWithAppIconMedia(fresh_, icon));
  EXPECT_EQ(recents().icons, Paths{icon});
  // An icon is remembered in the icon list only, so it is not offered among the screen media.
  EXPECT_TRUE(recents().screen.empty());
  EXPECT_TRUE(noticeTexts().empty());
}

TEST_F(ShowcaseViewportDropTest, TheIconRuleAllowsTwoPerCentAndNotOnTheLaptop) {
  // 1000 by 1015 is 1.5 % off square and still an icon; 1000 by 1030 below is 3 % off and goes on
  // the screen.
  const std::string nearly = picture("nearly.png", 1000, 1015);
  drop({nearly});
  EXPECT_EQ(showcase().settings.iconImage, nearly);
  const std::string tall = picture("tall.png", 1000, 1030);
  drop({tall});
  // Only the screen is compared, because the icon from the first drop is still in the showcase and
  // `fresh_` does not have it.
  EXPECT_EQ(showcase().settings.screen, showcaseWithScreenMedia(fresh_, Kind::picture, tall, Slot::main).settings.screen);
  EXPECT_EQ(labels(), (Paths{"Your icon", "Screen"}));
  // On this device even an exact square is screen content, so the icon rule depends on the device
  // and not on the picture alone.
  setDevice("macbook_pro");
  const std::string square = picture("square.png", 512, 512);
  drop({square});
  EXPECT_NE(showcase().settings.iconImage, square);
  EXPECT_EQ(showcase().settings.screen,
            showcaseWithScreenMedia(fresh_, Kind::picture, square, Slot::main).settings.screen);
  // Newest first. The icon dropped at the start is missing because it went to the other list, and
  // changing the device did not clear the recents.
  EXPECT_EQ(recents().screen, (Paths{square, tall}));
}

TEST_F(ShowcaseViewportDropTest, APictureOnAFreshShowcaseTakesTheBackdropInTheSameStep) {
  const std::string shot = picture("shot.png", 640, 1280);
  drop({shot});
  EXPECT_EQ(labels(), Paths{"Screen"});
  EXPECT_TRUE(showcase().settings.backdropGradient);
  // One undo has to bring back the whole starting showcase. If the backdrop were a step of its
  // own, the label list above would have two entries and this undo would leave one of them
  // applied.
  history().undo(context_);
  EXPECT_EQ(showcase(), fresh_);
}

TEST_F(ShowcaseViewportDropTest, APictureWhoseSizeCannotBeReadGoesOnTheScreen) {
  // The file itself is a sound 512 by 512 picture that would otherwise become the icon; only the
  // size reader gives no answer. An unknown size therefore means screen content, not a refusal.
  container_.overrideWith(showcaseImageSizeReadProvider, [](toolkit::Ref&) {
    return ShowcaseImageSizeRead([](std::string) -> QCoro::Task<std::optional<ShowcasePictureSize>> { co_return std::nullopt; });
  });
  const std::string square = picture("square.png", 512, 512);
  drop({square});
  EXPECT_EQ(labels(), Paths{"Screen"});
  EXPECT_EQ(showcase().settings.screen, showcaseWithScreenMedia(fresh_, Kind::picture, square, Slot::main).settings.screen);
}

TEST_F(ShowcaseViewportDropTest, AFileThatCannotBeShownIsRefusedAndChangesNothing) {
  VideoDecoding videos(true);
  const std::string whole = picture("whole.png", 300, 600);
  const std::string cut = (root_ / "cut.png").string();
  const std::string bytes = get(whole);
  // A PNG states its size at the start, so the first half still gives a width and height while the
  // pixels cannot be decoded completely.
  put(cut, bytes.substr(0, bytes.size() / 2));
  const std::string squareCut = (root_ / "icon.png").string();
  const std::string squareBytes = get(picture("square.png", 1024, 1024));
  // The same cut on a 1024 by 1024 picture: going by the size alone would make it the icon, so
  // this case needs the pixels to be checked before the icon is set.
  put(squareCut, squareBytes.substr(0, squareBytes.size() / 2));
  const std::string text = (root_ / "notes.png").string();
  put(text, "a shopping list, not a picture");
  const std::string sound = video("tone.mp4", false);
  const std::string good = video("good.mp4");
  const char* notPicture = "That file is not a picture Kestrune can read.";
  const char* notVideo = "That file is not a video Kestrune can play - use MP4 or MOV.";
  cover_ = true;  // so that two videos are both taken
  // All these names have accepted extensions and pass the planning. The refusals come from looking
  // at the files themselves.
  const struct {
    const char* what;
    Paths paths;
    const char* notice;
  } cases[] = {
      {"a picture cut in half", {cut}, notPicture},
      {"a square picture cut in half is not taken as the icon", {squareCut}, notPicture},
      {"text named as a picture", {text}, notPicture},
      {"a picture that is gone", {(root_ / "gone.png").string()}, notPicture},
      {"a video with sound alone", {sound}, notVideo},
      {"a good video beside a bad one on a foldable", {good, sound}, notVideo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the comparison below proves exactly one notice per drop.
    KestruneNoticeController::instance().resetForTesting();
    drop(c.paths);
    EXPECT_EQ(noticeTexts(), Paths{c.notice});
    EXPECT_EQ(KestruneNoticeController::instance().notices().at(0).kind, NoticeKind::warning);
    EXPECT_TRUE(history().undoStack().empty());
    // This matters most for the last case: the good video is not placed either, so a drop is
    // carried out whole or not at all.
    EXPECT_EQ(showcase(), fresh_);
    EXPECT_TRUE(recents().screen.empty());
    EXPECT_TRUE(recents().icons.empty());
  }
  // The refused file is still on disk with the bytes it had.
  EXPECT_EQ(get(cut), bytes.substr(0, bytes.size() / 2));
}

TEST_F(ShowcaseViewportDropTest, FoldAnglesChooseTheScreenOfALonePicture) {
  VideoDecoding videos(true);
  cover_ = true;
  // At one to two the picture is far from square, so the icon rule stays out of the way and the
  // fold angle alone decides.
  const std::string shot = picture("shot.png", 640, 1280);
  // 60 degrees counts as folded and picks the outer screen; 120 degrees below counts as open and
  // picks the main one.
  foldTo(60);
  drop({shot});
  EXPECT_EQ(showcase().settings.outerScreen,
            showcaseWithScreenMedia(fresh_, Kind::picture, shot, Slot::outer).settings.outerScreen);
  EXPECT_EQ(showcase().settings.screen, fresh_.settings.screen);
  // Also puts the showcase back to the baseline, so the second drop starts without the first one's
  // outer picture.
  foldTo(120);
  drop({shot});
  EXPECT_EQ(showcase().settings.screen, showcaseWithScreenMedia(fresh_, Kind::picture, shot, Slot::main).settings.screen);
}

TEST_F(ShowcaseViewportDropTest, TwoVideosOnAFoldableFillBothScreensAndThreeAreCut) {
  VideoDecoding videos(true);
  cover_ = true;
  const std::string a = video("a.mp4"), b = video("b.mov"), c = video("c.m4v");
  drop({a, b});
  // The expected value is built in the order of the plan, the first file outside and the second
  // inside, and compared as a whole.
  const ShowcaseTimeline both = showcaseWithScreenMedia(showcaseWithScreenMedia(fresh_, Kind::video, a, Slot::outer),
                                                        Kind::video, b, Slot::main);
  EXPECT_EQ(showcase(), both);
  EXPECT_TRUE(noticeTexts().empty());
  // The files are recorded in drop order and listed newest first, so the second file leads.
  EXPECT_EQ(recents().screen, (Paths{b, a}));
  // c goes outside, a inside, and b is left over, which brings the notice.
  drop({c, a, b});
  EXPECT_EQ(noticeTexts(), Paths{"This device has two screens - the first two files were used."});
  // Two drops give two labels although four videos were placed: the step belongs to the drop, not
  // to the file.
  EXPECT_EQ(labels(), (Paths{"Screen", "Screen"}));
}

TEST_F(ShowcaseViewportDropTest, TwoPicturesOnAPhoneUseTheFirst) {
  const std::string a = picture("a.png", 640, 1280), b = picture("b.png", 640, 1280);
  drop({a, b});
  EXPECT_EQ(showcase().settings.screen, showcaseWithScreenMedia(fresh_, Kind::picture, a, Slot::main).settings.screen);
  // A cut drop still places what fits. The wording differs from the one for two screens, so the
  // notice depends on the device.
  EXPECT_EQ(noticeTexts(), Paths{"One screen on this device - the first file was used."});
}

TEST_F(ShowcaseViewportDropTest, AProjectIsOpenedAndThePictureIgnored) {
  const std::string shot = picture("shot.png", 640, 1280);
  drop({shot, "/p/Work.vellicor"});  // no home view yet: nothing at all
  EXPECT_TRUE(noticeTexts().empty());
  EXPECT_TRUE(history().undoStack().empty());
  Paths opened;
  // The handler holds a reference to a local of this test; TearDown clears the static before
  // another test could call it.
  ShowcaseProjectDrop::handler = [&](const std::string& path) { opened.push_back(path); };
  drop({shot, "/p/Work.vellicor"});
  EXPECT_EQ(opened, Paths{"/p/Work.vellicor"});
  // The path is only handed on. The current showcase and the recents stay as they were, although a
  // usable picture came first in the list.
  EXPECT_EQ(showcase(), fresh_);
  EXPECT_TRUE(recents().screen.empty());
}

TEST_F(ShowcaseViewportDropTest, NothingUsableIsRefusedWithTheNotice) {
  // The path need not exist, because the extension already rules it out before any file is read.
  drop({"/notes.txt"});
  EXPECT_EQ(noticeTexts(), Paths{"Drop a picture or a video to put it on the screen."});
  EXPECT_EQ(KestruneNoticeController::instance().notices()[0].kind, NoticeKind::warning);
  EXPECT_TRUE(history().undoStack().empty());
}

TEST_F(ShowcaseViewportDropTest, NothingHappensOnceTheViewWentDuringTheSizeRead) {
  // A reader that answers only when the test lets it.
  toolkit::Completer<std::optional<ShowcasePictureSize>> answer("size read");
  container_.overrideWith(showcaseImageSizeReadProvider, [&](toolkit::Ref&) {
    return ShowcaseImageSizeRead([&](std::string) { return answer.future(); });
  });
  const std::string icon = picture("icon.png", 1024, 1024);
  // The task starts running at the call and stops at the size read, which stays open until the
  // completer answers.
  QCoro::Task<void> task = applyShowcaseViewportDrop(container_, view_, {icon});
  // The widget goes while the task is waiting. The answer that follows would make the picture an
  // icon, so an unchanged showcase shows that the context is checked again after the wait.
  delete view_;
  answer.complete(ShowcasePictureSize{1024, 1024});
  toolkit::testing::await(std::move(task));
  EXPECT_EQ(showcase(), fresh_);
  EXPECT_TRUE(recents().icons.empty());
}

// The drop area around the viewport, with events as the windowing system sends them.
struct ShowcaseViewportDropDrag {
  explicit ShowcaseViewportDropDrag(const Paths& paths) : data(std::make_unique<QMimeData>()) {
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data->setUrls(urls);
  }
  void enter(QWidget* w) {
    // The event only borrows the mime data, which is why the struct owns it from enter to drop.
    // sendEvent delivers at once, so the effect of an enter can be checked on the next line.
    QDragEnterEvent e(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  void leave(QWidget* w) {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(w, &e);
  }
  void drop(QWidget* w) {
    QDropEvent e(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  std::unique_ptr<QMimeData> data;
};

TEST_F(ShowcaseViewportDropTest, TheViewportShowsTheOverlayWhileFilesHoverAndTakesTheDrop) {
  auto* area = new ShowcaseViewportDrop(new QWidget, container_, view_);
  // Large enough to contain the point (20, 20) that the events carry.
  area->resize(400, 300);
  // A child widget counts as visible only when its ancestors are shown too, and the overlay checks
  // below rely on that.
  scope_->show();
  area->show();
  ShowcaseFileDropWell* well = area->well();
  const std::string shot = picture("shot.png", 640, 1280);
  ShowcaseViewportDropDrag drag({shot});
  drag.enter(well);
  EXPECT_TRUE(area->overlay()->isVisible());
  EXPECT_EQ(area->overlay()->objectName(), "showcase-viewport-drop-overlay");
  EXPECT_TRUE(area->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
  drag.drop(well);
  EXPECT_FALSE(area->overlay()->isVisible());
  // The drop event only starts the work. Reading the picture finishes later, so the event loop has
  // to run until the step appears.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !history().undoStack().empty(); }));
  EXPECT_EQ(labels(), Paths{"Screen"});

  // Files of other kinds only: the refusal notice, once.
  ShowcaseViewportDropDrag other({(root_ / "a.txt").string(), (root_ / "b.doc").string()});
  QCoreApplication::processEvents();
  other.enter(well);
  other.drop(well);
  // The whole list is compared, so neither a second notice nor one left by the accepted drop can
  // slip in.
  EXPECT_EQ(noticeTexts(), Paths{"Drop a picture or a video to put it on the screen."});

  // While an export runs the area is disabled: no highlight, no drop.
  QCoreApplication::processEvents();
  area->setDropEnabled(false);
  drag.enter(well);
  EXPECT_FALSE(area->overlay()->isVisible());
  drag.drop(well);
  QCoreApplication::processEvents();
  // Still the one step of the first drop: neither the refused files nor the drop on the disabled
  // area added any.
  EXPECT_EQ(history().undoStack().size(), 1u);
}

TEST_F(ShowcaseViewportDropTest, ADragClaimedByAnotherWellNeverReachesTheViewport) {
  auto* area = new ShowcaseViewportDrop(new QWidget, container_, view_);
  ShowcaseFileDropWell inspectorWell(ShowcaseFileDropWellOptions{{"png"}, {}, {}, 1, true});
  const std::string shot = picture("shot.png", 640, 1280);
  ShowcaseViewportDropDrag drag({shot});
  drag.enter(&inspectorWell);  // the inspector's well holds the claim
  drag.enter(area->well());
  EXPECT_FALSE(area->overlay()->isVisible());
  drag.drop(area->well());
  QCoreApplication::processEvents();
  EXPECT_TRUE(history().undoStack().empty());
  // Silence is part of the rule: a drop that belongs to another well is not reported as unusable
  // files.
  EXPECT_TRUE(noticeTexts().empty());
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST(ShowcaseViewportDropOverlay, ADimmedDashedFrameWithTheCardInTheMiddle) {
  const KestrunePalette& palette = testing::harnessPalette();
  testing::TestWindow window(QSize(480, 360));
  // A bright viewport below shows the dimming.
  auto* below = window.place(new QWidget, QRect(0, 0, 480, 360));
  // Without it a plain child widget does not paint its window colour, and the dimming would be
  // measured against something other than white.
  below->setAutoFillBackground(true);
  QPalette white = below->palette();
  white.setColor(QPalette::Window, Qt::white);
  below->setPalette(white);
  auto* overlay = window.place(new ShowcaseViewportDropOverlay(palette), QRect(0, 0, 480, 360));
  const QImage image = toolkit::testing::grabImage(&window);

  // Outside the 12 px inset the viewport shows as it is.
  EXPECT_TRUE(toolkit::testing::pixelNear(image, QPoint(5, 180), Qt::white));
  // Inside, the dialog background at 55 % over it.
  const QColor dim = toQColor(palette.background);
  // Blends one colour channel: a background value of 20 over white gives 20 * 0.55 + 255 * 0.45 =
  // 125.75, rounded to 126.
  const auto mix = [](int over, int under) { return int(std::lround(over * 0.55 + under * 0.45)); };
  EXPECT_TRUE(toolkit::testing::pixelNear(image, QPoint(60, 60),
                                          QColor(mix(dim.red(), 255), mix(dim.green(), 255), mix(dim.blue(), 255)), 3));
  // The dashes along the top edge of the frame are in the accent colour.
  int accent = 0;
  // Samples 400 pixels just inside the 12 px inset and starts at x = 40 to stay clear of the
  // corners. A solid line would match nearly all of them and a missing one none, so a count
  // between 150 and 320 means dashes.
  for (int x = 40; x < 440; ++x) {
    if (toolkit::testing::pixelNear(image, QPoint(x, 13), toQColor(palette.accent), 40)) ++accent;
  }
  EXPECT_GT(accent, 150);
  EXPECT_LT(accent, 320);
  // The card sits in the centre on the card background, with the accent glyph and the text.
  const QRectF card = overlay->cardRect();
  EXPECT_NEAR(card.center().x(), 240, 1);
  EXPECT_NEAR(card.center().y(), 180, 1);
  // Six pixels in from the left edge at half height is bare card, left of the strip searched for
  // the glyph below.
  EXPECT_TRUE(toolkit::testing::pixelNear(image, QPoint(int(card.left()) + 6, int(card.center().y())),
                                          toQColor(KestruneDesignTokens::cardBackgroundOf(palette)), 3));
  bool glyphInk = false;
  // One matching pixel in this strip is enough, as the glyph's exact shape is not fixed here; the
  // wide tolerance allows for smoothed edges.
  for (int x = int(card.left()) + 18; x < int(card.left()) + 36; ++x) {
    for (int y = int(card.top()) + 10; y < int(card.bottom()) - 10; ++y) {
      if (toolkit::testing::pixelNear(image, QPoint(x, y), toQColor(palette.accent), 60)) glyphInk = true;
    }
  }
  EXPECT_TRUE(glyphInk);
  // Starts 60 px in, past the glyph, and ends 20 px before the right edge, so only the text can
  // cause the contrast measured.
  const QRect textArea(int(card.left()) + 60, int(card.top()) + 12, int(card.width()) - 80, int(card.height()) - 24);
  EXPECT_GT(toolkit::testing::largestStep(image, textArea), 80);
}

}  // namespace
}  // namespace kestrune
