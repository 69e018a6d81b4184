/*
 * Checks the channel archive format in both directions, using an in-memory map as the archive. The
 * fixture's loader serves entries_ and its log sink fills lines_, so a test can check both which
 * channels survive and what was logged about the others. One test writes and rereads good
 * channels, one feeds a mixed list of good and bad rows, and one uses a loader that throws.
 */
#include "app/state/channels/alpha_channel.h"

#include <gtest/gtest.h>

#include <map>

#include "toolkit/core/logger.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

class AlphaChannelTest : public ::testing::Test {
 protected:
  // The threshold is lowered to finest so that the debug lines about dropped channels reach the
  // sink. The old value is kept because the threshold belongs to the Logger, not to this fixture.
  void SetUp() override {
    previous_ = toolkit::Logger::threshold();
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines_.push_back(line); });
  }
  // The sink captures this, so it has to be replaced before the fixture is destroyed.
  void TearDown() override {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(previous_);
  }

  AlphaChannel::EntryLoader loader() {
    return [this](const std::string& path) -> std::optional<Bytes> {
      auto it = entries_.find(path);
      if (it == entries_.end()) return std::nullopt;
      return it->second;
    };
  }

  // Ones at indices 0, 5, 10 and 15 make the default placement an identity matrix. Another
  // placementCount gives a list of the wrong length, whose values are otherwise valid numbers.
  static Json row(const std::string& id, const std::string& asset, int placementCount = 16) {
    Json placement = Json::array();
    for (int i = 0; i < placementCount; ++i) placement.push_back(i % 5 == 0 ? 1.0 : 0.0);
    return Json{{"id", id}, {"name", "Name " + id}, {"width", 3}, {"height", 2}, {"placement", placement},
                {"asset", asset}};
  }

  std::map<std::string, Bytes> entries_;
  std::vector<std::string> lines_;
  toolkit::LogLevel previous_ = toolkit::LogLevel::info;
};

TEST_F(AlphaChannelTest, ArchiveRoundTrip) {
  toolkit::Matrix4 placement = toolkit::Matrix4::translationValues(5, 7);
  // Scaling after the translation leaves the translation column alone, which is why index 12 is
  // still expected to be 5 and not 10.
  placement.scale(2, 3);
  const auto a = AlphaChannel::make("c1", "Sky", {0, 64, 128, 192, 255, 7}, 3, 2, placement);
  const auto b = AlphaChannel::make("c2", "Cut", {255}, 1, 1, {});
  const AlphaChannelArchive archive = alphaChannelsToArchive("page_9", {a, b});
  ASSERT_EQ(archive.json.size(), 2u);
  EXPECT_EQ(archive.json[0]["asset"], "channels/page_9/c1.png");
  std::vector<std::string> keys;
  // The key order can be tested because ordered_json keeps keys in the order toJson inserted them.
  for (auto it = archive.json[0].begin(); it != archive.json[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "width", "height", "placement", "asset"}));
  EXPECT_EQ(archive.json[0]["placement"].size(), 16u);
  EXPECT_EQ(archive.json[0]["placement"][12], 5.0);  // storage order: the translation sits in the last column
  ASSERT_EQ(archive.assets.size(), 2u);
  for (const auto& [path, bytes] : archive.assets) entries_[path] = bytes;

  const auto read = alphaChannelsFromJson(Json(archive.json), loader());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]->id, "c1");
  EXPECT_EQ(read[0]->name, "Sky");
  // Compares the bytes behind the two pointers; the planes themselves are separate objects after a
  // reload.
  EXPECT_EQ(*read[0]->mask.pixels, *a->mask.pixels);
  EXPECT_EQ(read[0]->mask.anchorRect, (Rect{0, 0, 3, 2}));
  EXPECT_TRUE(read[0]->mask.isEnabled);
  EXPECT_EQ(read[0]->placement, placement);
  EXPECT_EQ(read[0]->toString(), "AlphaChannel(c1, Sky, 3x2)");
  EXPECT_EQ(read[1]->mask.width, 1);
  EXPECT_TRUE(lines_.empty());
  // A channel equals only itself, not a channel with the same contents.
  EXPECT_NE(read[0], a);
}

