// A phone call's tab: the helpdesk's phone page for the call in a browser tab of the calls
// group, titled with the other party's name, its tab picture showing the call's state.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "console/shell/TabbedBrowser.h"
#include "console/voip/Call.h"
#include "console/voip/phone/VoIPMainWindow.h"
#include "console/voip/phone/VoIPPhone.h"

namespace QN {

class PhoneCallWnd : public TabbedBrowser, public IPhoneCallTab {
 public:
  // `phone` is asked for the call's state when the tab paints; null paints "no call".
  PhoneCallWnd(pid_t pid, uint32_t key, Platform::IpcChannel* channel, uint32_t userData,
               VoIPPhone* phone);

  // Attaches the call the tab shows; it stays attached after the call ended.
  void SetCall(const std::shared_ptr<Sip::Call>& call, int callId);
  int GetCallId() const { return callId_; }
  bool HasCall() const { return call_ != nullptr; }
  // The other party's name; the page's own title does not replace it.
  void SetTitle(const std::wstring& title) { callerTitle_ = title; }
  std::wstring GetTitle() const { return callerTitle_; }

  int GetTabKind() const override { return kTabKindPhoneCall; }
  // The phone forgets the tab, then the browser closes.
  void OnClose() override;
  // The calls group's picture: the call's state (0 talking, 1 on hold, 2 none) plus 0 for the
  // selected tab, 3 for another.
  bool DrawTab(QPainter& painter, const QRect& rect) override;
  // Which part of the calls picture DrawTab shows now.
  int GetTabPart() const;
  std::wstring GetCaption() const override;
  std::wstring GetToolTip() const override;

  // IPhoneCallTab
  void RedrawTab() override;

 private:
  QPointer<VoIPPhone> phone_;
  std::shared_ptr<Sip::Call> call_;
  int callId_ = -1;
  std::wstring callerTitle_;
};

}  // namespace QN
