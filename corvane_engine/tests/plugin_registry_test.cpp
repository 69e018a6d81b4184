/*
 * Checks the plugin registry's ordering, null handling and name comparison, partly through the
 * exact text it prints. Tests register stack-allocated plugins under string keys, then read back
 * the key order; one also runs an update pass in which the plugins append their labels to a shared
 * vector. The registry outlives a single test, so the fixture empties it after each one.
 */
#include "engine_test_support.h"
#include "rendering/plugin_registry.h"

using namespace corvane;
using ::testing::ElementsAre;

namespace {

class NamedPlugin : public plugin::Plugin {
 public:
  // The log and the label are borrowed, so both must outlive the plugin. The label is independent
  // of the registry key, which lets a test tell two plugins under one key apart.
  explicit NamedPlugin(std::vector<std::string>* log, const char* n) : log_(log), name_(n) {}
  void update(uint64_t) override { log_->push_back(name_); }
  const char* name() const override { return name_; }
  void cleanup() override {}

 private:
  std::vector<std::string>* log_;
  const char* name_;
};

class PluginRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { plugin::clearPlugins(); }
};

TEST_F(PluginRegistryTest, ReRegisteringANameMovesItToTheEnd) {
  std::vector<std::string> updates;
  NamedPlugin a(&updates, "a"), b(&updates, "b"), a2(&updates, "a2");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(plugin::registerPlugin("A", &a));
  EXPECT_TRUE(plugin::registerPlugin("B", &b));
  const std::string firstTwo = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  // The old entry is erased before the new one is appended: the count goes 2, 1, 2 and the order
  // A, B becomes B, A.
  EXPECT_TRUE(plugin::registerPlugin("A", &a2));
  const std::string third = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(firstTwo,
            "[PLUGIN] Registered plugin: A (1 plugins total)\n"
            "[PLUGIN] Registered plugin: B (2 plugins total)\n");
  EXPECT_EQ(third,
            "[PLUGIN] Erased existing plugin under name A (1 plugins remaining)\n"
            "[PLUGIN] Registered plugin: A (2 plugins total)\n");
  EXPECT_THAT(plugin::registeredPluginNames(), ElementsAre("B", "A"));
  plugin::updatePlugins(1);
  EXPECT_THAT(updates, ElementsAre("b", "a2"));
}

TEST_F(PluginRegistryTest, NullPluginIsRefusedAndChangesNothing) {
  std::vector<std::string> updates;
  NamedPlugin a(&updates, "a");
  ::testing::internal::CaptureStdout();
  plugin::registerPlugin("A", &a);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  // Key A is already taken here, so this also shows that a null plugin is refused before the
  // existing entry is erased.
  EXPECT_FALSE(plugin::registerPlugin("A", nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[PLUGIN] Error: Cannot register null plugin 'A'\n");
  EXPECT_THAT(plugin::registeredPluginNames(), ElementsAre("A"));
}

TEST_F(PluginRegistryTest, NamesAreComparedCaseSensitively) {
  std::vector<std::string> updates;
  NamedPlugin a(&updates, "a"), b(&updates, "b");
  ::testing::internal::CaptureStdout();
  plugin::registerPlugin("Name", &a);
  plugin::registerPlugin("name", &b);
  ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(plugin::registeredPluginNames(), ElementsAre("Name", "name"));
}

}  // namespace
