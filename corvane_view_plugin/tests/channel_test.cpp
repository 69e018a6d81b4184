// The "corvane_view/event" channel: every method's answer and error code, as the viewer
// client sees them over the messenger.
#include <gtest/gtest.h>

#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "plugin_test_support.h"

namespace corvane::viewhost::windows::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// The registrar sits on one end of an in-process messenger pair and the client's channel on the
// other, so the last call crosses the messenger as a real client's would. The export is given the
// C handle from registrar.ref().
TEST(PluginRegistration, ExportRegistersOnePluginThatServesTheChannel) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair();
  toolkit::TextureRegistrar textures;
  toolkit::PluginRegistrar registrar("corvane_view_plugin", *platform, textures);
  CorvaneViewPluginCApiRegisterWithRegistrar(registrar.ref());
  EXPECT_EQ(registrar.pluginCount(), 1u);
  EXPECT_TRUE(platform->hasMessageHandler(kChannelName));

  // stopFrameScheduler answers 0 with no context and no running scheduler, so it shows that the
  // handler decodes and replies without any other setup.
  toolkit::MethodChannel channel(*app, kChannelName);
  EXPECT_EQ(toolkit::testing::await(channel.invokeMethod("stopFrameScheduler")), EncodableValue(int64_t{0}));
}

// Passing null has to return normally and leave a message on stderr. The capture starts before the
// call because it only holds what is written after it.
TEST(PluginRegistration, NullRegistrarRegistersNothing) {
  CaptureStderr();
  CorvaneViewPluginCApiRegisterWithRegistrar(nullptr);
  EXPECT_NE(GetCapturedStderr().find("registration without a usable registrar"), std::string::npos);
}

// The names differ from real ones by case, by a trailing space or by being empty, so they pin an
// exact match. The arguments would suit createTexture: a lenient lookup would make a texture, and
// with it the context that the last check rules out.
TEST_F(PluginTest, UnknownMethodsAreNotImplementedWithTheirNameAsDetails) {
  for (const char* name : {"CreateTexture", "createtexture", "getDriverPlatform ", "", "blit"}) {
    Answer answer = call(name, EncodableList{1, 2, 0, 0});
    ASSERT_TRUE(answer.error) << name;
    EXPECT_EQ(answer.code, "NOT_IMPLEMENTED");
    // The "%s" is part of the expected text and is not filled in. The name travels in the details
    // instead.
    EXPECT_EQ(answer.message, std::optional<std::string>("Method is not implemented %s"));
    EXPECT_EQ(answer.details, EncodableValue(std::string(name)));
  }
  EXPECT_EQ(plugin->context(), nullptr) << "an unknown method must not create the context";
}

// The first call passes an int32 and the second an empty list, and both get the same platform, so
// the argument does not choose the answer.
TEST_F(PluginTest, DriverPlatformLogsWhetherTheContextIsNewAndRepliesItsPlatform) {
  CaptureStderr();
  Answer first = call("getDriverPlatform", 2);
  std::string log = GetCapturedStderr();
  ASSERT_FALSE(first.error) << first.code;
  EXPECT_TRUE(hasLine(log, "No context, creating new one")) << log;
  ASSERT_NE(plugin->context(), nullptr);
  // Pointers cross the channel as int64. The expected value takes the same path, pointer to
  // uintptr_t to int64_t, so that the bits compare equal.
  EXPECT_EQ(first.value, EncodableValue(static_cast<int64_t>(reinterpret_cast<uintptr_t>(plugin->context()->GetPlatform()))));
  EXPECT_NE(first.value.asInt64(), 0) << "an OpenGL platform exists here";

  // A fresh capture keeps the first call's "creating new one" line out of this log; otherwise the
  // negative check below would fail.
  CaptureStderr();
  Answer second = call("getDriverPlatform", EncodableList{});
  log = GetCapturedStderr();
  EXPECT_TRUE(hasLine(log, "Context already exists, returning existing")) << log;
  EXPECT_FALSE(hasLine(log, "No context, creating new one"));
  EXPECT_EQ(second.value, first.value);
}

