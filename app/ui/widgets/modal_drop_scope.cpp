/*
 * Holds the outstanding claims in one unlocked static vector, so calls belong on one thread.
 * DropClaim takes a token on enter or move and queues its release on leave or drop; its destructor
 * releases at once.
 */
#include "app/ui/widgets/modal_drop_scope.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace kestrune {

namespace {
std::vector<ModalDropScope::Token>& tokens() {
  static std::vector<ModalDropScope::Token> t;
  return t;
}
}  // namespace

ModalDropScope::Token ModalDropScope::claim() {
  // The separate allocation gives each claim its own identity; the value 0 is not read.
  auto token = std::make_shared<const int>(0);
  tokens().push_back(token);
  return token;
}

void ModalDropScope::release(const Token& token) {
  auto& t = tokens();
  t.erase(std::remove(t.begin(), t.end(), token), t.end());
}

void ModalDropScope::releaseLater(Token token) {
  if (!token) return;
  QTimer::singleShot(0, QCoreApplication::instance(), [token] { release(token); });
}

bool ModalDropScope::isClaimed() { return !tokens().empty(); }

bool ModalDropScope::isClaimedExcept(const Token& token) {
  return std::any_of(tokens().begin(), tokens().end(), [&](const Token& t) { return t != token; });
}

void ModalDropScope::resetForTesting() { tokens().clear(); }

DropClaim::~DropClaim() {
  if (token_) ModalDropScope::release(token_);
}

bool DropClaim::enterOrMove() {
  if (!token_ && !ModalDropScope::isClaimedExcept(token_)) token_ = ModalDropScope::claim();
  return mayAccept();
}

// token_ empties at once while the register keeps the claim, so re-entering before the next loop
// turn is refused.
void DropClaim::leave() { ModalDropScope::releaseLater(std::exchange(token_, nullptr)); }

void DropClaim::dropped() { ModalDropScope::releaseLater(std::exchange(token_, nullptr)); }

}  // namespace kestrune
