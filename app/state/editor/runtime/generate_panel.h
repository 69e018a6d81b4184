#pragma once
// The floating "generate" panel of the canvas editor, as far as the history hooks need it.
namespace kestrune {

class GeneratePanel {
 public:
  static constexpr const char* panelId = "generate";

  // Closes the floating panel "generate" when it is open.
  static void close();
};

}  // namespace kestrune