// A context can be prepared before a plug-in needs one, which lets an engine be built on its
// platform. The test follows that context into the fixture's plug-in and then shows that a second
// plug-in does not get it.
TEST_F(PluginTest, TheFirstPluginToNeedAContextTakesTheOnePreparedBeforeItAndOnlyIt) {
  void* platform = nullptr;
  // Starts as a non-null dummy, so the null check below proves that the function wrote to it.
  void* shared = reinterpret_cast<void*>(1);
  ASSERT_TRUE(CorvaneViewPluginCApiPrepareRenderingContext(&platform, &shared));
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(shared, nullptr) << "no GPU context is shared on the OpenGL backend";
  void* again = nullptr;
  // The second out-parameter may be null: the call still succeeds and fills in the platform.
  ASSERT_TRUE(CorvaneViewPluginCApiPrepareRenderingContext(&again, nullptr));
  EXPECT_EQ(again, platform) << "a second call gives the same context";

  // An engine made on `platform` renders into this plug-in's surfaces.
  CaptureStderr();
  // The context already exists by now, yet the plug-in logs that it creates a new one: taking over
  // the prepared context counts as new for the plug-in.
  Answer first = call("getDriverPlatform", 2);
  EXPECT_TRUE(hasLine(GetCapturedStderr(), "No context, creating new one"));
  EXPECT_EQ(asPointer(first.value), platform);
  EXPECT_EQ(asPointer(call("getSharedContext").value), shared);
  ASSERT_NE(plugin->context(), nullptr);
  EXPECT_EQ(plugin->context()->GetPlatform(), platform);

  // A later plug-in makes a context of its own.
  auto [app, platformSide] = toolkit::InProcessMessenger::createPair();
  // The second plug-in gets a messenger pair and a registrar of its own, so both can serve the
  // same channel name. As locals these go in reverse order: the registrar, which owns the plug-in,
  // before the textures and the messenger.
  toolkit::TextureRegistrar otherTextures;
  toolkit::PluginRegistrar otherRegistrar("corvane_view_plugin", *platformSide, otherTextures);
  CorvaneViewPlugin* other = registerCorvaneViewPlugin(&otherRegistrar);
  ASSERT_NE(other, nullptr);
  toolkit::MethodChannel otherChannel(*app, kChannelName);
  const EncodableValue otherPlatform = toolkit::testing::await(otherChannel.invokeMethod("getDriverPlatform", 2));
  EXPECT_NE(asPointer(otherPlatform), platform);
  EXPECT_NE(other->context(), plugin->context());
}

// Three argument shapes (none, an int32 and a mixed list) must give the same handle. It has to
// arrive as an int64 even when the shared context is null, so a client reads 0 and not a null
// value.
TEST_F(PluginTest, SharedContextCreatesTheContextSilentlyWhateverTheArgument) {
  CaptureStderr();
  Answer a = call("getSharedContext");
  Answer b = call("getSharedContext", 2);
  Answer c = call("getSharedContext", EncodableList{int64_t{7}, "x"});
  std::string log = GetCapturedStderr();
  for (const Answer* answer : {&a, &b, &c}) {
    ASSERT_FALSE(answer->error) << answer->code;
    ASSERT_TRUE(answer->value.isInt64());
    EXPECT_EQ(answer->value, a.value);
  }
  ASSERT_NE(plugin->context(), nullptr);
  EXPECT_EQ(a.value.asInt64(), static_cast<int64_t>(reinterpret_cast<uintptr_t>(plugin->context()->GetSharedContext())));
  EXPECT_EQ(log.find("No context, creating new one"), std::string::npos) << log;

  // The context was made without a log line, so this call is the proof on the logging side that it
  // exists: getDriverPlatform finds it and does not create another.
  CaptureStderr();
  call("getDriverPlatform", 2);
  EXPECT_TRUE(hasLine(GetCapturedStderr(), "Context already exists, returning existing"));
}

