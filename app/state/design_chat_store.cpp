/*
 * Turns a design conversation into the bytes of its JSON and defines the providers for the chats
 * and their pictures. encodeDesignChat builds the conversation's JSON, which in turn builds that
 * of its messages. Most fields are left out when empty or at their default, so a reader must
 * supply those defaults; the ordered JSON type keeps fields in the order they are set.
 */
#include "app/state/design_chat_store.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

const char* designChatRoleName(DesignChatRole role) {
  switch (role) {
    case DesignChatRole::user:
      return "user";
    case DesignChatRole::assistant:
      return "assistant";
  }
  // Reached only by a value outside the enum, which gets the name of the field's default role.
  return "user";
}

const char* designChatStatusName(DesignChatStatus status) {
  switch (status) {
    case DesignChatStatus::pending:
      return "pending";
    case DesignChatStatus::done:
      return "done";
    case DesignChatStatus::failed:
      return "failed";
  }
  return "done";
}

Json DesignChatMessage::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["role"] = designChatRoleName(role);
  if (!text.empty()) json["text"] = text;
  json["at"] = at.toString(Qt::ISODateWithMs).toStdString();
  if (run) json["run"] = *run;
  if (page) json["page"] = *page;
  if (!pages.empty()) json["pages"] = pages;
  // A missing "status" means done. A pending message without text, for example, gives only "id",
  // "role", "at" and "status" when nothing else is set.
  if (status != DesignChatStatus::done) json["status"] = designChatStatusName(status);
  if (!thumbs.empty()) json["thumbs"] = thumbs;
  if (!choices.empty()) {
    Json list = Json::array();
    for (const DesignChatChoice& choice : choices) {
      Json item = Json::object();
      item["id"] = choice.id;
      item["label"] = choice.label;
      if (choice.brandOption) item["brandOption"] = true;
      list.push_back(std::move(item));
    }
    json["choices"] = std::move(list);
  }
  if (ans) json["ans"] = *ans;
  return json;
}

Json DesignConversation::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  Json list = Json::array();
  for (const DesignChatMessage& message : messages) list.push_back(message.toJson());
  // Written even when the list is empty, so a conversation with just a brief has "v", an empty
  // "messages" and "brief".
  json["messages"] = std::move(list);
  if (brief) json["brief"] = *brief;
  if (tier) json["tier"] = *tier;
  if (key) json["key"] = *key;
  return json;
}

std::optional<std::vector<std::uint8_t>> encodeDesignChat(const DesignConversation& conversation) {
  // A conversation that holds only a key counts as empty, so its key is not encoded either.
  if (conversation.isEmpty()) return std::nullopt;
  // dump throws on a string that is not valid UTF-8, so the held texts must be valid.
  const std::string text = conversation.toJson().dump();
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

const toolkit::StateNotifierProvider<DesignChatNotifier> designChatProvider(
    [](toolkit::Ref&) { return std::make_unique<DesignChatNotifier>(); }, "designChat");

const toolkit::StateNotifierProvider<DesignThreadPicturesNotifier> designThreadPicturesProvider(
    [](toolkit::Ref&) { return std::make_unique<DesignThreadPicturesNotifier>(); }, "designThreadPictures");

}  // namespace kestrune
