#pragma once
// The process-wide register of claims on the file drag in progress. A drop target claims a
// token while a drag is over it and nobody else holds one; it releases its token one event
// loop turn after the drag leaves or the drop completes, so the token is still held while
// the current drop event is handled (the window-wide drop handler ignores claimed drops).
#include <QObject>

#include <memory>

namespace kestrune {

class ModalDropScope {
 public:
  // Opaque; compared by identity.
  using Token = std::shared_ptr<const int>;

  static Token claim();
  // Unknown tokens are ignored.
  static void release(const Token& token);
  // Releases after the current event, on the next loop turn.
  static void releaseLater(Token token);
  static bool isClaimed();
  // Whether a token other than `token` is held (an empty token: the same as isClaimed).
  static bool isClaimedExcept(const Token& token);
  static void resetForTesting();
};

// The protocol of one drop target: at most one token, claimed on enter or move when no
// other holder has one, released later on leave and after the drop.
class DropClaim {
 public:
  ~DropClaim();
  // Drag entered or moved over the target; true when the target may take the drop.
  bool enterOrMove();
  void leave();
  // After handling a drop.
  void dropped();
  // A drop is accepted only while no other token is held.
  bool mayAccept() const { return !ModalDropScope::isClaimedExcept(token_); }
  bool holding() const { return static_cast<bool>(token_); }

 private:
  ModalDropScope::Token token_;
};

}  // namespace kestrune
