#include "app/ui/home/vellicor_home.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/services/storage/json_file_store.h"
#include "app/state/project_notifier.h"
#include "app/ui/widgets/modal_drop_scope.h"
#include "app/vellicor_app/file_open_service.h"
#include "toolkit/async/completer.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Cancels every dialog; a save dialog waits for `saveAnswer` while one is set.
struct NoDialogs final : VellicorFileDialogs {
  std::optional<toolkit::Completer<std::optional<std::string>>> saveAnswer;
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override {
    if (!saveAnswer) co_return std::nullopt;
    auto answered = saveAnswer->future();
    co_return co_await std::move(answered);
  }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};

class HomeFixture : public ::testing::Test {
 protected:
  HomeFixture() : store("vellicor-home-test-" + std::to_string(::getpid()), "recents.json") {
    toolkit::setWindowManager(window);
    VellicorHome::destroyWindow = [this]() -> QCoro::Task<void> {
      ++destroyed;
      co_return;
    };
    dir = std::filesystem::temp_directory_path() / ("vellicor-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  ~HomeFixture() override {
    home.reset();
    await(VellicorRecents(store).load());
    await(store.clear());
    toolkit::setWindowManager(nullptr);
    std::filesystem::remove_all(dir);
  }

  VellicorHome& make() {
    VellicorHome::Options options;
    options.ask = [this](QWidget*, std::string) -> QCoro::Task<std::optional<VellicorUnsavedChoice>> {
      ++asked;
      if (throwOnAsk) throw std::runtime_error("the prompt broke");
      co_return answer;
    };
    options.dialogs = dialogs;
    options.recents = VellicorRecents(store);
    options.mediaDir = [d = dir]() -> QCoro::Task<std::filesystem::path> { co_return d; };
    home = std::make_unique<VellicorHome>(container, std::move(options));
    return *home;
  }

  std::shared_ptr<toolkit::FakeWindowManager> window = std::make_shared<toolkit::FakeWindowManager>();
  JsonFileStore store;
  toolkit::ProviderContainer container;
  std::unique_ptr<VellicorHome> home;
  std::filesystem::path dir;
  std::shared_ptr<NoDialogs> dialogs = std::make_shared<NoDialogs>();
  int destroyed = 0;
  int asked = 0;
  std::optional<VellicorUnsavedChoice> answer = VellicorUnsavedChoice::discard;
  bool throwOnAsk = false;
};

TEST_F(HomeFixture, InterceptsClosingAndTwoCloseRequestsEndInOneQuit) {
  VellicorHome& page = make();
  EXPECT_EQ(window->title(), "Vellicor");
  EXPECT_TRUE(window->isPreventClose());
  EXPECT_NE(page.titleBar(), nullptr);
  window->requestClose();
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return destroyed > 0; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(page.closing());
}

TEST_F(HomeFixture, CancelKeepsTheWindowAndTheNextCloseRequestAsksAgain) {
  VellicorHome& page = make();
  await(page.project().newProject());
  container.notifier(projectProvider).markDirty();
  answer = VellicorUnsavedChoice::cancel;
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return asked == 1 && !page.closing(); }));
  EXPECT_EQ(destroyed, 0);

  answer = std::nullopt;  // the prompt dismissed
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return asked == 2 && !page.closing(); }));
  EXPECT_EQ(destroyed, 0);

  answer = VellicorUnsavedChoice::discard;
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return destroyed == 1; }));
  EXPECT_EQ(asked, 3);
}

TEST_F(HomeFixture, AFailingSettleStepKeepsTheWindowAndALaterCloseIsHandled) {
  VellicorHome& page = make();
  await(page.project().newProject());
  container.notifier(projectProvider).markDirty();
  throwOnAsk = true;
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return asked == 1 && !page.closing(); }));
  EXPECT_EQ(destroyed, 0);

  throwOnAsk = false;
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return destroyed == 1; }));
  EXPECT_EQ(asked, 2);
}

TEST_F(HomeFixture, AFileHandedOverDuringASaveOpensAfterTheSave) {
  VellicorHome& page = make();
  await(page.project().newProject());
  const std::string other = (dir / "other.vellicor").string();
  ASSERT_TRUE(await(page.project().saveTo(other)));
  await(page.project().newProject());
  // The save waits in its dialog; the handed-over file waits behind it.
  dialogs->saveAnswer.emplace("save dialog");
  page.save();
  page.openPath(other, VellicorOpenSource::finder);
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(page.idle());
  EXPECT_FALSE(page.project().filePath());
  dialogs->saveAnswer->complete(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_EQ(page.project().filePath(), other);
  // Opening what is open does nothing.
  page.openPath(other, VellicorOpenSource::finder);
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_EQ(page.project().filePath(), other);
}

TEST_F(HomeFixture, DropOpensTheFirstProjectFileAndIgnoresClaimedDragsAndOtherKinds) {
  VellicorHome& page = make();
  await(page.project().newProject());
  const std::string first = (dir / "First.VELLICOR").string();
  const std::string second = (dir / "second.vellicor").string();
  ASSERT_TRUE(await(page.project().saveTo(second)));
  ASSERT_TRUE(await(page.project().saveTo(first)));
  await(page.project().newProject());
  ASSERT_FALSE(page.project().filePath());

  page.onDrop({dir / "picture.png"});
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_FALSE(page.project().filePath());

  {
    const ModalDropScope::Token claim = ModalDropScope::claim();
    page.onDrop({first, second});
    ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
    EXPECT_FALSE(page.project().filePath());
    ModalDropScope::release(claim);
  }

  page.onDrop({dir / "picture.png", first, second});
  ASSERT_TRUE(pumpUntil([&] { return page.idle() && page.project().filePath().has_value(); }));
  EXPECT_EQ(page.project().filePath(), first);
  ASSERT_TRUE(pumpUntil([&] { return !page.recentPaths().empty(); }));
  EXPECT_EQ(page.recentPaths().front(), first);
}

TEST_F(HomeFixture, AMovedRecentIsRemovedAndNothingElseChanges) {
  VellicorHome& page = make();
  const std::string gone = (dir / "gone.vellicor").string();
  await(VellicorRecents(store).add(gone));
  page.openPath(gone, VellicorOpenSource::recent);
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_TRUE(await(VellicorRecents(store).load()).empty());
  EXPECT_FALSE(page.project().filePath());
}

TEST(FileOpenService, DeliversInitialTextsInOrderThenHandedOverOnes) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  toolkit::MethodChannel(*platform, "kestrune/fileopen")
      .setMethodCallHandler([](toolkit::MethodCall call, toolkit::MethodResult result) {
        if (call.method != "getInitialFiles") return result.notImplemented();
        result.success(toolkit::EncodableList{std::string("/a.vellicor"), std::string(), 5, std::string("/b.png")});
      });
  std::vector<std::string> got;
  FileOpenService service(*app, [&](const std::string& path) { got.push_back(path); });
  await(service.start());
  EXPECT_TRUE(service.started());
  EXPECT_EQ(got, (std::vector<std::string>{"/a.vellicor", "/b.png"}));
  await(toolkit::MethodChannel(*platform, "kestrune/fileopen").invokeMethod("onOpenFile", std::string("/c.vellicor")));
  EXPECT_EQ(got.back(), "/c.vellicor");
}

TEST(FileOpenService, WithoutAnAnswerOpensNothing) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  std::vector<std::string> got;
  FileOpenService service(*app, [&](const std::string& path) { got.push_back(path); });
  await(service.start());
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace kestrune
