#pragma once
// One trigger key with modifier flags, as shortcuts are described.
namespace kestrune {

// `key` is a Qt::Key value.
struct SingleActivator {
  int key = 0;
  bool control = false;
  bool meta = false;
  bool alt = false;
  bool shift = false;
  bool operator==(const SingleActivator&) const = default;
};

}  // namespace kestrune
