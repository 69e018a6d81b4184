#include <map>
#include <memory>
#include <string>

#include "app/services/smart_object/linked_page_snapshots.h"

namespace kestrune {

namespace {

// Key -> the image layer and page document state of a snapshot.
struct LinkedSnapshot {
  std::shared_ptr<const void> imageLayer;
  std::shared_ptr<const void> pageState;
};

std::map<std::string, LinkedSnapshot>& linkedSnapshotMemo() {
  static std::map<std::string, LinkedSnapshot> memo;
  return memo;
}

}  // namespace

void clearLinkedSnapshotMemo() { linkedSnapshotMemo().clear(); }

void forgetLinkedSnapshot(const std::string& id) { linkedSnapshotMemo().erase(id); }

}  // namespace kestrune