TEST_F(PluginTest, DestroyContextForgetsTheContextAndTheNextCallMakesANewOne) {
  // Nothing to destroy yet: still 0.
  EXPECT_EQ(call("destroyContext").value, EncodableValue(int64_t{0}));
  call("getDriverPlatform", 2);
  // This raw pointer is used again after destroyContext. That works because the plug-in only lets
  // go of the context and does not delete it.
  RenderingContext* first = plugin->context();
  ASSERT_NE(first, nullptr);

  CaptureStderr();
  Answer destroyed = call("destroyContext", 5);
  std::string log = GetCapturedStderr();
  EXPECT_EQ(destroyed.value, EncodableValue(int64_t{0}));
  EXPECT_TRUE(hasLine(log, "Destroyed context")) << log;
  EXPECT_EQ(plugin->context(), nullptr);
  // Forgotten, not destroyed: the old context still answers.
  EXPECT_EQ(first->liveSurfaceCount(), 0u);

  CaptureStderr();
  Answer again = call("getDriverPlatform", 2);
  log = GetCapturedStderr();
  EXPECT_TRUE(hasLine(log, "No context, creating new one")) << log;
  ASSERT_NE(plugin->context(), nullptr);
  // Comparing addresses means something here because the old context is still alive; a freed one
  // could have had its address reused by the new one.
  EXPECT_NE(plugin->context(), first);
  EXPECT_EQ(again.value.asInt64(), static_cast<int64_t>(reinterpret_cast<uintptr_t>(plugin->context()->GetPlatform())));
}

// The answer is a list of three int64 values: the texture id, the external image's address and a
// 0. The first two arguments are width and height, so {64, 32, 0, 0} has to come back as a 64 by
// 32 descriptor.
TEST_F(PluginTest, CreateTextureRegistersDistinctTexturesAndLogsTheirIds) {
  // The registration lines go to stdout, unlike the context messages, which the other tests read
  // from stderr.
  CaptureStdout();
  Answer a = call("createTexture", EncodableList{64, 32, 0, 0});
  Answer b = call("createTexture", EncodableList{16, 16, 0, 0});
  std::string out = GetCapturedStdout();
  ASSERT_FALSE(a.error) << a.code;
  ASSERT_FALSE(b.error) << b.code;
  const EncodableList& la = a.value.asList();
  const EncodableList& lb = b.value.asList();
  ASSERT_EQ(la.size(), 3u);
  ASSERT_EQ(lb.size(), 3u);
  for (const EncodableValue& item : la) EXPECT_TRUE(item.isInt64());
  EXPECT_NE(la[0], lb[0]);
  EXPECT_EQ(la[2], EncodableValue(int64_t{0}));
  EXPECT_EQ(lb[2], EncodableValue(int64_t{0}));
  EXPECT_NE(la[1].asInt64(), 0);
  EXPECT_TRUE(hasLine(out, "Registered View texture ID " + std::to_string(la[0].asInt64()))) << out;
  EXPECT_TRUE(hasLine(out, "Registered View texture ID " + std::to_string(lb[0].asInt64()))) << out;

  // The comparison depends on order: the texture created first is listed first.
  EXPECT_EQ(plugin->textureIds(), (std::vector<int64_t>{la[0].asInt64(), lb[0].asInt64()}));
  EXPECT_TRUE(textures->isRegistered(la[0].asInt64()));
  PixelBufferDescriptor descriptor;
  ASSERT_TRUE(plugin->textureDescriptor(la[0].asInt64(), descriptor));
  EXPECT_EQ(descriptor.structSize, sizeof(PixelBufferDescriptor));
  EXPECT_EQ(descriptor.width, 64u);
  EXPECT_EQ(descriptor.visibleWidth, 64u);
  EXPECT_EQ(descriptor.height, 32u);
  EXPECT_EQ(descriptor.visibleHeight, 32u);
  // The external image stands for the texture's surface.
  auto surface = corvane::surface::surfaceForExternalImage(asPointer(la[1]));
  ASSERT_TRUE(surface);
  // Ties the two views of one texture together: the handle given to the registrar in the
  // descriptor and the external image given to the client must lead to the same surface.
  EXPECT_EQ(reinterpret_cast<void*>(static_cast<uintptr_t>(surface->handle())), descriptor.handle);
}

