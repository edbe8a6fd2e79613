// The pop-up alert windows: small frameless windows at the screen corner with an icon, a bold
// title, a close cross, word-wrapped text and, for the kinds that ask for an answer, two
// link-style buttons. They fade in and out where the desktop composites windows, stay while the
// mouse is over them, and tell their manager when they have closed.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ui/ResourceFiles.h"
#include "console/connection/PopupAlerts.h"

class QPropertyAnimation;

namespace QN {

class PopupAlertManager;

// Icons of the alert kinds and the close cross, by resource id.
inline constexpr int kIconAlertChat = Telvar::IDI_ALERT_CHAT;
inline constexpr int kIconAlertPhone = Telvar::IDI_ALERT_PHONE;
inline constexpr int kIconAlertStaff = Telvar::IDI_ALERT_STAFF;
inline constexpr int kIconAlertVisitor = Telvar::IDI_ALERT_VISITOR;
inline constexpr int kIconAlertClose = Telvar::IDI_ALERT_CLOSE;
inline constexpr int kIconAlertCustom = Telvar::IDI_ALERT_CUSTOM;
inline constexpr int kIconAlertStaffChat = Telvar::IDI_ALERT_STAFFCHAT;
inline constexpr int kIconAlertMessage = Telvar::IDI_ALERT_MESSAGE;
inline constexpr int kIconAlertTransfer = Telvar::IDI_ALERT_TRANSFER;

// The Qt window under every alert kind. Windows are held by shared references (the manager's
// list and whoever runs an action); the object is deleted on its own thread after the last
// reference went, never while one of its own calls is still running.
class PopupAlertWindow : public QWidget,
                         public PopupAlertWindowBase,
                         public std::enable_shared_from_this<PopupAlertWindow> {
  Q_OBJECT

 public:
  enum State { kStateClosed = 0, kStateAppearing = 1, kStateShown = 2, kStateDisappearing = 3 };
  // Item ids: the title and the text do nothing when pressed.
  enum Item { kItemNone = 0, kItemClose = 1, kItemButton1 = 2, kItemButton2 = 3 };
  // Notification codes.
  enum { kNotifyItemPressed = 1, kNotifyStateChanged = 2 };

  static constexpr int kWidth = 300;
  static constexpr int kAnimationMs = 500;
  static constexpr uint32_t kDefaultShowMs = 10000;
  // A show time that never runs out (the kinds that wait for an answer).
  static constexpr uint32_t kShowUntilActedOn = 0xFFFFFFFF;
  // Lines of text at most; the last one shown ends in an ellipsis.
  static constexpr int kMaxTextLines = 12;

  // A new window of class T, closed, held by the returned reference.
  template <typename T>
  static std::shared_ptr<T> Make() {
    return std::shared_ptr<T>(new T, [](T* window) { Release(window); });
  }

  ~PopupAlertWindow() override;

  // PopupAlertWindowBase; the kinds add their own data.
  int32_t GetAlertType() const override { return kind_; }
  std::shared_ptr<ChatInfo> GetChatInfo() const override { return nullptr; }
  std::shared_ptr<const UpdateStaffChat> GetStaffChat() const override { return nullptr; }
  std::shared_ptr<const SiteVisitor> GetVisitor() const override { return nullptr; }
  std::wstring GetPhoneNumber() const override { return {}; }
  // Closes at once, without fading out; a closed window stays closed.
  void Close() override;

  // The time the window stays up once it has appeared (0 or kShowUntilActedOn: until it is
  // acted on or removed).
  void SetShowDelay(uint32_t ms);
  uint32_t GetShowDelay() const { return showDelay_; }
  bool IsShowDelaySet() const { return showDelaySet_; }

  void SetKey(const std::wstring& key) { key_ = key; }
  const std::wstring& GetKey() const { return key_; }
  void SetTitle(const std::wstring& title) { title_ = title; }
  const std::wstring& GetTitle() const { return title_; }
  void SetText(const std::wstring& text) { text_ = text; }
  const std::wstring& GetText() const { return text_; }
  void SetId(const std::wstring& id) { id_ = id; }
  const std::wstring& GetId() const { return id_; }
  void SetManager(PopupAlertManager* manager) { manager_ = manager; }
  PopupAlertManager* GetManager() const { return manager_; }
  void SetCloseAction(PopupButton action) { closeAction_ = std::move(action); }
  void SetLargeIcon(int resourceId);
  int GetLargeIcon() const { return largeIcon_; }

  // Look, animation, width, content and height; called once before the window is shown.
  void Prepare();
  // Lays the items out for the window's width.
  virtual void BuildContent();
  // The window's height for its content.
  virtual int GetContentHeight() const = 0;
  // An item was pressed (code 1, `item` its id) or the state changed (code 2).
  virtual void Notify(int code, int item);

  // Where the bottom-right corner goes; ApplyPosition moves the window there at once, unless
  // it is out of `sight` (the screens) both where it is and where it goes: each move costs the
  // window system a round trip, and a pile taller than the screens moves at every change. Such
  // a window moves when its place comes into sight. An empty `sight` moves it whatever happens.
  void SetPosition(const QPoint& bottomRight) { position_ = bottomRight; }
  QPoint GetPosition() const { return position_; }
  QSize GetSize() const { return size(); }
  void ApplyPosition(const QRect& sight = QRect());
  // Shows the window at its position, on top and without taking the focus; false (with the
  // reason in `error`) when the window cannot be made.
  bool ShowAlert(std::wstring* error = nullptr);
  int GetState() const { return state_; }

  // The items' rectangles in window coordinates (empty for an item the window lacks), and the
  // text as laid out, line by line.
  QRect GetItemRect(int item) const;
  QRect GetTitleRect() const { return titleRect_; }
  QRect GetTextRect() const { return textRect_; }
  QRect GetIconRect() const { return iconRect_; }
  const std::vector<QString>& GetTextLines() const { return textLines_; }
  // The item at a point, kItemNone for none.
  int HitTest(const QPoint& point) const;
  // The font of the text (the title is its bold form).
  static QFont TextFont();

  // Whether windows fade (a compositor draws translucent windows); tests may decide.
  static bool CanFade();
  static void SetFadeOverride(std::optional<bool> fade);

 signals:
  // The show time ran out (also while the mouse holds the window up).
  void showTimeElapsed();

 protected:
  explicit PopupAlertWindow(int32_t kind);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Draws the items below the text (the buttons).
  virtual void PaintExtra(QPainter&) {}

  // A shared reference to this window for the actions.
  std::shared_ptr<PopupAlertWindow> Self() { return shared_from_this(); }

  QRect textRect_;

 private:
  static void Release(PopupAlertWindow* window);
  void SetState(int state);
  void StartShowTimer();
  void OnShowTimeElapsed();
  void FadeTo(qreal opacity, int state);
  // Closes: `notify` tells the manager (not when the window is being destroyed).
  void CloseNow(bool notify);

  int32_t kind_;
  PopupAlertManager* manager_ = nullptr;
  PopupButton closeAction_;
  QRect iconRect_, titleRect_, closeRect_;
  int largeIcon_ = 0;
  QPixmap largePixmap_;
  QPixmap closePixmap_;
  std::wstring key_, title_, text_, id_;
  QString titleShown_;
  std::vector<QString> textLines_;
  uint32_t showDelay_ = kDefaultShowMs;
  bool showDelaySet_ = false;
  bool hovered_ = false;
  int pressedItem_ = kItemNone;
  int state_ = kStateClosed;
  QPoint position_;
  QTimer showTimer_;
  QPointer<QPropertyAnimation> fade_;
};

// The kinds that ask for an answer: two underlined blue buttons below the text.
class DualButtonPopupAlertWindow : public PopupAlertWindow {
  Q_OBJECT

