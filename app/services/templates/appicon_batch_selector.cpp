/*
 * Draws a batch of app icon candidates from a brand palette, no style family appearing twice.
 * buildIconLooks plans the slots with assignSlots, then fillSlot drafts for each slot until a
 * draft passes the guard, swapping families on failure. The set of used families travels from slot
 * to slot. Each draft has its own generator, seeded from batch seed, family and attempt, so it
 * does not depend on how many numbers other slots drew.
 */
#include "app/services/templates/appicon_batch_selector.h"

#include <algorithm>
#include <cstdio>

#include "app/services/templates/appicon_candidate_guard.h"
#include "app/services/templates/appicon_style_roster.h"

namespace kestrune {
namespace {

// Replaces seed 0 in the generator that plans the slots; the draft seeds are still hashed from the
// caller's 0.
constexpr std::int64_t kSubstituteSeed = 0x9E3779B9;
// Lies beyond fillSlot's attempts 0 to 4, so a family that already failed there gets a different
// draft seed as a fallback.
constexpr int kFallbackAttempt = 7;

bool vividFamily(const IconStyleFamily& f) { return f.vivid; }
bool dimensionalFamily(const IconStyleFamily& f) { return f.dimensional; }

bool toneFits(const IconStyleFamily& f, std::optional<IconCandidateTone> tone) {
  return !tone || f.tone == *tone || f.tone == IconCandidateTone::either;
}

// A family's position in the list the batch works on.
int indexIn(const std::vector<IconStyleFamily>& families, const IconStyleFamily& f) {
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (families[i].id == f.id) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

// Unsigned arithmetic wraps modulo 2^32, so negative seeds work and seeds 2^32 apart give the same
// result. The + 1 lets family 0 contribute too. Seed 0, family 0 and attempt 0 give 0x85EBCA6B;
// the mask keeps the low 30 bits, 0x05EBCA6B.
std::uint32_t iconDraftSeed(std::int64_t seed, int familyIndex, int attempt) {
  const auto s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seed));
  const auto k1 = static_cast<std::uint32_t>(familyIndex + 1);
  const auto a = static_cast<std::uint32_t>(attempt);
  const std::uint32_t h = (s * 0x9E3779B1u) ^ (k1 * 0x85EBCA6Bu) ^ (a * 0xC2B2AE35u);
  return h & 0x3FFFFFFFu;
}

std::string iconLookId(IconStyleFamilyId family, std::uint32_t draftSeed) {
  char hex[16];
  // Pads to two digits, so the two characters copied below exist, but adds no zeros to longer
  // values: 0x05EBCA6B prints as "5ebca6b" and gives "5e", while 5 gives "05".
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(draftSeed));
  return std::string(iconStyleFamilyIdName(family)) + "_" + std::string(hex, 2);
}

IconCandidateDraft _stripRecolouring(const IconCandidateDraft& draft) {
  return draft.copyWith({.clearForegroundTint = true, .clearGlyphTreatment = true});
}

// An existing decor changes only its kind. Without one, first the colour and then the seed are
// drawn from random; swapping the draws would change the looks that a given seed yields.
IconCandidateDraft forceDecor(const IconCandidateDraft& draft, const BrandPalette& palette, SeededRandom& random,
                               IconDecorKind kind) {
  IconDecor decor;
  decor.kind = kind;
  decor.color = draft.decor ? draft.decor->color
                            : pickOf(random, std::vector<Color>{palette.accent, palette.secondary});
  decor.opacity = draft.decor ? draft.decor->opacity : 0.22;
  decor.seed = draft.decor ? draft.decor->seed : random.nextInt(1048576);
  return draft.copyWith({.decor = decor});
}

