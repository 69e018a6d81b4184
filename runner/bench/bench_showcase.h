#pragma once
// What the showcase benchmarks share: the executable's video encoder behind the application's
// encoder channel, in this process; and the showcase screen's scene providers over a catalog
// and its asset store, with the dark theme and a plain orange icon.
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/services/export/native_video_encoder.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/state/provider_container.h"

namespace vellicor::bench {

// The encoder's channel answered by the executable's encoder for as long as this lives.
class InProcessVideoEncoder {
 public:
  InProcessVideoEncoder() {
    auto pair = toolkit::InProcessMessenger::createPair();
    app_ = std::move(pair.first);
    platform_ = std::move(pair.second);
    channel_ = std::make_unique<NativeChannel>(*platform_, kestrune::NativeVideoEncoder::kChannelName,
                                               &handleVideoEncoderCall);
    kestrune::NativeVideoEncoder::setMessenger(app_.get());
    QObject::connect(&delivery_, &QTimer::timeout, [] { videoEncoderMediaWorker().DeliverReplies(); });
    delivery_.start(1);
  }
  ~InProcessVideoEncoder() {
    delivery_.stop();
    kestrune::NativeVideoEncoder::setMessenger(nullptr);
    videoEncoderMediaWorker().Shutdown();
  }
  InProcessVideoEncoder(const InProcessVideoEncoder&) = delete;
  InProcessVideoEncoder& operator=(const InProcessVideoEncoder&) = delete;

 private:
  std::unique_ptr<toolkit::InProcessMessenger> app_, platform_;
  std::unique_ptr<NativeChannel> channel_;
  QTimer delivery_;
};

// The catalog, its store's fetch, the dark theme and an orange icon of any side, as the
// showcase screen's providers would give them.
inline void overrideShowcaseScene(toolkit::ProviderContainer& c, const kestrune::ShowcaseAssetCatalog& catalog,
                                  std::shared_ptr<kestrune::ShowcaseAssetStore> store) {
  using namespace kestrune;
  c.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
  c.overrideWith(showcaseSceneCatalogProvider,
                 [catalog](toolkit::Ref&) { return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(catalog); });
  c.overrideWith(showcaseAssetFetchProvider, [store](toolkit::Ref&) {
    ShowcaseAssetFetcher fetcher;
    fetcher.store = store;
    fetcher.fetch = [store](std::string id) -> QCoro::Task<ShowcaseAssetResult> {
      QCoro::Task<ShowcaseAssetResult> ensuring = store->ensure(std::move(id));
      ShowcaseAssetResult result = co_await std::move(ensuring);
      co_return result;
    };
    return fetcher;
  });
  c.overrideWith(showcaseIconRenderProvider, [](toolkit::Ref&) -> ShowcaseIconRender {
    return [](EditorDocumentState, AppIconVariant, int side) -> QCoro::Task<toolkit::Image> {
      std::vector<std::uint8_t> px(std::size_t(side) * std::size_t(side) * 4);
      for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 0xF0, px[i + 1] = 0x80, px[i + 2] = 0x20, px[i + 3] = 0xFF;
      co_return toolkit::Image::fromStraight(side, side, px);
    };
  });
}

}  // namespace vellicor::bench
