// The application's capability warm-up against the executable's real channel table: the
// probes that the executable serves resolve to their real answers over the bus.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/device_capabilities.h"
#include "runner/kestrune_channels.h"
#include "runner/media/video_decoder.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using kestrune::CapabilityStatus;
using kestrune::DeviceCapabilities;
using kestrune::DeviceCapability;
using kestrune::deviceCapabilityName;

TEST(DeviceCapabilitiesOverTheBus, TheMediaAndImageEncoderProbesAreAnsweredByTheRealChannels) {
  auto pair = toolkit::InProcessMessenger::createPair();
  std::vector<std::unique_ptr<NativeChannel>> channels;
  for (const KestruneChannelEntry& entry : kestruneChannels())
    channels.push_back(std::make_unique<NativeChannel>(*pair.second, entry.name, entry.handler));

  // No worker runs before the warm-up, and none is started by it: probes are answered at once.
  videoEncoderMediaWorker().Shutdown();
  videoDecoderMediaWorker().Shutdown();
  DeviceCapabilities::resetForTesting();
  const DeviceCapability served[] = {DeviceCapability::videoExport, DeviceCapability::videoDecode,
                                     DeviceCapability::extendedImageFormats};
  for (DeviceCapability c : served) EXPECT_FALSE(DeviceCapabilities::isAvailable(c));  // the prediction
  DeviceCapabilities::setMessenger(pair.first.get());
  toolkit::testing::await(DeviceCapabilities::warmUp());
  for (DeviceCapability c : served)
    EXPECT_EQ(DeviceCapabilities::statusOf(c), CapabilityStatus::available()) << deviceCapabilityName(c);
  EXPECT_FALSE(videoEncoderMediaWorker().threadStarted());
  EXPECT_FALSE(videoDecoderMediaWorker().threadStarted());
  DeviceCapabilities::setMessenger(nullptr);
  DeviceCapabilities::resetForTesting();
}

}  // namespace
}  // namespace vellicor
