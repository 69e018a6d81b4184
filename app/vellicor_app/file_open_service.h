#pragma once
// Brings the files the executable was started with, or that a second instance handed over,
// to a callback: "onOpenFile" calls on "kestrune/fileopen" with a text deliver that text; at
// start the files of "getInitialFiles" are delivered in order. A failing ask opens nothing.
#include <QCoroTask>

#include <functional>
#include <string>

namespace toolkit {
class BinaryMessenger;
}

namespace kestrune {

class FileOpenService {
 public:
  FileOpenService(toolkit::BinaryMessenger& messenger, std::function<void(const std::string& path)> onPath);
  ~FileOpenService();
  // Runs once: installs the handler, then asks for the initial files.
  QCoro::Task<void> start();
  bool started() const { return started_; }

 private:
  toolkit::BinaryMessenger& messenger_;
  std::function<void(const std::string& path)> onPath_;
  bool started_ = false;
};

}  // namespace kestrune
