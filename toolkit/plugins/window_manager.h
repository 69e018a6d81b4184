#pragma once
// The program's main window as the application logic drives it: title, size, minimum
// size, show, maximize, full screen, close interception and files dropped on it.
// The executable installs its window here; until then (and in tests) a FakeWindowManager
// stands in, which only records.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

using FileDropHandler = std::function<void(const std::vector<std::filesystem::path>& paths)>;

// What happened to the window, as its listeners hear it.
enum class WindowEvent { resized, maximized, unmaximized, enteredFullScreen, leftFullScreen, close };
using WindowListener = std::function<void(WindowEvent event)>;

class WindowManager {
 public:
  virtual ~WindowManager() = default;

  virtual void setTitle(const std::string& title) = 0;
  virtual std::string title() const = 0;
  // Logical pixels.
  virtual void setSize(WindowSize size) = 0;
  virtual WindowSize size() const = 0;
  virtual void setMinimumSize(WindowSize size) = 0;
  virtual WindowSize minimumSize() const = 0;
  virtual void show() = 0;
  virtual bool isVisible() const = 0;
  // Brings the window to the front and gives it the keyboard focus.
  virtual void focus() = 0;
  // Hides the desktop's title bar and frame (the program draws its own bar with the window
  // buttons), or gives them back.
  virtual void setTitleBarHidden(bool hidden) = 0;
  virtual bool isTitleBarHidden() const = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool isMaximized() const = 0;
  virtual void minimize() = 0;
  virtual void setFullScreen(bool fullScreen) = 0;
  virtual bool isFullScreen() const = 0;
  // Starts moving the window with the pressed pointer (the drag area of a drawn title bar).
  virtual void startDragging() = 0;

  // While set, a request to close the window (its close button, the desktop's close)
  // leaves it open and calls the close-request handler instead.
  virtual void setPreventClose(bool prevent) = 0;
  virtual bool isPreventClose() const = 0;
  virtual void setCloseRequestHandler(std::function<void()> handler) = 0;
  // Closes the window, whatever setPreventClose says (the answer to a close request).
  virtual void close() = 0;
  // Asks the window to close as its close button does: while closing is prevented the
  // close-request handler hears it and the window stays.
  virtual void requestClose() = 0;

  // Receives the local files dropped on the window, in drop order.
  virtual void setFileDropHandler(FileDropHandler handler) = 0;

  // Listeners hear the window's events (in the order they were added) until removed.
  int addListener(WindowListener listener);
  void removeListener(int id);
  size_t listenerCount() const { return listeners_.size(); }

 protected:
  void notifyListeners(WindowEvent event);

 private:
  std::map<int, WindowListener> listeners_;
  int nextListener_ = 1;
};

// Records every setting; requestClose(), dropFiles() and systemSetMaximized() play the
// desktop's part. Maximizing and unmaximizing tell the listeners at once.
class FakeWindowManager : public WindowManager {
 public:
  void setTitle(const std::string& title) override { title_ = title; }
  std::string title() const override { return title_; }
  void setSize(WindowSize size) override { size_ = size; }
  WindowSize size() const override { return size_; }
  void setMinimumSize(WindowSize size) override { minimumSize_ = size; }
  WindowSize minimumSize() const override { return minimumSize_; }
  void show() override { visible_ = true; }
  bool isVisible() const override { return visible_; }
  void focus() override { ++focusCount_; }
  void setTitleBarHidden(bool hidden) override { titleBarHidden_ = hidden; }
  bool isTitleBarHidden() const override { return titleBarHidden_; }
  void maximize() override { systemSetMaximized(true); }
  void unmaximize() override { systemSetMaximized(false); }
  bool isMaximized() const override { return maximized_; }
  void minimize() override { ++minimizeCount_; }
  void setFullScreen(bool fullScreen) override;
  bool isFullScreen() const override { return fullScreen_; }
  void startDragging() override { ++dragCount_; }
  void setPreventClose(bool prevent) override { preventClose_ = prevent; }
  bool isPreventClose() const override { return preventClose_; }
  void setCloseRequestHandler(std::function<void()> handler) override { closeHandler_ = std::move(handler); }
  void close() override {
    visible_ = false;
    closed_ = true;
  }
  void setFileDropHandler(FileDropHandler handler) override { dropHandler_ = std::move(handler); }

  // A close request from the desktop: closes unless prevented, else tells the handler.
  void requestClose() override;
  void dropFiles(const std::vector<std::filesystem::path>& paths) const;
  bool isClosed() const { return closed_; }
  // The desktop (a key of the window manager, a double click on its frame) changes the state.
  void systemSetMaximized(bool maximized);
  int minimizeCount() const { return minimizeCount_; }
  int dragCount() const { return dragCount_; }
  int focusCount() const { return focusCount_; }

 private:
  std::string title_;
  WindowSize size_, minimumSize_;
  bool visible_ = false, maximized_ = false, fullScreen_ = false, preventClose_ = false, closed_ = false,
       titleBarHidden_ = false;
  int minimizeCount_ = 0, dragCount_ = 0, focusCount_ = 0;
  std::function<void()> closeHandler_;
  FileDropHandler dropHandler_;
};

// The process-wide window: the one installed, else a FakeWindowManager.
WindowManager& windowManager();
// Installs the program's window (nullptr restores the stand-in). UI thread only.
void setWindowManager(std::shared_ptr<WindowManager> manager);

}  // namespace toolkit
