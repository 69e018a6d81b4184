#include "toolkit/plugins/plugin_registrar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/testing/test_support.h"

using namespace toolkit;

namespace {
std::vector<std::string>* events = nullptr;

class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(std::string n) : name(std::move(n)) { events->push_back("create " + name); }
  ~RecordingPlugin() override { events->push_back("destroy " + name); }
  std::string name;
};

// A plug-in library's C registration export: answers on its own channel.
extern "C" void echoRegister(PluginRegistrarRef ref) {
  PluginRegistrar* registrar = PluginRegistrar::fromRef(ref);
  registrar->messenger()->setMessageHandler("test/echo", [](ByteBuffer msg, BinaryReply reply) {
    reply.send(std::move(msg));
  });
  registrar->addPlugin(std::make_unique<RecordingPlugin>(registrar->name()));
}
extern "C" void otherRegister(PluginRegistrarRef ref) {
  PluginRegistrar::fromRef(ref)->addPlugin(std::make_unique<RecordingPlugin>("other"));
}
}  // namespace

TEST(PluginRegistry, RegistersInOrderHandsMessengerAndDestroysInReverse) {
  std::vector<std::string> log;
  events = &log;
  auto [app, platform] = InProcessMessenger::createPair();
  TextureRegistrar textures;
  {
    PluginRegistry registry(*platform, textures);
    registry.registerAll({{"Echo", &echoRegister}, {"Other", &otherRegister}, {"Missing", nullptr}});
    EXPECT_EQ(registry.registeredNames(), (std::vector<std::string>{"Echo", "Other"}));
    EXPECT_EQ(registry.registrarForPlugin("Echo"), registry.find("Echo")->ref());
    EXPECT_EQ(registry.find("Echo")->textureRegistrar(), &textures);

    auto reply = toolkit::testing::await(app->send("test/echo", ByteBuffer{1, 2, 3}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, (ByteBuffer{1, 2, 3}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"create Echo", "create other", "destroy other", "destroy Echo"}));
  events = nullptr;
}
