#pragma once
// Opening links and showing a file in the desktop's file manager.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

// What the shell actions reach of the desktop; tests put a recording one in.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Asks the freedesktop FileManager1 service to show and select the item; false when no
  // file manager answered.
  virtual bool showItem(const std::string& fileUri) = 0;
  // Starts a program directly (never through a shell); false with `error` set on failure.
  virtual bool startProgram(const std::string& program, const std::vector<std::string>& arguments,
                            std::string* error) = 0;
};

class ShellService {
 public:
  // Hands the link to the system's handler; only web and mail links are opened.
  static void openUrl(const std::string& text);
  // Selects the file in the file manager, or opens its folder when no file manager
  // service answers. False when neither worked.
  static bool revealInFileManager(const std::filesystem::path& path);

  static void setShellForTesting(std::shared_ptr<DesktopShell> shell);
};

}  // namespace kestrune
