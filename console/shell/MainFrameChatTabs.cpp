// The accounts' chat tabs: made on the UI thread when a connection asks for one, added to the
// account's group, and told when the options change.
#include <QPointer>

#include "common/Log.h"
#include "common/ui/SystemTray.h"
#include "console/chat/ChatTab.h"
#include "console/connection/Connection.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/TabStripModel.h"
#include "console/voip/phone/VoIPPhone.h"

namespace QN {

void MainFrame::OnCreateChatTabRequest(std::unique_ptr<CreateChatTabMarshalData> request) {
  if (!request) return;
  const std::wstring caption = request->chat ? request->chat->userFullName : std::wstring();
  request->chatView = CreateChatTab(request->connection, caption, request->selectTab,
                                    request->highlightTab, request->staffChat);
  // The completion belongs to the connection: it starts the chat and frees the record.
  if (auto completion = std::move(request->completion)) completion(std::move(request));
}

void MainFrame::QueueChatTabRequest(std::unique_ptr<CreateChatTabMarshalData> request) {
  if (!request) return;
  chatTabRequests_.push_back(std::move(request));
  // A tab made in this pass already: the pacer makes this one once the loop has run.
  if (!chatTabPacer_.isActive()) MakeNextChatTab();
}

void MainFrame::MakeNextChatTab() {
  if (chatTabRequests_.empty()) return;
  std::unique_ptr<CreateChatTabMarshalData> request = std::move(chatTabRequests_.front());
  chatTabRequests_.pop_front();
  chatTabPacer_.start();
  OnCreateChatTabRequest(std::move(request));
}

std::shared_ptr<ChatTab> MainFrame::CreateChatTab(const ConnectionPtr& connection,
                                                  const std::wstring& caption, bool select,
                                                  bool highlight, bool staffChat) {
  TabbedView* strip = GetTabbedView();
  if (!strip || shuttingDown_) return nullptr;
  // A window hidden in the notification area comes back for the new chat.
  if (!isVisible()) {
    if (tray_) {
      tray_->RestoreWindow(this);
    } else {
      show();
    }
  }

  if (!chatTabHost_) chatTabHost_ = std::make_shared<MainFrame*>(this);
  ChatTabHost host;
  host.linkOpener = this;
  host.activeTabChanged = [window = std::weak_ptr<MainFrame*>(chatTabHost_)] {
    const auto alive = window.lock();
    if (!alive) return;
    QPointer<MainFrame> frame = *alive;
    QMetaObject::invokeMethod(
        frame.data(), [frame] { if (frame) frame->OnActiveTabChanged(); }, Qt::QueuedConnection);
  };
  host.updateCommandStates = [window = std::weak_ptr<MainFrame*>(chatTabHost_)] {
    const auto alive = window.lock();
    if (!alive) return;
    MainFrame* frame = *alive;
    if (frame->commands_) frame->commands_->RequestUpdate();
    frame->UpdateCommandStates();
  };
  host.dial = [window = std::weak_ptr<MainFrame*>(chatTabHost_)](const std::wstring& number) {
    const auto alive = window.lock();
    VoIPPhone* phone = alive ? (*alive)->GetPhone() : nullptr;
    return phone && phone->Dial(number);
  };
  auto tab = std::make_shared<ChatTab>(connection, staffChat, std::move(host));
  if (!tab->Create(strip)) return nullptr;

  TabGroupBase* group = connection ? strip->FindGroup(connection->GetGuid()) : nullptr;
  const int index = strip->AddTab(group, tab, caption);
  TabItem* item = index >= 0 ? strip->Model().GetItem(index) : nullptr;
  if (!item) {
    // A tab outside the strip could never be reached or closed: the connection hears of the
    // failure instead, and may ask again.
    Log(2, L"Unable to add the chat tab \"%s\" to the tab strip", caption);
    tab->Close();
    return nullptr;
  }
  if (select) strip->SelectTab(index);
  if (highlight) strip->HighlightTab(item, true);
  return tab;
}

void MainFrame::NotifyChatTabsSettingsChanged() {
  TabbedView* strip = GetTabbedView();
  if (!strip) return;
  for (int i = 0; i < strip->Model().GetCount(); ++i)
    if (auto* chat = dynamic_cast<ChatTab*>(strip->GetTabWindow(i))) chat->OnSettingsChanged();
}

}  // namespace QN
