// Frames reaching the texture, and the resize protocol: the first mark after a resize
// still shows the old surface, the second switches to the new one.
#include <gtest/gtest.h>

#include "plugin_test_support.h"

namespace corvane::viewhost::windows::testing {
namespace {

// Each helper goes through dispatch, so the plug-in has answered before the next step runs. An
// answered mark does not mean that the picture has arrived, which is why the tests then wait for a
// colour or a frame count.
class ResizeTest : public PluginTest {
 protected:
  void mark(int64_t id) {
    Answer answer = dispatch("markTextureFrameAvailable", id);
    ASSERT_EQ(answer.value, EncodableValue(int64_t{0}));
  }
  // Gives the external image of the new surface, or null after an error. Tests that expect a
  // failure call dispatch themselves, since this helper records any error as a test failure.
  void* resize(int64_t id, int32_t width, int32_t height) {
    Answer answer = dispatch("resizeTexture", EncodableList{id, width, height});
    EXPECT_FALSE(answer.error) << answer.code;
    return answer.error ? nullptr : asPointer(answer.value.asList().at(0));
  }
  // A texture of 4x2 showing red: the engine skips a new surface's first blit, so the
  // first mark shows nothing yet and the second copies.
  Created redTexture() {
    Created texture = createTexture(4, 2);
    renderColour(texture.externalImage, 255, 0, 0);
    mark(texture.id);
    mark(texture.id);
    // Waiting here gives each test a known picture to start from, with the surface's skipped first
    // blit already used up.
    EXPECT_TRUE(showsColour(texture.id, rgba(255, 0, 0)));
    return texture;
  }
};

TEST_F(ResizeTest, FramesMarkedThroughTheWorkerReachTheTexture) {
  Created texture = createTexture(4, 2);
  renderColour(texture.externalImage, 10, 20, 30);
  mark(texture.id);
  // The skipped blit still counts as a shown frame. There is no colour to wait for yet, so the
  // count is what tells that the mark got through.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return textures->framesShown(texture.id) >= 1; }));
  EXPECT_TRUE(textures->currentFrame(texture.id).isNull()) << "the first blit of a new surface copies nothing";

  // Nothing is rendered in between: the second mark copies the frame the first one left out.
  mark(texture.id);
  ASSERT_TRUE(showsColour(texture.id, rgba(10, 20, 30)));
  toolkit::Image frame = textures->currentFrame(texture.id);
  EXPECT_EQ(frame.width(), 4);
  EXPECT_EQ(frame.height(), 2);

  // From here one mark per frame is enough, because only the first blit of the surface is skipped.
  renderColour(texture.externalImage, 40, 50, 60);
  mark(texture.id);
  EXPECT_TRUE(showsColour(texture.id, rgba(40, 50, 60)));
}

TEST_F(ResizeTest, TheFirstMarkShowsTheOldSurfaceAndTheSecondSwitches) {
  Created texture = redTexture();
  RenderingContext* context = plugin->context();
  // Taken before the resize, to tell later which surface the descriptor hands out.
  void* oldSurface = surfaceOf(texture.id);

  void* newImage = resize(texture.id, 8, 6);
  ASSERT_NE(newImage, nullptr);
  PendingResize pending;
  ASSERT_TRUE(plugin->pendingResize(texture.id, pending));
  EXPECT_EQ(pending.oldSurface, oldSurface);
  EXPECT_EQ(pending.markCount, 0);
  // Saved now because the pending entry is gone once the swap is done.
  void* newSurface = pending.newSurface;

  // The engine now renders into the new surface; the old one gets a last frame too.
  renderColour(newImage, 0, 0, 255);
  // Blue in the new surface, green in the old and red already on show: each step has a colour of
  // its own, so the picture proves which surface was copied.
  renderColour(texture.externalImage, 0, 255, 0);
  // Raises markCount from 0 to 1. The descriptor stays at 4x2 and the old surface must stay alive,
  // as it is still the one shown.
  mark(texture.id);
  PixelBufferDescriptor descriptor;
  ASSERT_TRUE(plugin->textureDescriptor(texture.id, descriptor));
  EXPECT_EQ(descriptor.handle, oldSurface);
  EXPECT_EQ(descriptor.width, 4u);
  EXPECT_EQ(descriptor.height, 2u);
  ASSERT_TRUE(showsColour(texture.id, rgba(0, 255, 0))) << "the first mark copies the old surface";
  EXPECT_EQ(textures->currentFrame(texture.id).width(), 4);
  ASSERT_TRUE(plugin->pendingResize(texture.id, pending));
  EXPECT_EQ(pending.markCount, 1);
  EXPECT_TRUE(context->ReadSurfacePixels(oldSurface).found);

  // The second mark completes the resize: the descriptor moves to 8x6 and the pending entry goes.
  // Blue shows after this single mark, whereas a newly created texture needs two.
  mark(texture.id);
  ASSERT_TRUE(plugin->textureDescriptor(texture.id, descriptor));
  EXPECT_EQ(descriptor.handle, newSurface);
  EXPECT_EQ(descriptor.width, 8u);
  EXPECT_EQ(descriptor.visibleWidth, 8u);
  EXPECT_EQ(descriptor.height, 6u);
  EXPECT_EQ(descriptor.visibleHeight, 6u);
  ASSERT_TRUE(showsColour(texture.id, rgba(0, 0, 255))) << "the swap copies the new surface's frame";
  EXPECT_EQ(textures->currentFrame(texture.id).width(), 8);
  EXPECT_EQ(textures->currentFrame(texture.id).height(), 6);
  EXPECT_FALSE(plugin->pendingResize(texture.id, pending));
  EXPECT_FALSE(context->ReadSurfacePixels(oldSurface).found) << "the old surface is destroyed";
  // One live surface means that the swap left neither the old surface nor an extra one behind.
  EXPECT_EQ(context->liveSurfaceCount(), 1u);
}

TEST_F(ResizeTest, ASwapOntoASurfaceWithoutAFrameKeepsTheLastPictureInsteadOfBlank) {
  Created texture = redTexture();
  // The new surface is deliberately left without a frame, so the swap has nothing to copy from it.
  ASSERT_NE(resize(texture.id, 8, 6), nullptr);
  mark(texture.id);
  mark(texture.id);
  PixelBufferDescriptor descriptor;
  ASSERT_TRUE(plugin->textureDescriptor(texture.id, descriptor));
  EXPECT_EQ(descriptor.width, 8u) << "the swap happens at the second mark";
  // The colour should stay red, so it cannot tell whether another frame came. redTexture marks
  // twice, so a third shown frame goes beyond its marks.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return textures->framesShown(texture.id) >= 3; }));
  EXPECT_EQ(firstPixel(textures->currentFrame(texture.id)), rgba(255, 0, 0));
}

TEST_F(ResizeTest, ASecondResizeReplacesTheFirstNewSurface) {
  Created texture = redTexture();
  RenderingContext* context = plugin->context();
  ASSERT_NE(resize(texture.id, 8, 6), nullptr);
  PendingResize pending;
  ASSERT_TRUE(plugin->pendingResize(texture.id, pending));
  void* firstNew = pending.newSurface;
  void* secondImage = resize(texture.id, 10, 4);
  // The pending entry now describes the 10x4 surface and counts its marks from 0, so the second
  // resize needs two marks of its own.
  ASSERT_TRUE(plugin->pendingResize(texture.id, pending));
  EXPECT_NE(pending.newSurface, firstNew);
  EXPECT_EQ(pending.markCount, 0);
  EXPECT_FALSE(context->ReadSurfacePixels(firstNew).found) << "the first new surface is destroyed";

  renderColour(secondImage, 1, 2, 3);
  mark(texture.id);
  mark(texture.id);
  PixelBufferDescriptor descriptor;
  // The descriptor goes from 4x2 straight to 10x4; the 8x6 surface was never shown.
  ASSERT_TRUE(plugin->textureDescriptor(texture.id, descriptor));
  EXPECT_EQ(descriptor.width, 10u);
  EXPECT_EQ(descriptor.height, 4u);
  EXPECT_TRUE(showsColour(texture.id, rgba(1, 2, 3)));
}

TEST_F(ResizeTest, CancelAfterOneMarkKeepsTheOldSurfaceAndMarksUseTheQueueAgain) {
  Created texture = redTexture();
  void* oldSurface = surfaceOf(texture.id);
  ASSERT_NE(resize(texture.id, 8, 6), nullptr);
  PendingResize pending;
  ASSERT_TRUE(plugin->pendingResize(texture.id, pending));
  void* newSurface = pending.newSurface;
  // Leaves the resize halfway, with one of its two marks used, so the cancel has to discard a
  // started count as well as the new surface.
  mark(texture.id);
  ASSERT_FALSE(dispatch("cancelResizeTexture", texture.id).error);
  EXPECT_FALSE(plugin->context()->ReadSurfacePixels(newSurface).found);
  EXPECT_EQ(surfaceOf(texture.id), oldSurface);

  renderColour(texture.externalImage, 7, 7, 7);
  // A single mark shows the new grey: the old surface has long had its first blit, and no resize
  // is counting marks any more.
  mark(texture.id);
  EXPECT_TRUE(showsColour(texture.id, rgba(7, 7, 7)));
  EXPECT_EQ(surfaceOf(texture.id), oldSurface);
}

TEST_F(ResizeTest, AFailedResizeLeavesTheTextureOnItsSurface) {
  Created texture = redTexture();
  void* surface = surfaceOf(texture.id);
  // A size of 0x0 makes the creation of the new surface fail; the checks below show that no
  // pending resize remains and that marks still copy from the old surface.
  Answer failed = dispatch("resizeTexture", EncodableList{texture.id, 0, 0});
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.code, "CREATE_FAILED");
  PendingResize pending;
  EXPECT_FALSE(plugin->pendingResize(texture.id, pending));
  renderColour(texture.externalImage, 9, 8, 7);
  mark(texture.id);
  EXPECT_TRUE(showsColour(texture.id, rgba(9, 8, 7)));
  EXPECT_EQ(surfaceOf(texture.id), surface);
}

TEST_F(ResizeTest, AFailedResizeAfterAPendingOneDropsThePendingNewSurface) {
  Created texture = redTexture();
  ASSERT_NE(resize(texture.id, 8, 6), nullptr);
  PendingResize pending;
  ASSERT_TRUE(plugin->pendingResize(texture.id, pending));
  void* firstNew = pending.newSurface;
  // One zero side is enough to fail. The failed request does not bring the earlier 8x6 resize
  // back: its surface is destroyed too, which leaves only the texture's own.
  EXPECT_EQ(dispatch("resizeTexture", EncodableList{texture.id, 0, 6}).code, "CREATE_FAILED");
  EXPECT_FALSE(plugin->pendingResize(texture.id, pending));
  EXPECT_FALSE(plugin->context()->ReadSurfacePixels(firstNew).found);
  EXPECT_EQ(plugin->context()->liveSurfaceCount(), 1u);
}

TEST_F(ResizeTest, AnIdGivenToANewTextureIsNoLongerBlocked) {
  Created first = createTexture(4, 2);
  // The id the registrar hands out next was blocked by an earlier texture's destruction
  // (a registrar that reuses ids after unregistering them).
  const int64_t nextId = first.id + 1;
  // Blocked before the texture exists, so creating it has to lift the block; otherwise its marks
  // would never show a picture.
  plugin->blitWorker().BlockTextureBlits(nextId);
  Created second = createTexture(4, 2);
  // The test relies on ids being handed out one after another. With any other id it would check a
  // texture that was never blocked.
  ASSERT_EQ(second.id, nextId);
  EXPECT_FALSE(plugin->blitWorker().isBlocked(second.id));
  renderColour(second.externalImage, 5, 6, 7);
  mark(second.id);
  mark(second.id);
  EXPECT_TRUE(showsColour(second.id, rgba(5, 6, 7)));
}

TEST_F(ResizeTest, ATextureStillRegisteredWhenThePluginEndsKeepsItsLastFrame) {
  Created texture = redTexture();
  // The channel is closed before the registrar goes. After that the fixture's plugin pointer
  // dangles, so mark, dispatch and surfaceOf must not be used; the test marks through the texture
  // registrar instead.
  channel.reset();
  registrar.reset();  // the plug-in ends; the toolkit keeps the registration
  ASSERT_TRUE(textures->markTextureFrameAvailable(texture.id));
  const uint64_t shown = textures->framesShown(texture.id);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return textures->framesShown(texture.id) > shown; }));
  // A cleared texture would give -1 here; red is the last frame copied while the plug-in was
  // alive.
  EXPECT_EQ(firstPixel(textures->currentFrame(texture.id)), rgba(255, 0, 0));
}

}  // namespace
}  // namespace corvane::viewhost::windows::testing
