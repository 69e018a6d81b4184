#pragma once
// The memo of linked-page snapshots (a key to an image layer and a page document state):
// emptied when the document set changes, one key dropped when its layer goes. Nothing fills it
// in this edition.
#include <string>

namespace kestrune {

void clearLinkedSnapshotMemo();
void forgetLinkedSnapshot(const std::string& id);

}  // namespace kestrune
