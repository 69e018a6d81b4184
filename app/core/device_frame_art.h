#pragma once
// The device-frame pictures of the device targets, drawn with the canvas: a dark body
// with a transparent opening exactly where the target's screen rectangle lies.
#include <string>

#include <QImage>

#include "app/core/device_targets.h"

namespace kestrune {

// Longest side of the generated pictures, in pixels.
inline constexpr int kDeviceFrameLongSide = 480;

// The frame's pixel size: the screen opening keeps the target's aspect ratio.
QSize deviceFrameSize(const DeviceTarget& target, int longSide = kDeviceFrameLongSide);

// Straight-alpha RGBA picture of the target's frame.
QImage drawDeviceFrame(const DeviceTarget& target, int longSide = kDeviceFrameLongSide);

// The asset file name the target's frame is kept under ("iphone_6_9.png").
std::string deviceFrameFileName(const DeviceTarget& target);

}  // namespace kestrune
