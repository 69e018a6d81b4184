// What a frame mark costs the platform thread: the common path looks the texture up and
// queues a job, while the copy runs on the blit worker; the two marks after a resize copy
// on the calling thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

#include "corvane_view_plugin.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_codec.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/textures/texture_registrar.h"

namespace {

using corvane::viewhost::windows::CorvaneViewPlugin;
using toolkit::EncodableList;
using toolkit::EncodableValue;

// The member order matters: members are initialised in declaration order, and the registrar needs
// the messenger and textures, while the plug-in needs the registrar.
struct Host {
  std::unique_ptr<toolkit::InProcessMessenger> platform = std::make_unique<toolkit::InProcessMessenger>("platform");
  toolkit::TextureRegistrar textures;
  toolkit::PluginRegistrar registrar{"corvane_view_plugin", *platform, textures};
  CorvaneViewPlugin* plugin = corvane::viewhost::windows::registerCorvaneViewPlugin(&registrar);

  // Makes one method call and returns its decoded answer, or an empty value if no reply has
  // arrived after one round of event processing. The answer is shared with the reply callback, so
  // it stays valid however long the callback is kept.
  EncodableValue call(const std::string& method, EncodableValue arguments) {
    auto answer = std::make_shared<std::optional<toolkit::ByteBuffer>>();
    toolkit::MethodResult result(toolkit::BinaryReply("corvane_view/event", [answer](std::optional<toolkit::ByteBuffer> reply) {
      *answer = std::move(reply);
    }));
    plugin->DispatchMethodCall(toolkit::MethodCall{method, std::move(arguments)}, result);
    QCoreApplication::processEvents();
    return answer->has_value() ? toolkit::StandardMethodCodec::instance().decodeEnvelope(**answer) : EncodableValue();
  }
};

void BM_QueuedFrameMark(benchmark::State& state) {
  Host host;
  const int32_t width = static_cast<int32_t>(state.range(0));
  // Keeps a 16:10 shape: 640 gives 400 and 1920 gives 1200.
  const int32_t height = width * 10 / 16;
  // Created outside the loop, so only the marks are timed, together with the encoding and event
  // processing in call.
  const int64_t id = host.call("createTexture", EncodableList{width, height, 0, 0}).asList().at(0).asInt64();
  for (auto _ : state) host.call("markTextureFrameAvailable", id);
}
BENCHMARK(BM_QueuedFrameMark)->Arg(640)->Arg(1920);

void BM_ResizeAndSwap(benchmark::State& state) {
  Host host;
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = width * 10 / 16;
  const int64_t id = host.call("createTexture", EncodableList{width, height, 0, 0}).asList().at(0).asInt64();
  int32_t grow = 0;
  for (auto _ : state) {
    // Steps through 2, 4, up to 14, then 0, so each resize asks for a size different from the
    // last. At 640 the widths run from 642 to 654 and back to 640.
    grow = (grow + 2) % 16;
    host.call("resizeTexture", EncodableList{id, width + grow, height + grow});
    host.call("markTextureFrameAvailable", id);
    host.call("markTextureFrameAvailable", id);
  }
}
BENCHMARK(BM_ResizeAndSwap)->Arg(640)->Arg(1920);

}  // namespace

int main(int argc, char** argv) {
  // Must exist before the benchmarks run, because Host::call processes Qt events.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