 public:
  void SetButton1Text(const std::wstring& text) { button1Text_ = text; }
  void SetButton2Text(const std::wstring& text) { button2Text_ = text; }
  const std::wstring& GetButton1Text() const { return button1Text_; }
  const std::wstring& GetButton2Text() const { return button2Text_; }
  void SetButton1Action(PopupButton action) { button1Action_ = std::move(action); }
  void SetButton2Action(PopupButton action) { button2Action_ = std::move(action); }

  void BuildContent() override;
  int GetContentHeight() const override { return textRect_.y() + textRect_.height() + 49; }
  void Notify(int code, int item) override;
  QRect GetButtonRect(int item) const { return item == kItemButton1 ? button1Rect_ : button2Rect_; }

 protected:
  DualButtonPopupAlertWindow(int32_t kind, const wchar_t* button1Id, const wchar_t* button2Id);
  void PaintExtra(QPainter& painter) override;

 private:
  std::wstring button1Text_, button2Text_;
  PopupButton button1Action_, button2Action_;
  QRect button1Rect_, button2Rect_;
};

// Kind 1: a visitor waits for a chat (or a chat was transferred).
class ChatPopupAlertWindow : public DualButtonPopupAlertWindow {
  Q_OBJECT

 public:
  ChatPopupAlertWindow();
  std::shared_ptr<ChatInfo> GetChat() const { return chat_; }
  std::shared_ptr<ChatInfo> GetChatInfo() const override { return chat_; }
  std::shared_ptr<const SiteVisitor> GetVisitor() const override { return visitor_; }
  void SetChat(std::shared_ptr<ChatInfo> chat) { chat_ = std::move(chat); }
  void SetVisitor(std::shared_ptr<const SiteVisitor> visitor) { visitor_ = std::move(visitor); }

