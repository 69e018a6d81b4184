/*
 * Checks that decodes and entry names are shared by buffer identity and way of use, not by equal
 * content. Counters inside the decode and make callbacks show when work is really done, and the
 * pixel totals show what was charged. The budget test runs as one sequence, in which each step
 * relies on the total left by the one before.
 */
#include "app/services/project/shared_entries.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/project/kestrune_archive_policy.h"

namespace kestrune::project {
namespace {

using Plane = std::vector<std::uint8_t>;

// Each call allocates a new buffer, so equal values still give distinct identities.
AssetBytes bytesOf(std::initializer_list<std::uint8_t> values) { return std::make_shared<const Plane>(values); }

TEST(SharedEntryDecodes, RecordsOfOneEntryAndWayShareOneDecodeAndCountItOnce) {
  SharedEntryDecodes decodes(1000);
  const AssetBytes entry = bytesOf({1, 2, 3});
  int made = 0;
  const auto decode = [&]() -> std::pair<std::shared_ptr<const Plane>, std::uint64_t> {
    ++made;
    // Charges 40 pixels per decode, whatever the plane's real size, so the totals below are easy
    // to follow.
    return {std::make_shared<const Plane>(Plane{9}), 40};
  };
  const auto first = decodes.shared<Plane>(entry, "mask", decode);
  // Compares pointers, so this proves that the very same object came back.
  EXPECT_EQ(decodes.shared<Plane>(entry, "mask", decode), first);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(decodes.pixels(), 40u);
  // Another way of decoding the same entry, or equal bytes of another entry, decode anew.
  EXPECT_NE(decodes.shared<Plane>(entry, "mask|other", decode), first);
  EXPECT_NE(decodes.shared<Plane>(bytesOf({1, 2, 3}), "mask", decode), first);
  EXPECT_EQ(made, 3);
  // Three decodes at 40 pixels each; the repeated request added nothing.
  EXPECT_EQ(decodes.pixels(), 120u);
}

TEST(SharedEntryDecodes, PixelsPastTheBudgetRefuseTheFileAndKeepNothing) {
  SharedEntryDecodes decodes(100);
  const AssetBytes picture = bytesOf({1});
  decodes.countOnce(picture, "picture", 60);
  decodes.countOnce(picture, "picture", 60);  // the same entry counts once
  EXPECT_EQ(decodes.pixels(), 60u);
  const AssetBytes other = bytesOf({2});
  try {
    // 60 + 41 = 101, one pixel past the budget.
    decodes.countOnce(other, "picture", 41);
    FAIL() << "passed the budget";
  } catch (const KestruneArchiveFormatError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Invalid .kestrune file: the layers' pictures, masks and liquify grids decode to more than 100 pixels");
  }
  EXPECT_EQ(decodes.pixels(), 60u);
  decodes.countOnce(other, "picture", 40);  // refused before, not kept: counts now
  // 60 + 40 lands exactly on the budget, which is still accepted.
  EXPECT_EQ(decodes.pixels(), 100u);
  // What a decode throws passes through and keeps nothing.
  const auto failing = []() -> std::pair<std::shared_ptr<const Plane>, std::uint64_t> {
    throw std::runtime_error("not a PNG");
  };
  // The way differs from "picture", so the earlier count of this entry does not hide the decode.
  EXPECT_THROW(decodes.shared<Plane>(picture, "mask", failing), std::runtime_error);
  // The key that just failed decodes now, as no trace of the failure was stored. It must charge 0
  // pixels, because the budget is already used up.
  EXPECT_EQ(decodes.shared<Plane>(picture, "mask", [] {
    return std::pair{std::make_shared<const Plane>(Plane{7}), std::uint64_t{0}};
  })->at(0), 7);
}

TEST(SharedEntryNames, LayersOfOneIdentityAndWayNameTheEntryOfTheFirstInAScopedWrite) {
  const auto keep = std::make_shared<const Plane>(Plane{1});
  // Same content as `keep` at another address, hence another identity.
  const auto other = std::make_shared<const Plane>(Plane{1});
  int made = 0;
  const auto make = [&] {
    ++made;
    return AssetBytes(keep);
  };
  // Without a write in progress each layer proposes its own.
  EXPECT_EQ(sharedEntry("assets/a.png", keep.get(), "picture", keep, make).first, "assets/a.png");
  EXPECT_EQ(sharedEntry("assets/b.png", keep.get(), "picture", keep, make).first, "assets/b.png");
  EXPECT_EQ(made, 2);
  // Declared outside the block, because the scope stores only a pointer to it.
  SharedEntryNames names;
  {
    const SharedEntryNamesScope scope(names);
    EXPECT_EQ(currentEntryNames(), &names);
    EXPECT_EQ(sharedEntry("assets/a.png", keep.get(), "picture", keep, make).first, "assets/a.png");
    const auto [name, bytes] = sharedEntry("assets/b.png", keep.get(), "picture", keep, make);
    EXPECT_EQ(name, "assets/a.png");
    // The second layer gets the first one's buffer along with its name, and `make` is not run for
    // it.
    EXPECT_EQ(bytes, keep);
    // Two calls before the scope and one inside it.
    EXPECT_EQ(made, 3);
    // Another way, another identity or no identity at all name their own.
    EXPECT_EQ(sharedEntry("masks/b.png", keep.get(), "mask|1x1", keep, make).first, "masks/b.png");
    EXPECT_EQ(sharedEntry("assets/c.png", other.get(), "picture", other, make).first, "assets/c.png");
    EXPECT_EQ(sharedEntry("assets/d.png", nullptr, "picture", nullptr, make).first, "assets/d.png");
  }
  // Leaving the block put back the null that was there before.
  EXPECT_EQ(currentEntryNames(), nullptr);
}

}  // namespace
}  // namespace kestrune::project
