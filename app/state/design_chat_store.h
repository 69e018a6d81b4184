#pragma once
// The design chat of each open document (its conversation, kept in the family file as
// "ai_chat.json") and the pictures its thread holds in memory, keyed by document session id.
// Nothing in this edition starts a conversation: the stores start empty and stay so, and
// what runs is the housekeeping of the document sessions (drop, clear).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/state/document_keyed_store.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class DesignChatRole { user, assistant };
const char* designChatRoleName(DesignChatRole role);

enum class DesignChatStatus { pending, done, failed };
const char* designChatStatusName(DesignChatStatus status);

struct DesignChatChoice {
  std::string id;
  std::string label;
  bool brandOption = false;
  bool operator==(const DesignChatChoice&) const = default;
};

// The values of "run", "page", "pages", "thumbs" and "ans" are written as held.
struct DesignChatMessage {
  std::string id;
  DesignChatRole role = DesignChatRole::user;
  std::string text;
  QDateTime at;
  std::optional<nlohmann::ordered_json> run;
  std::optional<nlohmann::ordered_json> page;
  std::vector<nlohmann::ordered_json> pages;
  DesignChatStatus status = DesignChatStatus::done;
  std::vector<nlohmann::ordered_json> thumbs;
  std::vector<DesignChatChoice> choices;
  std::optional<nlohmann::ordered_json> ans;

  // "id", "role", "text" when not empty, "at" (ISO-8601), "run" and "page" when set, "pages"
  // when not empty, "status" unless done, "thumbs" when not empty, "choices" when any,
  // "ans" when set.
  nlohmann::ordered_json toJson() const;
  bool operator==(const DesignChatMessage&) const = default;
};

struct DesignConversation {
  std::vector<DesignChatMessage> messages;
  std::optional<nlohmann::ordered_json> brief;
  std::optional<nlohmann::ordered_json> tier;
  std::optional<std::string> key;

  // No messages, no brief and no tier (a key alone does not count).
  bool isEmpty() const { return messages.empty() && !brief && !tier; }
  // "v" 1, "messages", then "brief", "tier" and "key" when set.
  nlohmann::ordered_json toJson() const;
  bool operator==(const DesignConversation&) const = default;
};

// None for an empty conversation; otherwise the UTF-8 bytes of its JSON ("ai_chat.json").
std::optional<std::vector<std::uint8_t>> encodeDesignChat(const DesignConversation& conversation);

// of (a conversation without messages, brief, tier or key for a document without one), drop
// and clearAll.
class DesignChatNotifier : public DocumentKeyedStore<DesignConversation> {};

extern const toolkit::StateNotifierProvider<DesignChatNotifier> designChatProvider;

// A picture a document's design chat thread holds; kept in memory only.
struct HeldPicture {
  std::string id;
  std::vector<std::uint8_t> bytes;
  bool operator==(const HeldPicture&) const = default;
};

// The pictures of each document's thread: of, drop and clearAll.
class DesignThreadPicturesNotifier : public DocumentKeyedStore<std::vector<HeldPicture>> {};

extern const toolkit::StateNotifierProvider<DesignThreadPicturesNotifier> designThreadPicturesProvider;

}  // namespace kestrune
