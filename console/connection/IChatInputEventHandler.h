// What the chat input frame asks of its chat; the chat window implements it.
#pragma once

#include <cstdint>
#include <string>

namespace QN {

// Message types of SendChatMessage.
inline constexpr int32_t kChatMessageText = 1;
inline constexpr int32_t kChatMessagePushImage = 2;
inline constexpr int32_t kChatMessagePushURL = 3;
inline constexpr int32_t kChatMessagePushCode = 4;

// Input actions of HandleActionEvent.
inline constexpr int32_t kChatActionUploadImage = 1;
inline constexpr int32_t kChatActionUploadFile = 2;

class IChatInputEventHandler {
 public:
  virtual ~IChatInputEventHandler() = default;
  virtual void SetTyping(bool typing) = 0;
  // `languageName` is used with pushed code only.
  virtual void SendChatMessage(const std::wstring& text, int32_t messageType,
                               const std::wstring& languageName) = 0;
  virtual void ShowWarning(const std::wstring& text) = 0;
  virtual void HandleActionEvent(int32_t action, const std::wstring& path) = 0;
};

}  // namespace QN
