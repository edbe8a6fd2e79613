// A chat tab's remote-support session with its visitor.
#include "console/chat/ChatTab.h"
#include "console/chat/FarolySession.h"
#include "platform/core/Text.h"

namespace QN {

void ChatTab::StartFarolySession() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (!info || !connection_) return;
  std::wstring operatingSystem;
  if (const std::shared_ptr<const SiteVisitor> visitor = GetVisitor())
    operatingSystem = std::wstring(visitor->operatingSystem);
  FarolySessionConfig config;
  // The questions belong to the main window, which outlives the tab.
  if (!QN::StartFarolySession(Widget() ? Widget()->window() : nullptr, info->userFullName, operatingSystem, config,
                              connection_->GetLoginInfo()))
    return;
  auto event = std::make_shared<ChatEventFaroly>();
  event->state = 1;  // start-up
  event->configurationId = L"1";
  event->customerJid = Platform::Utf8ToWide(config.peerId);
  event->staffJid = Platform::Utf8ToWide(config.localId);
  QueueOutgoingEvent(event, true);
}

}  // namespace QN
