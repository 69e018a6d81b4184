// Look batches: the draft seeds and look ids, the slot counts, preferred and anchor slots,
// retries, swaps and the fallback of a slot, the decor policies, preserved artwork, and the
// same batch for the same inputs.
#include "app/services/templates/appicon_batch_selector.h"

#include <gtest/gtest.h>

#include <set>

#include "app/services/templates/appicon_look_fixtures_test.h"
#include "app/services/templates/appicon_style_roster.h"

namespace kestrune {
namespace {

using look_test::describe;
using Id = IconStyleFamilyId;

// Every call builds the palette anew from the same three opaque colours, so a test may compare a
// colour taken from one call with the result of another.
BrandPalette palette() {
  return BrandPalette::normalize(
      {Color::fromArgb(0xFF6D5BFFu), Color::fromArgb(0xFF22D3EEu), Color::fromArgb(0xFFFF8A3Cu)});
}

// The order of the looks is kept, so two equal lists mean the same look in the same slot, and a
// mismatch prints as readable text.
std::vector<std::string> described(const std::vector<IconCandidate>& looks) {
  std::vector<std::string> out;
  for (const IconCandidate& c : looks) out.push_back(describe(c));
  return out;
}

// With seed 0, family 0 and attempt 0, only the family term is left: 1 x 0x85EBCA6B, whose top two
// bits are dropped to give 0x05EBCA6B. For seed 1, family 2, attempt 3 the terms 0x9E3779B1,
// 0x91C35F41 and 0x48180A9F combine to 0x47EC2C6F, which is cut to 0x07EC2C6F.
TEST(IconLookBatch, DraftSeedsAreThirtyBitHashesAndLookIdsTheirFirstTwoHexDigits) {
  struct Case {
    std::int64_t seed;
    int family, attempt;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0x05EBCA6Bu},         {1, 2, 3, 0x07EC2C6Fu},
      {-1, 14, 7, 0x2BFA9979u},       // the seed's low 32 bits, products modulo 2^32
      {2654435769, 4, 0, 0x2C386DFEu}, {(std::int64_t(1) << 40) + 5, 0, 1, 0x104C042Bu},
  };
  for (const Case& c : cases) EXPECT_EQ(iconDraftSeed(c.seed, c.family, c.attempt), c.expected) << c.seed;
  // The digits come from the front of the unpadded hexadecimal text, not from the low byte: 0x2F1
  // reads 2f1 and gives 2f, where the low byte would give f1. Padding matters only for values
  // below 0x10, such as 5.
  EXPECT_EQ(iconLookId(Id::brandGradient, 0x2F1), "brandGradient_2f");
  EXPECT_EQ(iconLookId(Id::mono, 5), "mono_05");
  EXPECT_EQ(iconLookId(Id::flat, 0), "flat_00");
  EXPECT_EQ(iconLookId(Id::glow, 0x3FFFFFFF), "glow_3f");
}

TEST(IconLookBatch, CountsAreHeldBetweenOneAndTheRosterAndNoFamilyServesTwice) {
  struct Case {
    std::int64_t count;
    std::size_t most;
  };
  // Zero and negative counts are raised to 1, and 40 is lowered to the 15 families of the roster.
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{5, 5}, Case{40, 15}}) {
    const auto looks = buildIconLooks(palette(), c.count, 11);
    EXPECT_LE(looks.size(), c.most) << c.count;
    // One slot may fail without failing the test. For a count of 1 the lower bound is 0, so even
    // an empty batch passes here.
    EXPECT_GE(looks.size(), c.most - 1) << c.count;
    std::set<Id> families;
    for (const IconCandidate& look : looks) families.insert(look.family);
    // The set drops duplicates, so equal sizes prove that no family fills two slots of one batch.
    EXPECT_EQ(families.size(), looks.size()) << c.count;
  }
}