std::optional<IconCandidate> _draftAndGuard(const BrandPalette& palette, std::int64_t seed,
                                            const IconStyleFamily& family, std::optional<IconCandidateTone> slotTone,
                                            int attempt, bool preserveArtwork, IconDecorPolicy decorPolicy) {
  const std::uint32_t draftSeed = iconDraftSeed(seed, iconStyleFamilyIndex(family.id), attempt);
  SeededRandom random(draftSeed);
  // Only a family that can take either tone is told which to use; one with a fixed tone gets none.
  const std::optional<IconCandidateTone> force =
      family.tone == IconCandidateTone::either ? slotTone : std::optional<IconCandidateTone>();
  IconCandidateDraft draft = family.build(palette, random, force);
  // Comes before the guard, which therefore judges the draft without its recolouring.
  if (preserveArtwork) draft = _stripRecolouring(draft);
  switch (decorPolicy) {
    case IconDecorPolicy::asDrawn:
      break;
    case IconDecorPolicy::strip:
      draft = draft.copyWith({.clearDecor = true});
      break;
    case IconDecorPolicy::force:
      if (!draft.decor) {
        const IconDecorKind kind = pickOf(random, iconDecorKinds());
        draft = forceDecor(draft, palette, random, kind);
      }
      break;
  }
  const GuardResult guarded = guardCandidate(draft, family);
  if (!guarded.draft) return std::nullopt;
  return iconCandidateFromDraft(*guarded.draft, family.id, family.label, iconLookId(family.id, draftSeed),
                                guarded.contrast);
}

std::vector<LookSlot> assignSlots(SeededRandom& random, const std::vector<IconStyleFamily>& families, std::size_t n,
                                const std::vector<const IconStyleFamily*>& preferred) {
  std::set<IconStyleFamilyId> used;
  std::vector<LookSlot> assigned;
  // Draws a random unused family that passes the test and marks it used at once. A family taken
  // without getting a slot would be lost to the plan, hence the size checks ahead of the later
  // calls.
  const auto take = [&](const std::function<bool(const IconStyleFamily&)>& test) -> const IconStyleFamily* {
    std::vector<const IconStyleFamily*> pool;
    for (const IconStyleFamily& f : families) {
      if (!used.count(f.id) && test(f)) pool.push_back(&f);
    }
    if (pool.empty()) return nullptr;
    const IconStyleFamily* chosen = pool[static_cast<std::size_t>(random.nextInt(std::int64_t(pool.size())))];
    used.insert(chosen->id);
    return chosen;
  };

  for (const IconStyleFamily* f : preferred) {
    if (assigned.size() >= n) break;
    used.insert(f->id);
    assigned.push_back(LookSlot{f, std::nullopt, {}, true});
  }
  // Without preferences the plan starts with flat, one light, one dark, one vivid and one
  // dimensional family, as far as n and the list allow. With any preference this mix is skipped
  // and shuffled families fill the rest.
  if (preferred.empty()) {
    if (const IconStyleFamily* f = take([](const IconStyleFamily& c) { return c.id == IconStyleFamilyId::flat; })) {
      assigned.push_back(LookSlot{f, std::nullopt, {}, false});
    }
    for (const IconCandidateTone tone : {IconCandidateTone::light, IconCandidateTone::dark}) {
      if (assigned.size() >= n) break;
      if (const IconStyleFamily* f = take([tone](const IconStyleFamily& c) {
            return c.tone == tone || c.tone == IconCandidateTone::either;
          })) {
        assigned.push_back(LookSlot{f, tone, {}, false});
      }
    }
    for (const auto& test : {std::function<bool(const IconStyleFamily&)>(vividFamily),
                             std::function<bool(const IconStyleFamily&)>(dimensionalFamily)}) {
      if (assigned.size() >= n) break;
      // Keeping the test in the slot makes fillSlot's regular substitutes meet it too.
      if (const IconStyleFamily* f = take(test)) assigned.push_back(LookSlot{f, std::nullopt, test, false});
    }
  }

  std::vector<const IconStyleFamily*> rest;
  for (const IconStyleFamily& f : families) {
    if (!used.count(f.id)) rest.push_back(&f);
  }
  // Shuffles from the back: with 3 families k takes 2 and then 1; with 0 or 1 the body never runs.
  for (std::size_t k = rest.size(); k-- > 1;) {
    const auto j = static_cast<std::size_t>(random.nextInt(std::int64_t(k + 1)));
    std::swap(rest[k], rest[j]);
  }
  for (const IconStyleFamily* f : rest) {
    if (assigned.size() >= n) break;
    used.insert(f->id);
    assigned.push_back(LookSlot{f, std::nullopt, {}, false});
  }
  return assigned;
}