// A width of 0 has the right type and is not negative, so it passes the argument check and fails
// later, when the texture is made. Hence the code differs from the BAD_ARGUMENT that a width of
// -64 gets.
TEST_F(PluginTest, CreateTextureFailureNamesTheFailureInTheCodeWithAnEmptyMessage) {
  Answer answer = call("createTexture", EncodableList{0, 32, 0, 0});
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.code, "Failed to create D3D texture");
  // The message must be present but empty, which is not the same as an absent optional.
  EXPECT_EQ(answer.message, std::optional<std::string>(""));
  EXPECT_TRUE(answer.details.isNull());
  EXPECT_TRUE(plugin->textureIds().empty());
  EXPECT_NE(plugin->context(), nullptr) << "the context is made first";
}

// One refused call. A null message means that the test does not check the text for that row.
struct BadArgumentCase {
  const char* method;
  EncodableValue arguments;
  const char* message;
};

// Integer width is part of the contract. createTexture takes four int32 values, resizeTexture an
// int64 id and two int32 sizes, and startFrameScheduler an int64 address and an int32 rate. A
// plain 1 is an int32, so {1, 10, 10} fails on its id, while {int64 0, int64 60} fails on its
// rate.
TEST_F(PluginTest, ArgumentsOfTheWrongKindAreRefusedWithBadArgument) {
  call("getSharedContext");  // a context, so that resizes reach their argument check
  const std::vector<BadArgumentCase> cases = {
      {"createTexture", EncodableList{64, 32, 0}, nullptr},
      {"createTexture", EncodableList{int64_t{64}, int64_t{32}, int64_t{0}, int64_t{0}}, nullptr},
      {"createTexture", EncodableValue(), nullptr},
      {"createTexture", EncodableList{-64, 32, 0, 0}, nullptr},
      {"resizeTexture", EncodableList{1, 10, 10}, nullptr},
      {"resizeTexture", EncodableList{int64_t{1}, 10}, nullptr},
      {"resizeTexture", EncodableList{int64_t{1}, 10, -10}, nullptr},
      {"resizeTexture", EncodableValue(int64_t{1}), nullptr},
      {"cancelResizeTexture", EncodableValue(1), "Missing View texture ID"},
      {"cancelResizeTexture", EncodableValue(), "Missing View texture ID"},
      {"destroyTexture", EncodableValue(1), "Missing View texture ID"},
      {"startFrameScheduler", EncodableList{int64_t{0}}, nullptr},
      {"startFrameScheduler", EncodableList{int64_t{0}, int64_t{60}}, nullptr},
      {"startFrameSchedulerWithPort", EncodableValue(int64_t{5}), nullptr},
  };
  for (const BadArgumentCase& c : cases) {
    Answer answer = call(c.method, c.arguments);
    // The arguments are printed on failure because several rows share a method name, which alone
    // would not tell them apart.
    ASSERT_TRUE(answer.error) << c.method << " " << c.arguments.toString();
    EXPECT_EQ(answer.code, "BAD_ARGUMENT") << c.method << " " << c.arguments.toString();
    if (c.message) {
      EXPECT_EQ(answer.message, std::optional<std::string>(c.message));
    }
    EXPECT_TRUE(answer.details.isNull());
  }
  // Checked after all the rows: a refused call must leave neither a texture nor a running
  // scheduler behind.
  EXPECT_TRUE(plugin->textureIds().empty());
  EXPECT_FALSE(plugin->frameSchedulerRunning());
}

