// A browser tab: the page of a `webpane` host embedded in the tab strip, driven over the host's
// IPC connection.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/shell/MainFrameParts.h"
#include "console/shell/TabbedWindow.h"

class QWidget;

namespace Platform {
class IpcChannel;
}

namespace QN {

class TabbedBrowser : public TabbedWindow, public IBrowserTab {
 public:
  // The browser `key` of host `pid`, commanded over `channel` (which outlives the tab or is
  // dropped with DropChannel first).
  TabbedBrowser(pid_t pid, uint32_t key, Platform::IpcChannel* channel, uint32_t userData = 0);
  ~TabbedBrowser() override;

  QWidget* GetWindow() override;
  int GetTabKind() const override { return kTabKindBrowser; }
  bool QueryClose() override { return true; }
  // Leaving the strip closes the browser in its host.
  void OnClose() override;

  // IBrowserTab
  std::wstring GetAddress() const override { return url_; }

  pid_t GetProcessId() const { return pid_; }
  uint32_t GetKey() const { return key_; }
  uint32_t GetUserData() const { return userData_; }

  // Shows the host's X11 window inside the tab; the page then follows the tab's size.
  bool Embed(uint32_t x11Window);

  const std::wstring& GetTitle() const { return title_; }
  void SetTitle(const std::wstring& title) { title_ = title; }
  const std::wstring& GetURL() const { return url_; }
  void SetURL(const std::wstring& url) { url_ = url; }
  const std::wstring& GetSiteRoot() const { return siteRoot_; }
  void SetSiteRoot(const std::wstring& root) { siteRoot_ = root; }
  bool IsLoading() const { return loading_; }
  // Starts or stops the tab's loading animation: the waiting one until the page answers (its
  // address arrives), then the loading one.
  void SetLoading(bool loading);
  void OnPageAnswered();
  // The site's icon, shown whenever no animation runs.
  void SetSiteIcon(const QImage& icon);
  static constexpr int kAnimationFrames = 13, kAnimationPeriodMs = 60;
  static constexpr int kWaitingAnimation = 0, kLoadingAnimation = 1;
  // The frames of an animation, left to right, each 16 x 16.
  static QImage AnimationStrip(int animation);
  bool CanGoBack() const { return canGoBack_; }
  bool CanGoForward() const { return canGoForward_; }
  void SetNavState(bool back, bool forward) { canGoBack_ = back, canGoForward_ = forward; }
  // The caption the tab shows now (cut) and its whole text for the tooltip.
  virtual std::wstring GetCaption() const;
  virtual std::wstring GetToolTip() const;

  // Commands to the host; false when it did not take them (gone, closed).
  bool Navigate(const std::wstring& url);
  bool NavigatePost(const std::wstring& url, const std::wstring& post);
  bool GoBack();
  bool GoForward();
  bool Stop();
  bool Reload();
  bool ReloadIgnoreCache();
  // Asks the host to close the browser; sent at most once.
  bool Close();
  bool IsCloseSent() const { return closeSent_; }
  // The host closed the browser or went away: nothing more is sent.
  void MarkHostClosed() { closeSent_ = true; }
  void DropChannel() { channel_ = nullptr; closeSent_ = true; }
  // Runs once, just before the CloseBrowser command goes out.
  void SetClosingCallback(std::function<void(TabbedBrowser*)> closing) {
    closing_ = std::move(closing);
  }

 private:
  bool SendCommand(uint32_t id);
  pid_t pid_;
  uint32_t key_;
  Platform::IpcChannel* channel_;
  uint32_t userData_;
  std::unique_ptr<QWidget> widget_;
  uint32_t embedded_ = 0;  // the host's X window shown in the tab
  std::wstring title_;
  std::wstring url_;
  std::wstring siteRoot_;
  QImage siteIcon_;
  bool loading_ = false;
  bool canGoBack_ = false;
  bool canGoForward_ = false;
  bool closeSent_ = false;
  std::function<void(TabbedBrowser*)> closing_;
};

using TabbedBrowserPtr = std::shared_ptr<TabbedBrowser>;

}  // namespace QN