std::optional<IconCandidate> fillSlot(const BrandPalette& palette, std::int64_t seed, const LookSlot& slot,
                                       const std::vector<IconStyleFamily>& families,
                                       std::set<IconStyleFamilyId>& used, bool preserveArtwork,
                                       IconDecorPolicy decorPolicy) {
  const IconStyleFamily* f = slot.family;
  // A preferred slot drafts its own family with attempts 0 to 2 and substitutes with 3 and 4;
  // another slot drafts its own once and substitutes with 1 and 2.
  const int attempts = slot.preferred ? 5 : 3;
  const int keeping = slot.preferred ? 3 : 1;
  for (int a = 0; a < attempts; ++a) {
    if (auto candidate = _draftAndGuard(palette, seed, *f, slot.tone, a, preserveArtwork, decorPolicy)) {
      return candidate;
    }
    if (a + 1 < keeping) continue;
    std::vector<const IconStyleFamily*> pool;
    for (const IconStyleFamily& c : families) {
      if (used.count(c.id) || !toneFits(c, slot.tone)) continue;
      if (slot.filter && !slot.filter(c)) continue;
      pool.push_back(&c);
    }
    if (pool.empty()) break;
    // The substitute is picked by hash, not from a shared generator, so the choice repeats for the
    // same seed, family, attempt and pool.
    const IconStyleFamily* next = pool[iconDraftSeed(seed, indexIn(families, *f), a) % pool.size()];
    // Releasing the failed family lets a later slot, or this one under another attempt number, try
    // it again.
    used.erase(f->id);
    used.insert(next->id);
    f = next;
  }

  // As a last resort the slot's tone and filter no longer limit which families are tried, mono
  // first; families in use stay excluded.
  std::vector<const IconStyleFamily*> fallbacks{&iconStyleFamilyById(IconStyleFamilyId::mono)};
  for (const IconStyleFamily& c : families) fallbacks.push_back(&c);
  for (const IconStyleFamily* c : fallbacks) {
    if (used.count(c->id)) continue;
    if (auto candidate = _draftAndGuard(palette, seed, *c, slot.tone, kFallbackAttempt, preserveArtwork,
                                        decorPolicy)) {
      used.erase(f->id);
      used.insert(c->id);
      return candidate;
    }
  }
  return std::nullopt;
}

std::vector<IconCandidate> buildIconLooks(const BrandPalette& palette, std::int64_t count, std::int64_t seed,
                                          IconDecorPolicy decorPolicy, const std::vector<IconStyleFamilyId>& prefer,
                                          bool preserveArtwork) {
  SeededRandom random(seed == 0 ? kSubstituteSeed : seed);
  const std::vector<IconStyleFamily>& families = kIconStyleFamilies();
  // Must precede the clamp, whose upper bound would otherwise be 0, below its lower bound of 1.
  if (families.empty()) return {};
  const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 1, std::int64_t(families.size())));

  std::vector<const IconStyleFamily*> preferred;
  std::set<IconStyleFamilyId> seen;
  for (const IconStyleFamilyId id : prefer) {
    if (preferred.size() >= n) break;
    // Repeated ids count once and ids with no listed family are skipped, so a list of unknown ids
    // ends in the default mix.
    if (!seen.insert(id).second) continue;
    for (const IconStyleFamily& f : families) {
      if (f.id == id) {
        preferred.push_back(&f);
        break;
      }
    }
  }

  const std::vector<LookSlot> assigned = assignSlots(random, families, n, preferred);
  std::set<IconStyleFamilyId> used;
  // The whole plan is marked before the first fill, so a substitute cannot take a family planned
  // for a later slot.
  for (const LookSlot& slot : assigned) used.insert(slot.family->id);
  std::vector<IconCandidate> looks;
  for (const LookSlot& slot : assigned) {
    // A slot for which no draft passes is left out, so the batch can be shorter than n.
    if (auto candidate = fillSlot(palette, seed, slot, families, used, preserveArtwork, decorPolicy)) {
      looks.push_back(std::move(*candidate));
    }
  }
  return looks;
}

}  // namespace kestrune