TEST(IconLookBatch, PreferredFamiliesComeFirstOnceEach) {
  // The repeated glass must not use up the second slot; if it did, mono would not fit into a batch
  // of two.
  const auto two = buildIconLooks(palette(), 2, 5, IconDecorPolicy::asDrawn, {Id::glass, Id::glass, Id::mono});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].family, Id::glass);
  EXPECT_EQ(two[1].family, Id::mono);
  // A count below the number of preferences cuts the list from its end, so the first preference
  // survives.
  const auto one = buildIconLooks(palette(), 1, 5, IconDecorPolicy::asDrawn, {Id::glass, Id::glass, Id::mono});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].family, Id::glass);
  // Preferred slots are marked and hold no tone or filter; the rest are random.
  SeededRandom random(5);
  const auto& roster = kIconStyleFamilies();
  const auto laidOut = assignSlots(random, roster, 4, {&iconStyleFamilyById(Id::glass), &iconStyleFamilyById(Id::mono)});
  ASSERT_EQ(laidOut.size(), 4u);
  EXPECT_TRUE(laidOut[0].preferred && laidOut[1].preferred);
  EXPECT_FALSE(laidOut[2].preferred || laidOut[3].preferred);
  for (const auto& slot : laidOut) EXPECT_FALSE(slot.tone || slot.filter) << "no anchor laidOut beside preferences";
}

TEST(IconLookBatch, WithoutPreferencesTheFirstSlotsSpreadToneAndFlavour) {
  const auto& roster = kIconStyleFamilies();
  // Thirty seeds are tried because the anchor rules have to hold whatever the generator draws;
  // only the choice inside each rule may vary.
  for (std::int64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    SeededRandom random(seed);
    const auto laidOut = assignSlots(random, roster, 5, {});
    ASSERT_EQ(laidOut.size(), 5u);
    EXPECT_EQ(laidOut[0].family->id, Id::flat);
    EXPECT_EQ(laidOut[1].tone, IconCandidateTone::light);
    // Only the opposite tone is ruled out, so a family that is not bound to one tone may also
    // serve here. The tone wanted is carried by the slot itself.
    EXPECT_NE(laidOut[1].family->tone, IconCandidateTone::dark);
    EXPECT_EQ(laidOut[2].tone, IconCandidateTone::dark);
    EXPECT_NE(laidOut[2].family->tone, IconCandidateTone::light);
    EXPECT_TRUE(laidOut[3].family->vivid);
    // This has to be an ASSERT, since calling an empty std::function on the next line would throw.
    ASSERT_TRUE(laidOut[3].filter);
    EXPECT_FALSE(laidOut[3].filter(iconStyleFamilyById(Id::flat)));
    EXPECT_TRUE(laidOut[4].family->dimensional);
    std::set<Id> ids;
    for (const auto& slot : laidOut) ids.insert(slot.family->id);
    // A family may meet several of the anchor rules at once, yet it must not be chosen for two of
    // them.
    EXPECT_EQ(ids.size(), 5u);
  }
  SeededRandom single(3);
  // With a single slot only the first anchor is laid out, and the tone, vivid and dimensional ones
  // are dropped.
  const auto one = assignSlots(single, roster, 1, {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].family->id, Id::flat);
  // Asking for as many slots as there are families must use up the whole roster, each family once.
  SeededRandom all(3);
  std::set<Id> every;
  for (const auto& slot : assignSlots(all, roster, 15, {})) every.insert(slot.family->id);
  EXPECT_EQ(every.size(), 15u);
}

TEST(IconLookBatch, TheSameInputsGiveTheSameBatchAndSeedZeroIsNotItsSubstitute) {
  for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{1}, std::int64_t{42}, std::int64_t{2654435769}}) {
    EXPECT_EQ(described(buildIconLooks(palette(), 6, seed)), described(buildIconLooks(palette(), 6, seed))) << seed;
  }
  // Seed 0 and its substitute share the slot layout, but the draft seeds take the number as given:
  // for seed 0 the seed term of the hash is zero, for 2654435769 it is not.
  const auto zero = buildIconLooks(palette(), 6, 0);
  const auto substitute = buildIconLooks(palette(), 6, 2654435769);
  std::vector<std::string> zeroIds, substituteIds, zeroFamilies, substituteFamilies;
  for (const auto& look : zero) zeroIds.push_back(look.id), zeroFamilies.push_back(iconStyleFamilyIdName(look.family));
  for (const auto& look : substitute) {
    substituteIds.push_back(look.id), substituteFamilies.push_back(iconStyleFamilyIdName(look.family));
  }
  EXPECT_EQ(zeroFamilies, substituteFamilies) << "both batches are laid out by the same generator";
  // An id shows only two digits of its draft seed, so single ids may coincide; one difference in
  // the whole list is enough.
  EXPECT_NE(zeroIds, substituteIds) << "but their drafts have different seeds";
}

