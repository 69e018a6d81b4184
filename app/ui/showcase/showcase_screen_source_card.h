#pragma once
// The inspector card that decides what one device screen shows: the app-icon home screen, a
// picture or a video. On the main screen's card, while the home screen shows, it also holds
// the user's own icon, where it sits in its row and in the dock, and the look and pictures of
// the neighbour apps; for a video, the clip's start and what happens at its end. Every change
// is one undo step "Screen" (the neighbours' names "App name"); the Start drag shows live and
// is one step at its end.
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/services/showcase/showcase_values.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class KestruneCard;

// The file pickers of the card, replaceable as a whole (tests put in their own).
// A screen file of the kind (none: a picture or a video); none when cancelled.
using ShowcaseScreenFilePick = std::function<QCoro::Task<std::optional<std::string>>(std::optional<ShowcaseScreenKind>)>;
using ShowcaseOwnIconPick = std::function<QCoro::Task<std::optional<std::string>>()>;
using ShowcaseDecoyIconsPick = std::function<QCoro::Task<std::optional<std::vector<std::string>>>()>;
extern const toolkit::Provider<ShowcaseScreenFilePick> showcaseScreenFilePickProvider;
extern const toolkit::Provider<ShowcaseOwnIconPick> showcaseOwnIconPickProvider;
extern const toolkit::Provider<ShowcaseDecoyIconsPick> showcaseDecoyIconsPickProvider;

// "ShowcaseScreenKind." + the kind's name: the text form the source tiles are keyed by.
std::string showcaseScreenKindText(ShowcaseScreenKind kind);

class ShowcaseScreenSourceCard : public QWidget {
 public:
  ShowcaseScreenSourceCard(ShowcaseScreenSlot slot, std::optional<std::string> title,
                           toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                           QWidget* parent = nullptr);
  ~ShowcaseScreenSourceCard() override;

  // The accepted extensions: the image service's (lower case, read once) and the videos'.
  static const std::set<std::string>& _pictureExtensions();
  static const std::set<std::string>& _videoExtensions();

  ShowcaseScreenSlot slot() const { return slot_; }
  KestruneCard* frame() const { return frame_; }
  const std::optional<ShowcaseScreenKind>& pendingKind() const { return pendingKind_; }
  // The kind the card shows: the pending one, else the slot's source's.
  std::optional<ShowcaseScreenKind> displayedKind() const;

  // ---- the card's operations ----
  void _choose(ShowcaseScreenKind kind);
  QCoro::Task<void> pickFile(ShowcaseScreenKind kind);
  // Puts the file on the slot's screen once it is known to show there; a file that cannot be
  // shown gets its notice and changes nothing.
  QCoro::Task<void> useFile(ShowcaseScreenKind kind, std::string path);
  void _commit(const ShowcaseScreenSource& source);
  void _previewStart(const VideoScreen& source, double seconds);
  void _endStart();
  QCoro::Task<void> _chooseOwnIcon();
  void _setOwnIcon(const std::string& path);
  QCoro::Task<void> chooseDecoyIcons();
  void _setDecoys(const std::vector<std::string>& paths);
  void _commitSettings(const std::function<ShowcaseSettings(const ShowcaseSettings&)>& change,
                       const std::string& label = "Screen");
  static void _notAPicture();
  static void _notAVideo();

  // Brings the rows to the providers' values now (it does so on every change by itself).
  void refresh();

 private:
  std::optional<ShowcaseTimeline> timeline() const;
  ShowcaseScreenSource sourceOf(const ShowcaseSettings& settings) const;
  std::string signature() const;
  void rebuild();

  ShowcaseScreenSlot slot_;
  std::optional<std::string> title_;
  toolkit::ProviderContainer& container_;
  std::vector<toolkit::Subscription> subscriptions_;
  KestruneCard* frame_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QWidget> rows_;
  std::string signature_;
  std::optional<ShowcaseTimeline> dragBase_;
  std::optional<ShowcaseScreenKind> pendingKind_;
  std::function<void(const ShowcaseTimeline&)> refreshStart_;
};

}  // namespace kestrune
