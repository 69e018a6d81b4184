#pragma once
// Asks the executable for the image types it can write, so its image encoder is ready before
// the first export; the answer and any failure are ignored.
#include <QCoroTask>

namespace toolkit {
class BinaryMessenger;
}

namespace kestrune {

class ImageFormatSupport {
 public:
  static QCoro::Task<void> warmUp(toolkit::BinaryMessenger& messenger);
};

}  // namespace kestrune