// The steps follow the order of the checks: first the context, then the id, then the creation of
// the new surface. Each call gets past the earlier checks to reach its own error.
TEST_F(PluginTest, ResizeErrorsAnswerTheirCodes) {
  Answer noContext = call("resizeTexture", EncodableList{int64_t{1}, 10, 10});
  ASSERT_TRUE(noContext.error);
  EXPECT_EQ(noContext.code, "NO_CONTEXT");
  EXPECT_EQ(noContext.message, std::optional<std::string>("No rendering context"));

  Created texture = createTexture(8, 8);
  // Adding 100 gives an id that no texture here has, while a context does exist, so the lookup is
  // what fails.
  Answer notFound = call("resizeTexture", EncodableList{texture.id + 100, 10, 10});
  ASSERT_TRUE(notFound.error);
  EXPECT_EQ(notFound.code, "NOT_FOUND");
  EXPECT_EQ(notFound.message, std::optional<std::string>("View texture not found"));

  // A width of 0 is well typed and gets past the argument check, as in createTexture, and then
  // fails when the surface is made. The failure must not leave a pending resize.
  Answer failed = call("resizeTexture", EncodableList{texture.id, 0, 10});
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.code, "CREATE_FAILED");
  EXPECT_EQ(failed.message, std::optional<std::string>("Failed to create new D3D texture"));
  PendingResize pending;
  EXPECT_FALSE(plugin->pendingResize(texture.id, pending));

  call("destroyContext");
  // The texture itself outlives destroyContext, but the context is checked first, so its id is not
  // looked up.
  Answer afterForget = call("resizeTexture", EncodableList{texture.id, 10, 10});
  EXPECT_EQ(afterForget.code, "NO_CONTEXT");
}

// A resize makes a second surface and keeps it pending beside the old one. The answer holds just
// the new external image, since the id does not change.
TEST_F(PluginTest, ResizeAnswersTheNewExternalImageAndCancelDropsIt) {
  Created texture = createTexture(8, 8);
  Answer resized = call("resizeTexture", EncodableList{texture.id, 20, 10});
  ASSERT_FALSE(resized.error) << resized.code;
  ASSERT_EQ(resized.value.asList().size(), 1u);
  void* image = asPointer(resized.value.asList()[0]);
  auto newSurface = corvane::surface::surfaceForExternalImage(image);
  ASSERT_TRUE(newSurface);
  EXPECT_EQ(newSurface->width(), 20u);
  EXPECT_EQ(newSurface->height(), 10u);

  EXPECT_EQ(call("cancelResizeTexture", texture.id).value, EncodableValue(int64_t{0}));
  PendingResize pending;
  EXPECT_FALSE(plugin->pendingResize(texture.id, pending));
  // While the resize was pending two surfaces were alive; the one left is the original 8 by 8
  // surface, so the cancel removed the right number.
  EXPECT_EQ(plugin->context()->liveSurfaceCount(), 1u) << "the new surface is destroyed";
  // Nothing pending: still 0, nothing changes.
  EXPECT_EQ(call("cancelResizeTexture", texture.id).value, EncodableValue(int64_t{0}));
  // An id that no texture has is treated like one with nothing pending and is not an error.
  EXPECT_EQ(call("cancelResizeTexture", int64_t{12345}).value, EncodableValue(int64_t{0}));
  EXPECT_EQ(plugin->context()->liveSurfaceCount(), 1u);
}

// The answer is 0 in each of these cases, so a client cannot tell a failed mark from a good one;
// only the log can. A missing context and a malformed id are reported on stdout, an unknown id on
// stderr.
TEST_F(PluginTest, FrameMarksAlwaysAnswerZeroAndLogWhatWentWrong) {
  CaptureStdout();
  Answer noContext = call("markTextureFrameAvailable", int64_t{1});
  std::string out = GetCapturedStdout();
  EXPECT_EQ(noContext.value, EncodableValue(int64_t{0}));
  EXPECT_TRUE(hasLine(out, "No context")) << out;

  call("getSharedContext");
  // The values fail in different ways: -1 has the right type but is negative, 3 is an int32, and
  // "7" is a string.
  for (const EncodableValue& bad : {EncodableValue(int64_t{-1}), EncodableValue(3), EncodableValue("7")}) {
    CaptureStdout();
    Answer answer = call("markTextureFrameAvailable", bad);
    out = GetCapturedStdout();
    EXPECT_EQ(answer.value, EncodableValue(int64_t{0}));
    EXPECT_TRUE(hasLine(out, "Bad texture")) << bad.toString() << ": " << out;
  }

  CaptureStderr();
  Answer unknown = call("markTextureFrameAvailable", int64_t{99});
  std::string err = GetCapturedStderr();
  EXPECT_EQ(unknown.value, EncodableValue(int64_t{0}));
  EXPECT_TRUE(hasLine(err, "Failed to find View texture for ID 99")) << err;
  // The worker starts its thread with its first job, so a thread that never started proves that
  // nothing was enqueued.
  EXPECT_FALSE(plugin->blitWorker().started()) << "no job for an unknown texture";
}