TEST_F(AlphaChannelTest, BadRowsAreDroppedOneByOne) {
  // Supplies a valid 3x2 PNG at "channels/doc/ok.png", which several rows below share so that each
  // one is wrong in a single respect.
  const auto grey = alphaChannelsToArchive("doc", {AlphaChannel::make("ok", "Ok", {1, 2, 3, 4, 5, 6}, 3, 2, {})});
  entries_ = {grey.assets.begin(), grey.assets.end()};
  entries_["channels/doc/notpng.png"] = Bytes{'n', 'o', 't'};
  // A colour PNG whose red values are not its grey values.
  toolkit::RgbaImage colour(2, 1);
  colour.setPixel(0, 0, {200, 10, 20, 255});
  colour.setPixel(1, 0, {40, 250, 30, 128});
  entries_["channels/doc/colour.png"] = toolkit::encodePng(colour);

  Json rows = Json::array();
  rows.push_back(row("ok", "channels/doc/ok.png"));
  rows.push_back(row("missing", "channels/doc/missing.png"));
  // Nine numbers instead of 16: dropped without a log line, unlike the other malformed rows.
  rows.push_back(row("nine", "channels/doc/ok.png", 9));
  rows.push_back(row("broken", "channels/doc/notpng.png"));
  rows.push_back(row("colour", "channels/doc/colour.png"));
  rows.push_back(Json("not a row"));
  Json noAsset = row("noAsset", "");
  // The id stays a readable string, so the log line can still name the row although its "asset" is
  // a number.
  noAsset["asset"] = 12;
  rows.push_back(noAsset);
  Json badPlacement = row("badPlacement", "channels/doc/ok.png");
  // Replacing one element keeps the count at 16, so this reaches the check on the element type and
  // not the one on the length.
  badPlacement["placement"][3] = "x";
  rows.push_back(badPlacement);
  Json numericName = row("numericName", "channels/doc/ok.png");
  numericName["name"] = 5;
  rows.push_back(numericName);
  Json wrongSize = row("wrongSize", "channels/doc/ok.png");
  // Contradicts the 3-pixel-wide PNG on purpose; the row is still accepted.
  wrongSize["width"] = 300;
  rows.push_back(wrongSize);

  const auto channels = alphaChannelsFromJson(rows, loader());
  std::vector<std::string> ids;
  for (const auto& c : channels) ids.push_back(c->id);
  // Three of the ten rows survive, in their original order.
  EXPECT_EQ(ids, (std::vector<std::string>{"ok", "colour", "wrongSize"}));
  // The plane takes the red values 200 and 40; the second pixel's alpha of 128 does not change its
  // value.
  EXPECT_EQ(*channels[1]->mask.pixels, (Bytes{200, 40}));
  EXPECT_EQ(channels[2]->mask.width, 3);  // the PNG decides the size

  // Seven rows are dropped but only five are logged: the nine-number placement and the row that is
  // not an object leave no message.
  ASSERT_EQ(lines_.size(), 5u);
  EXPECT_NE(lines_[0].find("Alpha channel missing dropped - missing channels/doc/missing.png"), std::string::npos)
      << lines_[0];
  EXPECT_NE(lines_[1].find("Alpha channel broken dropped - Mask PNG is not a valid image"), std::string::npos)
      << lines_[1];
  EXPECT_NE(lines_[2].find("Alpha channel noAsset dropped - "), std::string::npos) << lines_[2];
  EXPECT_NE(lines_[3].find("Alpha channel badPlacement dropped - "), std::string::npos) << lines_[3];
  EXPECT_NE(lines_[4].find("Alpha channel numericName dropped - "), std::string::npos) << lines_[4];

  // An object is not a list, so it gives an empty result and no exception.
  EXPECT_TRUE(alphaChannelsFromJson(Json::object(), loader()).empty());
}

// The loader's exception must not escape fromJson; its text ends up in the log line.
TEST_F(AlphaChannelTest, ALoaderThatRefusesAPathDropsTheChannel) {
  const AlphaChannel::EntryLoader refusing = [](const std::string& path) -> std::optional<Bytes> {
    throw std::runtime_error("entry name " + path + " is not allowed");
  };
  EXPECT_EQ(AlphaChannel::fromJson(row("x", "../evil.png"), refusing), nullptr);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("Alpha channel x dropped - entry name ../evil.png is not allowed"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