TEST(IconLookBatch, DecorPoliciesAndPreservedArtwork) {
  for (const IconCandidate& look : buildIconLooks(palette(), 15, 9, IconDecorPolicy::force)) {
    ASSERT_TRUE(look.decor) << look.id;
    EXPECT_LE(look.decor->opacity, 0.3);
  }
  for (const IconCandidate& look : buildIconLooks(palette(), 15, 9, IconDecorPolicy::strip)) {
    EXPECT_FALSE(look.decor) << look.id;
  }
  const auto preserved = buildIconLooks(palette(), 15, 9, IconDecorPolicy::asDrawn, {}, true);
  // Without this check an empty batch would skip the loop and pass.
  ASSERT_FALSE(preserved.empty());
  for (const IconCandidate& look : preserved) {
    EXPECT_FALSE(look.foregroundTint) << look.id;
    EXPECT_FALSE(look.glyphTreatment) << look.id;
  }
  // The counterpart of the loop above: with the same palette, count and seed, at least one look is
  // tinted when artwork is not preserved, so the missing tints come from the flag.
  bool someTint = false;
  for (const IconCandidate& look : buildIconLooks(palette(), 15, 9)) someTint = someTint || look.foregroundTint;
  EXPECT_TRUE(someTint);

  // A forced decor of a draft without one: kind first, then the colour and the seed.
  IconCandidateDraft bare;
  SeededRandom random(4);
  // The twin starts from the same seed and repeats the draws one by one, so the expectations below
  // also fix their order: first the choice between accent and secondary, then the decor seed.
  SeededRandom twin(4);
  const IconCandidateDraft forced = forceDecor(bare, palette(), random, IconDecorKind::rays);
  ASSERT_TRUE(forced.decor);
  EXPECT_EQ(forced.decor->kind, IconDecorKind::rays);
  EXPECT_EQ(forced.decor->color, twin.nextInt(2) == 0 ? palette().accent : palette().secondary);
  EXPECT_EQ(forced.decor->seed, twin.nextInt(1048576));
  EXPECT_EQ(forced.decor->opacity, 0.22);
  // A draft that already has a decor gets only a new kind; colour, opacity and seed stay as they
  // were.
  const IconCandidateDraft again = forceDecor(forced, palette(), random, IconDecorKind::dots);
  EXPECT_EQ(again.decor, (IconDecor{IconDecorKind::dots, forced.decor->color, 0.22, forced.decor->seed}));
}

// A family whose drafts no guard can save: white ink on white.
IconStyleFamily hopeless(Id id) {
  IconStyleFamily f = iconStyleFamilyById(id);
  // The builder ignores its palette, generator and tone, so a retry with another seed yields the
  // same rejected draft.
  f.build = [](const BrandPalette&, SeededRandom&, std::optional<IconCandidateTone>) {
    IconCandidateDraft d;
    d.background = solidFill(0xFFFFFFFFu);
    d.glyphInk = Color::fromArgb(0xFFFFFFFFu);
    d.foregroundScale = 0.7;
    return d;
  };
  return f;
}

