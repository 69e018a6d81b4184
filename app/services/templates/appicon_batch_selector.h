#pragma once
// Turns a brand palette into a batch of distinct, legible icon looks: the families the caller
// prefers first, otherwise slots that spread the batch over both tones and over the vivid and
// dimensional families, the rest at random; a reproducible seed for every draft, each draft
// guarded, retried and swapped for another family when rejected, and the monochrome family as
// the last resort. The same palette, count, seed and options always give the same batch.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/random/seeded_random.h"
#include "app/services/templates/appicon_candidate.h"
#include "app/services/templates/appicon_decor.h"
#include "app/services/templates/appicon_palette_math.h"
#include "app/services/templates/appicon_style_family.h"

namespace kestrune {

// At most `count` looks (held to 1 .. the number of families), in slot order; fewer when slots
// fail. A seed of 0 draws the slots from a fixed substitute seed; the drafts use the seed as
// given.
std::vector<IconCandidate> buildIconLooks(const BrandPalette& palette, std::int64_t count, std::int64_t seed,
                                          IconDecorPolicy decorPolicy = IconDecorPolicy::asDrawn,
                                          const std::vector<IconStyleFamilyId>& prefer = {},
                                          bool preserveArtwork = false);

// The seed of the draft of the family at roster position k on attempt a of a batch seeded s:
// ((s x 0x9E3779B1) ^ ((k + 1) x 0x85EBCA6B) ^ (a x 0xC2B2AE35)) mod 2^32, 30 bits kept.
std::uint32_t iconDraftSeed(std::int64_t seed, int familyIndex, int attempt);
// The family's id name, "_" and the first two lower-case hexadecimal digits of the draft seed
// (one digit padded with "0"): "brandGradient_2f".
std::string iconLookId(IconStyleFamilyId family, std::uint32_t draftSeed);

// The private steps, open to the tests.
// One slot of a batch (the private record of the selection).
struct LookSlot {
  const IconStyleFamily* family = nullptr;
  std::optional<IconCandidateTone> tone;                          // light or dark
  std::function<bool(const IconStyleFamily&)> filter;             // empty: none
  bool preferred = false;
};
std::vector<LookSlot> assignSlots(SeededRandom& random, const std::vector<IconStyleFamily>& families, std::size_t n,
                                const std::vector<const IconStyleFamily*>& preferred);
std::optional<IconCandidate> fillSlot(const BrandPalette& palette, std::int64_t seed, const LookSlot& slot,
                                       const std::vector<IconStyleFamily>& families,
                                       std::set<IconStyleFamilyId>& used, bool preserveArtwork,
                                       IconDecorPolicy decorPolicy);
std::optional<IconCandidate> _draftAndGuard(const BrandPalette& palette, std::int64_t seed,
                                            const IconStyleFamily& family, std::optional<IconCandidateTone> slotTone,
                                            int attempt, bool preserveArtwork, IconDecorPolicy decorPolicy);
IconCandidateDraft forceDecor(const IconCandidateDraft& draft, const BrandPalette& palette, SeededRandom& random,
                               IconDecorKind kind);
IconCandidateDraft _stripRecolouring(const IconCandidateDraft& draft);

}  // namespace kestrune
