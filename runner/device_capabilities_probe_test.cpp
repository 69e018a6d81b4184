// The application's capability warm-up against the executable's real channel table: the
// probes that the executable serves resolve to their real answers over the bus.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/device_capabilities.h"
#include "runner/kestrune_channels.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using kestrune::CapabilityStatus;
using kestrune::DeviceCapabilities;
using kestrune::DeviceCapability;

TEST(DeviceCapabilitiesOverTheBus, TheImageEncoderProbeIsAnsweredByTheRealChannel) {
  auto pair = toolkit::InProcessMessenger::createPair();
  std::vector<std::unique_ptr<NativeChannel>> channels;
  for (const KestruneChannelEntry& entry : kestruneChannels())
    channels.push_back(std::make_unique<NativeChannel>(*pair.second, entry.name, entry.handler));

  DeviceCapabilities::resetForTesting();
  EXPECT_FALSE(DeviceCapabilities::isAvailable(DeviceCapability::extendedImageFormats));  // the prediction
  DeviceCapabilities::setMessenger(pair.first.get());
  toolkit::testing::await(DeviceCapabilities::warmUp());
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::extendedImageFormats), CapabilityStatus::available());
  DeviceCapabilities::setMessenger(nullptr);
  DeviceCapabilities::resetForTesting();
}

}  // namespace
}  // namespace vellicor
