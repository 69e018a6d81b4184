/*
 * Checks that listeners may add and remove each other during a notification, and that arguments
 * reach them.
 */
#include "toolkit/state/change_notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolkit {
namespace {

TEST(ChangeNotifier, TellsTheListenersPresentAtEachMoment) {
  ChangeNotifier notifier;
  std::vector<std::string> heard;
  // Captured by reference, so the first listener sees the real id assigned after its own
  // registration.
  std::size_t second = 0;
  const std::size_t first = notifier.addListener([&] {
    heard.push_back("first");
    notifier.removeListener(second);  // not called any more, also in this round
    notifier.addListener([&] { heard.push_back("late"); });  // from the next change on
  });
  second = notifier.addListener([&] { heard.push_back("second"); });
  EXPECT_TRUE(notifier.hasListeners());
  notifier.notifyListeners();
  // Listeners run in order of id, so the first removes the second before its turn comes.
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
  notifier.removeListener(first);
  heard.clear();
  notifier.notifyListeners();
  // The first listener is gone by now, so no further late listener is added.
  EXPECT_EQ(heard, std::vector<std::string>{"late"});
}

TEST(ChangeNotifier, PassesItsArguments) {
  BasicChangeNotifier<const std::string&> notifier;
  std::vector<std::string> ids;
  notifier.addListener([&](const std::string& id) { ids.push_back(id); });
  notifier.notifyListeners("a1");
  EXPECT_EQ(ids, std::vector<std::string>{"a1"});
}

}  // namespace
}  // namespace toolkit