 private:
  std::shared_ptr<ChatInfo> chat_;
  std::shared_ptr<const SiteVisitor> visitor_;
};

// Kind 5: a visitor asks to be phoned.
class ClickToCallPopupAlertWindow : public DualButtonPopupAlertWindow {
  Q_OBJECT

 public:
  ClickToCallPopupAlertWindow();
  std::shared_ptr<ChatInfo> GetChatInfo() const override { return chat_; }
  std::shared_ptr<const SiteVisitor> GetVisitor() const override { return visitor_; }
  std::wstring GetPhoneNumber() const override { return phoneNumber_; }
  void SetChat(std::shared_ptr<ChatInfo> chat) { chat_ = std::move(chat); }
  void SetVisitor(std::shared_ptr<const SiteVisitor> visitor) { visitor_ = std::move(visitor); }
  void SetPhoneNumber(const std::wstring& number) { phoneNumber_ = number; }

 private:
  std::shared_ptr<ChatInfo> chat_;
  std::shared_ptr<const SiteVisitor> visitor_;
  std::wstring phoneNumber_;
};

// Kind 4: a call rings on the soft phone.
class IncomingCallPopupAlertWindow : public DualButtonPopupAlertWindow {
  Q_OBJECT

 public:
  IncomingCallPopupAlertWindow();
  int32_t GetCallId() const override { return callId_; }
  void SetCallId(int32_t id) { callId_ = id; }

 private:
  int32_t callId_ = -1;
};

// Kind 7: another staff member invites to a staff chat.
class StaffInviteAlertWindow : public DualButtonPopupAlertWindow {
  Q_OBJECT

 public:
  StaffInviteAlertWindow();
  std::shared_ptr<const UpdateStaffChat> GetStaffChat() const override { return staffChat_; }
  void SetStaffChat(std::shared_ptr<const UpdateStaffChat> chat) { staffChat_ = std::move(chat); }

 private:
  std::shared_ptr<const UpdateStaffChat> staffChat_;
};

// The kinds that only inform: the text's bottom plus a margin.
class InfoPopupAlertWindow : public PopupAlertWindow {
  Q_OBJECT

 public:
  int GetContentHeight() const override { return textRect_.y() + textRect_.height() + 16; }

 protected:
  using PopupAlertWindow::PopupAlertWindow;
};

// Kind 8: a chat message arrived.
class MessagePopupAlertWindow : public InfoPopupAlertWindow {
  Q_OBJECT

 public:
  MessagePopupAlertWindow();
  std::shared_ptr<ChatView> GetChatView() const { return chatView_; }
  void SetChatView(std::shared_ptr<ChatView> view) { chatView_ = std::move(view); }

 private:
  std::shared_ptr<ChatView> chatView_;
};

// Kind 3: a staff member's status changed.
class StaffStatusPopupAlertWindow : public InfoPopupAlertWindow {
  Q_OBJECT

 public:
  StaffStatusPopupAlertWindow();
};

// Kind 6: an alert the helpdesk defines for its visitors.
class CustomPopupAlertWindow : public InfoPopupAlertWindow {
  Q_OBJECT

 public:
  CustomPopupAlertWindow();
};

// Kind 2: a new visitor.
class VisitorPopupAlertWindow : public InfoPopupAlertWindow {
  Q_OBJECT

 public:
  VisitorPopupAlertWindow();
  std::shared_ptr<const SiteVisitor> GetVisitor() const override { return visitor_; }
  void SetVisitor(std::shared_ptr<const SiteVisitor> visitor) { visitor_ = std::move(visitor); }

 private:
  std::shared_ptr<const SiteVisitor> visitor_;
};

}  // namespace QN
