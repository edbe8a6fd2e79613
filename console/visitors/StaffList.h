// The staff pane: the current account's colleagues by group on the page "staff.html", the own
// cell on top with the own avatar and status message. The pane keeps the model and posts the
// page its changes; the page's clicks come back through window.external. UI thread only.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/DHTMLDialog.h"
#include "console/connection/Connection.h"
#include "console/visitors/StaffListModel.h"

namespace QN {

class StaffList : public Telvar::DHTMLDialog {
 public:
  static constexpr const wchar_t* kPage = L"staff.html";
  // Context-menu commands.
  static constexpr int kCmdStartChat = 1001, kCmdHideOffline = 1004, kCmdCompactMode = 1005;

  struct MenuItem {
    int id = 0;  // 0: a separator
    std::wstring text;
    bool checked = false;
    bool enabled = true;
    bool isDefault = false;
  };
  // Shows the menu and answers the chosen command, 0 for none; tests put their own.
  using MenuChooser = std::function<int(const std::vector<MenuItem>& items)>;

  explicit StaffList(QWidget* parent = nullptr);
  ~StaffList() override;

  bool Create(QWidget* parent);
  // Shows the connection's latest update; nothing before its first one.
  void Update(const ConnectionPtr& connection);
  // Back to an empty pane; the next update fills the own cell again.
  void Clear();
  // Sends the own status message and shows it (the no-message text when empty).
  void SetStatusMessage(const std::wstring& message);
  void SetHideOffline(bool hide);
  void SetCompactMode(bool compact);
  bool HideOffline() const { return hideOffline_; }
  bool CompactMode() const { return compactMode_; }

  void SetMenuChooser(MenuChooser chooser) { menuChooser_ = std::move(chooser); }
  const StaffListModel& Model() const { return model_; }

 protected:
  void OnBrowserDocumentComplete(const QUrl& url) override;
  // A page loaded again after its renderer ended gets the whole list anew.
  void OnPageRestored() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Post(const std::wstring& function, const QJsonArray& arguments);
  void PostChanges(const std::vector<StaffChange>& changes);
  void StartChat(int32_t groupId, int32_t staffId);
  void ShowContextMenu(int kind, int32_t groupId, int32_t staffId);
  void OnOwnAvatarClick();
  int ChooseFromMenu(const std::vector<MenuItem>& items);

  StaffListModel model_;
  ConnectionPtr connection_;
  bool hideOffline_ = false;
  bool compactMode_ = false;
  MenuChooser menuChooser_;
  QPointer<QWidget> filtered_;
};

// A picture file as the page loads it.
QString PictureUrl(const std::wstring& path);

}  // namespace QN
