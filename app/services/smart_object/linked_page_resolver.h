#pragma once
// Linked pages of smart objects. This edition resolves none: a smart object with a linked page
// shows its embedded content. The resolver exists so that listeners can be attached; it never
// changes. `insideLinkedPageBake` reads the marker of a linked-page bake, which nothing sets.
#include "app/layers/smart_object/smart_object_layer.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class LinkedPageResolver : public toolkit::ChangeNotifier {
 public:
  static LinkedPageResolver& instance();

 private:
  LinkedPageResolver() = default;
};

// True inside a bake of a linked page ("kestruneLinkedPageBake"); false in this edition.
bool insideLinkedPageBake();

// Creates the resolver for a layer with a linked page outside a linked-page bake; resolves
// nothing.
void linkedPageOf(const SmartObjectLayer& layer);

}  // namespace kestrune