// A handler that replies before it returns answers calls in the order they came in. destroyTexture
// is left out because its answer waits for the registrar's callback.
TEST_F(PluginTest, EveryMethodButDestroyTextureHasRepliedWhenItsHandlerReturns) {
  Created texture = createTexture(4, 4);
  // The order matters: the resize comes before its cancel, the scheduler's start before its stop,
  // and destroyContext last, since the texture calls need the context.
  const std::vector<std::pair<std::string, EncodableValue>> calls = {
      {"getSharedContext", {}},
      {"getDriverPlatform", 2},
      {"createTexture", EncodableList{4, 4, 0, 0}},
      {"resizeTexture", EncodableList{texture.id, 6, 6}},
      {"cancelResizeTexture", texture.id},
      {"markTextureFrameAvailable", texture.id},
      {"startFrameScheduler", EncodableList{int64_t{0}, 60}},
      {"stopFrameScheduler", {}},
      {"initDartApi", int64_t{0}},
      {"noSuchMethod", {}},
      {"destroyContext", {}},
  };
  for (const auto& [method, arguments] : calls) {
    // Reset for each call, so that one method's reply cannot pass for the next one's.
    bool replied = false;
    dispatch(method, arguments, &replied);
    EXPECT_TRUE(replied) << method;
  }
}

TEST_F(PluginTest, DestroyTextureAnswersFromTheRegistrarCallbackAfterTheSurfaceIsGone) {
  Created texture = createTexture(8, 8);
  // The context and the surface handle are fetched up front, because the id no longer leads to
  // them once the texture is erased.
  RenderingContext* context = plugin->context();
  void* surface = surfaceOf(texture.id);

  CaptureStderr();
  // Starts as true, so the check below passes only if dispatch really reports that no reply had
  // come when the handler returned.
  bool repliedAtReturn = true;
  Answer answer = dispatch("destroyTexture", texture.id, &repliedAtReturn);
  std::string err = GetCapturedStderr();
  EXPECT_FALSE(repliedAtReturn) << "the answer waits for the toolkit";
  ASSERT_FALSE(answer.error) << answer.code;
  EXPECT_EQ(answer.value, EncodableValue(int64_t{0}));

  const std::string id = std::to_string(texture.id);
  std::vector<std::string> order = {"Unregistering View texture ID " + id,
                                    "TextureRegistrar unregister callback for View texture ID " + id,
                                    "CorvaneViewPlugin::OnTextureUnregistered", "Erased view texture"};
  // Each search starts where the previous line was found, so a line that exists only earlier in
  // the log counts as missing. Finding all four therefore proves their order, with other output
  // allowed in between.
  size_t at = 0;
  for (const std::string& line : order) {
    size_t found = err.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << err;
    at = found;
  }
  EXPECT_TRUE(plugin->textureIds().empty());
  EXPECT_FALSE(textures->isRegistered(texture.id));
  EXPECT_FALSE(context->ReadSurfacePixels(surface).found) << "the surface was destroyed";
  // The block outlasts the texture, so a late job for this id is dropped instead of reaching a
  // destroyed surface.
  EXPECT_TRUE(plugin->blitWorker().isBlocked(texture.id));
}

// A context is made first, so it is the id lookup that fails. The code and message are the same as
// when there is no context; the stderr line tells the two apart.
TEST_F(PluginTest, DestroyTextureOfAnUnknownIdAnswersNoContext) {
  call("getSharedContext");
  CaptureStderr();
  Answer answer = call("destroyTexture", int64_t{42});
  std::string err = GetCapturedStderr();
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.code, "NO_CONTEXT");
  EXPECT_EQ(answer.message, std::optional<std::string>("Failed to unregister View texture"));
  EXPECT_TRUE(hasLine(err, "Failed to find View texture associated with View texture ID 42")) << err;
}

