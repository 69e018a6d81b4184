#pragma once
// The floating layer-style panel of the canvas editor, as far as the history hooks need it.
namespace kestrune {

class LayerStylePanel {
 public:
  static constexpr const char* panelId = "layer-style";

  // Closes the floating panel "layer-style" when it is open.
  static void close();
};

}  // namespace kestrune
