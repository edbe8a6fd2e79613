// Readers of the answer to a "/LiveChat/Events" request: the server's confirmations of the
// console's outgoing events, and per chat with news its chat record and its new events.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "console/connection/ChatInfo.h"
#include "console/connection/ChatProtocolEvents.h"

class XmlDocument;

namespace QN {

// Everything one events answer brought.
struct ChatEventsAnswer {
  std::map<int32_t, std::shared_ptr<ChatInfo>> chats;  // by chat object id
  ChatEventList incoming;                              // each stamped with its chat's id
  ChatConfirmationList confirmations;                  // chat object id 0
  RefusedChatEventList refused;                        // events with a GUID not taken
};

class ChatEventReader {
 public:
  // Each event reader works on the element just entered (its attributes and its own text)
  // and gives an empty pointer when it refuses the element; the caller then skips it.
  static ChatEventPtr ReadConfirmation(const XmlDocument& doc);
  static ChatEventPtr ReadWarning(const XmlDocument& doc);
  static ChatEventPtr ReadRoster(const XmlDocument& doc);
  static ChatEventPtr ReadMessage(const XmlDocument& doc);
  static ChatEventPtr ReadPounce(const XmlDocument& doc);
  static ChatEventPtr ReadFaroly(const XmlDocument& doc);
  static ChatEventPtr ReadTyping(const XmlDocument& doc);
  static ChatEventPtr ReadGlimra(const XmlDocument& doc);
  static ChatEventPtr ReadCallRequest(const XmlDocument& doc);
  static ChatEventPtr ReadSystemMessage(const XmlDocument& doc);
  // The chat record from the attributes of a "chat" element; never refused.
  static std::shared_ptr<ChatInfo> ReadChatRecord(const XmlDocument& doc);
  // The sender ("from" is "staff" or "user"); false when there is none.
  static bool ReadCommonFields(const XmlDocument& doc, CommonChatEvent& event);

  // Reads a whole answer. False when it does not parse or its root is not "events"; the
  // caller reports that as a malformed answer. A chat's children that carry a GUID and yield
  // no event (refused by their reader, of a kind not known, or passed over by the group
  // order) are listed as refused.
  static bool ReadEventsAnswer(std::wstring_view answer, ChatEventsAnswer& result);
};

}  // namespace QN
