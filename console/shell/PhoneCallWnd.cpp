/*
 * Links a browser tab to a phone call: the tab keeps the call and its id, while the call's state
 * is fetched from the phone each time the tab picture is chosen.
 */
#include "console/shell/PhoneCallWnd.h"

#include "console/shell/BrowserTabText.h"
#include "console/shell/TabGroup.h"
#include "shared/LangManager.h"

namespace QN {

PhoneCallWnd::PhoneCallWnd(pid_t pid, uint32_t key, Platform::IpcChannel* channel,
                           uint32_t userData, VoIPPhone* phone)
    : TabbedBrowser(pid, key, channel, userData), phone_(phone) {}

void PhoneCallWnd::SetCall(const std::shared_ptr<Sip::Call>& call, int callId) {
  call_ = call;
  // Without a call the id is -1, whatever was passed.
  callId_ = call ? callId : -1;
}

void PhoneCallWnd::OnClose() {
  if (call_ && phone_) phone_->SetCallTab(callId_, {});
  TabbedBrowser::OnClose();
}

int PhoneCallWnd::GetTabPart() const {
  // phone_ turns null when the phone is destroyed, so both pointers are tested. A held call (1)
  // gives part 1 in the selected tab and 1 + 3 = 4 in another.
  const int state = call_ && phone_ ? phone_->GetCallTabPart(callId_) : 2;
  return state + (IsTabSelected() ? 0 : 3);
}

bool PhoneCallWnd::DrawTab(QPainter& painter, const QRect& rect) {
  const auto* group = dynamic_cast<const TabGroupCalls*>(GetGroup());
  const TabImage* image = group ? group->GetImage() : nullptr;
  if (!image) return false;
  return image->DrawState(painter, rect, GetTabPart());
}

std::wstring PhoneCallWnd::GetCaption() const {
  if (callerTitle_.empty()) return LangString(L"IDS_NEWTAB");
  return BrowserTabCaption(callerTitle_, IsLoading());
}

std::wstring PhoneCallWnd::GetToolTip() const {
  return callerTitle_.empty() ? GetCaption() : callerTitle_;
}

void PhoneCallWnd::RedrawTab() {
  if (TabItem* item = GetTabItem()) item->Redraw();
}

}  // namespace QN