TEST_F(PluginTest, DestroyTextureWithoutAContextKeepsTheTextureAndAnswersNoContext) {
  Created texture = createTexture(8, 8);
  call("destroyContext");
  CaptureStderr();
  Answer answer = call("destroyTexture", texture.id);
  std::string err = GetCapturedStderr();
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.code, "NO_CONTEXT");
  EXPECT_EQ(answer.message, std::optional<std::string>("Failed to unregister View texture"));
  // The expected text has no space between "ID" and the number: for id 5 the line ends in "ID5".
  EXPECT_TRUE(hasLine(err, "No rendering context is active, cannot destroy View texture ID" +
                               std::to_string(texture.id)))
      << err;
  // Without a context the surface cannot be destroyed, so the texture stays listed and is not half
  // removed.
  EXPECT_EQ(plugin->textureIds(), std::vector<int64_t>{texture.id});
}

TEST_F(PluginTest, DestroyTextureWhileAResizeIsPendingDestroysBothSurfacesOnce) {
  Created texture = createTexture(8, 8);
  ASSERT_FALSE(call("resizeTexture", EncodableList{texture.id, 16, 16}).error);
  RenderingContext* context = plugin->context();
  // The 8 by 8 surface and the pending 16 by 16 one are both alive, so the destroy has two
  // surfaces to account for.
  ASSERT_EQ(context->liveSurfaceCount(), 2u);

  CaptureStderr();
  Answer answer = call("destroyTexture", texture.id);
  std::string err = GetCapturedStderr();
  EXPECT_FALSE(answer.error) << answer.code;
  EXPECT_EQ(context->liveSurfaceCount(), 0u);
  // Read together, the two counts mean once each: two destroy lines for two surfaces, and no
  // attempt on a handle that was already gone.
  EXPECT_EQ(countOf(err, "Destroying rendering surface "), 2) << err;
  EXPECT_EQ(countOf(err, "Surface not found for handle"), 0) << err;
  PendingResize pending;
  EXPECT_FALSE(plugin->pendingResize(texture.id, pending));
}

// Both calls go straight to DispatchMethodCall, because the dispatch helper waits for the answer
// and would let the destroy finish before the mark came in.
TEST_F(PluginTest, MarksOfATextureBeingDestroyedNeverReachBlit) {
  Created texture = createTexture(8, 8);
  RenderingContext* context = plugin->context();
  void* surface = surfaceOf(texture.id);
  ASSERT_TRUE(context->isPendingFirstBlit(surface)) << "any Blit of the surface would clear this";

  // The destroy's answer waits for the registrar; the mark comes in before that, while
  // the texture is still listed.
  auto destroyAnswer = std::make_shared<std::optional<toolkit::ByteBuffer>>();
  toolkit::MethodResult destroyResult(toolkit::BinaryReply(kChannelName, [destroyAnswer](std::optional<toolkit::ByteBuffer> reply) {
    *destroyAnswer = std::move(reply);
  }));
  plugin->DispatchMethodCall(toolkit::MethodCall{"destroyTexture", texture.id}, destroyResult);
  ASSERT_EQ(plugin->textureIds(), std::vector<int64_t>{texture.id});
  bool replied = false;
  plugin->DispatchMethodCall(toolkit::MethodCall{"markTextureFrameAvailable", texture.id},
                             toolkit::MethodResult(toolkit::BinaryReply(kChannelName, [&](auto) { replied = true; })));
  // An empty queue alone is not enough, since the worker might already have taken a job off it.
  // Stop joins the worker, so the first-blit flag checked after it covers that case too.
  EXPECT_TRUE(plugin->blitWorker().queuedJobs().empty());
  plugin->blitWorker().Stop();  // runs whatever was queued, then ends
  EXPECT_TRUE(context->isPendingFirstBlit(surface)) << "a job of the texture reached Blit";

  // The registrar's callback arrives through the event loop, so the loop has to be pumped before
  // the destroy is answered.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return destroyAnswer->has_value() && replied; }));
  EXPECT_EQ(decodeAnswer(**destroyAnswer).value, EncodableValue(int64_t{0}));
}

}  // namespace
}  // namespace corvane::viewhost::windows::testing