TEST(IconLookBatch, ARejectedSlotSwapsItsFamilyFallsBackToMonoOrIsLeftOut) {
  const std::int64_t seed = 21;
  const std::vector<IconStyleFamily> families{hopeless(Id::flat), iconStyleFamilyById(Id::mono)};
  // The slot points into the vector above, which must therefore stay alive and unchanged; the slot
  // is used again below together with a different family list.
  const LookSlot slot{&families[0], std::nullopt, {}, false};

  // After the one attempt that keeps it, the slot swaps to the only family left.
  std::set<Id> used{Id::flat};
  const auto swapped = fillSlot(palette(), seed, slot, families, used, false, IconDecorPolicy::asDrawn);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->family, Id::mono);
  // 14 is the position of mono in the full roster, not its index in the two-entry list passed in.
  // The attempt number runs on across the swap, hence 1 and not 0.
  EXPECT_EQ(swapped->id, iconLookId(Id::mono, iconDraftSeed(seed, 14, 1)));
  // The swap releases flat and claims mono, which leaves flat free for another slot.
  EXPECT_EQ(used, (std::set<Id>{Id::mono}));

  // Nothing to swap to: the fallback walks mono first, at attempt 7.
  const std::vector<IconStyleFamily> alone{hopeless(Id::flat)};
  std::set<Id> monoFree{Id::flat};
  const auto fallback = fillSlot(palette(), seed, slot, alone, monoFree, false, IconDecorPolicy::asDrawn);
  ASSERT_TRUE(fallback);
  // The fallback finds mono although the list passed in holds only flat, so it does not depend on
  // that list.
  EXPECT_EQ(fallback->id, iconLookId(Id::mono, iconDraftSeed(seed, 14, 7)));
  EXPECT_EQ(monoFree, (std::set<Id>{Id::mono}));

  // Every family taken: the slot yields nothing.
  std::set<Id> taken(kIconStyleFamilyIds.begin(), kIconStyleFamilyIds.end());
  EXPECT_FALSE(fillSlot(palette(), seed, slot, alone, taken, false, IconDecorPolicy::asDrawn));
  // A failed slot leaves the set as it found it: its own family is not released.
  EXPECT_EQ(taken.size(), 15u);

  // A preferred slot tries its own family three times before it swaps.
  const LookSlot preferred{&families[0], std::nullopt, {}, true};
  std::set<Id> usedByPreferred{Id::flat};
  const auto late = fillSlot(palette(), seed, preferred, families, usedByPreferred, false, IconDecorPolicy::asDrawn);
  ASSERT_TRUE(late);
  // Attempts 0, 1 and 2 go to flat, so the first draft after the swap is attempt 3.
  EXPECT_EQ(late->id, iconLookId(Id::mono, iconDraftSeed(seed, 14, 3)));
}

TEST(IconLookBatch, ALookTakesItsDraftWithTheTileShapedToTheMask) {
  IconCandidateDraft d;
  d.background = solidFill(0xFF101010u);
  d.glyphInk = Color::fromArgb(0xFFFFFFFFu);
  d.maskKind = AppIconMaskKind::roundedRect;
  d.tile = AppIconBorder{.enabled = true};
  // The tile asks for a ring but names no shape; it takes over the mask's shape, so that ring and
  // icon outline agree.
  const IconCandidate ringed = iconCandidateFromDraft(d, Id::framed, "Framed", "framed_1a", 4.5);
  EXPECT_EQ(ringed.tile.shape, AppIconMaskKind::roundedRect);
  EXPECT_EQ(ringed.id, "framed_1a");
  EXPECT_EQ(ringed.label, "Framed");
  EXPECT_EQ(ringed.contrast, 4.5);
  // Assigning a fresh border switches the ring off again, which shows that a finish alone is
  // enough to take the mask's shape.
  d.tile = AppIconBorder{.finish = AppIconTileFinish::sheen};
  EXPECT_EQ(iconCandidateFromDraft(d, Id::framed, "", "", 0).tile.shape, AppIconMaskKind::roundedRect);
  // With neither ring nor finish there is nothing to shape, and the tile keeps its default
  // squircle although the mask is a rounded rectangle.
  d.tile = AppIconBorder{};
  EXPECT_EQ(iconCandidateFromDraft(d, Id::framed, "", "", 0).tile.shape, AppIconMaskKind::squircle);
}

}  // namespace
}  // namespace kestrune
