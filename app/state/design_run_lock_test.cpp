/*
 * Checks the design run lock by itself and through the document history that asks it before a
 * step. The lock outlives each test, so the fixture releases it afterwards, even when an assertion
 * fails.
 */
#include "app/state/design_run_lock.h"

#include <gtest/gtest.h>

#include "app/commands/base/counting_command_test.h"
#include "app/commands/base/history_manager.h"
#include "app/state/editor_command_bridge.h"
#include "app/state/history_state.h"

namespace kestrune {
namespace {

class DesignRunLockTest : public ::testing::Test {
 protected:
  void TearDown() override { DesignRunLock::instance().release(); }
};

TEST_F(DesignRunLockTest, AHeldLockRefusesAllButAgentWrites) {
  DesignRunLock& lock = DesignRunLock::instance();
  std::vector<bool> heard;
  const std::size_t id = lock.addListener([&](const bool& held) { heard.push_back(held); });
  EXPECT_FALSE(lock.refusal());
  lock.hold();
  // Holding twice is not counted: listeners hear a single true, and the one release below frees
  // the lock.
  lock.hold();
  EXPECT_EQ(lock.refusal(), std::optional<std::string>("AI is designing this page - wait or press Cancel."));
  {
    AgentWriteScope agent(true);
    EXPECT_TRUE(DesignRunLock::isAgentWrite());
    EXPECT_FALSE(lock.refusal());
    {
      // An inner scope with false brings the refusal back within an agent write, and its end
      // restores the outer true.
      AgentWriteScope user(false);
      EXPECT_TRUE(lock.refusal());
    }
    EXPECT_TRUE(AgentWriteScope::current());
  }
  EXPECT_FALSE(DesignRunLock::isAgentWrite());
  lock.release();
  EXPECT_FALSE(lock.refusal());
  // The listener refers to the local list, so it must be gone before that list is, as the lock
  // lives on.
  lock.removeListener(id);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST_F(DesignRunLockTest, TheHistoryAsksTheLockBeforeEveryStep) {
  DesignRunLock::instance();  // in place from the start of the program
  HistoryNotifier notifier;
  HistoryManager history(notifier);
  std::vector<std::string> refusals;
  history.onRefused = [&](const std::string& text) { refusals.push_back(text); };
  CommandContext context;

  history.execute(std::make_shared<testing_fixture::CountingCommand>("free"), context);
  EXPECT_EQ(history.undoStack().size(), 1u);
  EXPECT_TRUE(refusals.empty());

  DesignRunLock::instance().hold();
  auto refused = std::make_shared<testing_fixture::CountingCommand>("refused");
  history.execute(refused, context);
  history.undo(context);
  // The refused command was not added and the refused undo took nothing off, so "free" is still
  // the one entry. Each attempt reported its own refusal.
  EXPECT_EQ(history.undoStack().size(), 1u);
  EXPECT_EQ(refusals, (std::vector<std::string>(2, "AI is designing this page - wait or press Cancel.")));
  {
    AgentWriteScope agent(true);
    // The lock is still held, but the agent flag lets this undo through and it removes "free".
    history.undo(context);
  }
  EXPECT_TRUE(history.undoStack().empty());
}

TEST(EditorCommandBridgeTest, TheBridgeStartsEmpty) {
  toolkit::ProviderContainer container;
  EXPECT_EQ(container.read(editorCommandBridgeProvider), nullptr);
}

}  // namespace
}  // namespace kestrune
