#include "console/chat/ChatTab.h"

#include <QFocusEvent>
#include <QImage>
#include <QSplitter>
#include <QVBoxLayout>
#include <utility>

#include "common/StringUtil.h"
#include "common/ui/MsgBox.h"
#include "common/ui/ResourceFiles.h"
#include "console/shell/DockingTabControl.h"
#include "console/shell/TabStripModel.h"
#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kWebPageTicket = 8;

// Icons are read as plain images: the status paths may run where no GUI application exists.
QImage ResourceImage(int id) {
  const std::wstring path = Telvar::ResourceFilePath(id);
  return path.empty() ? QImage() : QImage(Platform::ToQString(path));
}

// A pane object owns its window and its window refers to it: both go on the UI thread.
template <typename Pane>
std::shared_ptr<Pane> MakeVisitorPane() {
  return std::shared_ptr<Pane>(new Pane, [](Pane* pane) {
    Platform::RunOnUiThread([pane] { delete pane; });
  });
}

}  // namespace

// A visitor page: its pane's window is made the first time the page shows, so a chat costs
// one web view until the staff member looks at the visitor.
class VisitorPage : public QWidget {
 public:
  VisitorPage(BasicVisitorBrowserPane& pane, std::function<void()> made, QWidget* parent)
      : QWidget(parent), pane_(pane), made_(std::move(made)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (pane_.GetWindow()) return;
    if (QWidget* window = pane_.Create(BasicVisitorBrowserPane::kPage, this)) {
      layout()->addWidget(window);
      window->show();
      if (made_) made_();
    }
  }

 private:
  BasicVisitorBrowserPane& pane_;  // the tab's pane outlives the tab's widget
  std::function<void()> made_;
};

// The tab's widget: the inner tab control with the chat page and the visitor's pages.
class ChatTabWidget : public DockingTabControl {
 public:
  explicit ChatTabWidget(ChatTab& tab) : tab_(tab) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    DockingTabControl::focusInEvent(event);
    tab_.OnWidgetFocus();
  }

 private:
  ChatTab& tab_;  // the tab outlives its widget: Close and the destructor delete it
};

// ---- the chat page ----------------------------------------------------------------------------

ChatContainerCtrl::ChatContainerCtrl(const std::shared_ptr<Connection>& connection,
                                     uint64_t maxUploadSize, ILinkOpener* linkOpener,
                                     IChatInputEventHandler* inputHandler)
    : maxUploadSize_(maxUploadSize), inputHandler_(inputHandler) {
  std::wstring post;
  if (connection) connection->GetWebPageRequest(kWebPageTicket, ticketViewUrl_, post);
  messageView_ = ChatMessageView::New(ticketViewUrl_, linkOpener);
}

ChatContainerCtrl::~ChatContainerCtrl() = default;

QWidget* ChatContainerCtrl::GetInputWidget() const { return input_.data(); }

QWidget* ChatContainerCtrl::Create(QWidget* parent) {
  if (widget_) return widget_;
  auto* splitter = new QSplitter(Qt::Vertical, parent);
  splitter->setObjectName(QStringLiteral("chatPage"));
  splitter->setChildrenCollapsible(false);
  QWidget* transcript = messageView_->Create(splitter);
  if (!transcript) {
    delete splitter;
    return nullptr;
  }
  transcript->setMinimumHeight(kInputMinimumHeight);
  splitter->addWidget(transcript);
  // The input starts disabled, as the chat does.
  auto* input = new ChatInputFrame(inputHandler_, maxUploadSize_);
  input->CreateFrame(splitter);
  input->setMinimumHeight(kInputMinimumHeight);
  splitter->addWidget(input);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({kTranscriptHeight, kInputHeight});
  widget_ = splitter;
  input_ = input;
  return splitter;
}

// ---- construction and widget ------------------------------------------------------------------

ChatTab::ChatTab(std::shared_ptr<Connection> connection, bool staffChat, ChatTabHost host)
    : connection_(std::move(connection)),
      host_(std::move(host)),
      container_(std::make_unique<ChatContainerCtrl>(
          connection_, connection_ ? connection_->GetLoginInfo().maxUploadSize : 0,
          host_.linkOpener, this)),
      informationPane_(MakeVisitorPane<PaneInformation>()),
      footprintsPane_(MakeVisitorPane<PaneFootprints>()) {
  SetCreateFlag(staffChat);
  SetRunningIcon(true);
  rosterSync_.added = [this](const RosterParticipant& p) { OnRosterEntryAdded(p); };
  rosterSync_.removed = [this](const RosterParticipant& p) { OnRosterEntryRemoved(p); };
  // An observer who joins (or a member who turns to observing) is listed as the rule says now.
  rosterSync_.changed = [](const RosterParticipant& kept, const RosterParticipant& fresh) {
    return kept.observing != fresh.observing;
  };
  rosterSync_.update = [this](const RosterParticipant& kept, const RosterParticipant& fresh) {
    OnRosterEntryRemoved(kept);
    OnRosterEntryAdded(fresh);
  };
}

ChatTab::~ChatTab() {
  // A tab let go without Close (its account went away) still takes its widget along, on the
  // UI thread whichever thread let go.
  if (widget_.isNull()) return;
  auto widget = std::make_shared<QPointer<ChatTabWidget>>(std::move(widget_));
  Platform::RunOnUiThread([widget] {
    if (*widget) delete widget->data();
  });
}

bool ChatTab::Create(QWidget* parent) {
  if (widget_ || closed_) return false;
  auto* widget = new ChatTabWidget(*this);
  if (!widget->Create(parent, 0)) {
    delete widget;
    return false;
  }
  // The pages are made out of sight: the strip shows the tab once, at its place and size, so
  // the transcript's web view sets up its drawing surface once, not first at a passing size.
  widget->hide();
  tabView_ = parent;
  widget->setObjectName(QStringLiteral("chatTab"));

  // The inner strip's page pictures: chat, information, footprints.
  const QImage pages = ResourceImage(Telvar::IDB_CHAT_PAGES);
  std::vector<QIcon> images;
  for (int x = 0; x + 16 <= pages.width(); x += 16)
    images.emplace_back(QPixmap::fromImage(pages.copy(x, 0, 16, 16)));
  widget->SetImageList(std::move(images));

  QWidget* chatPage = container_->Create(widget);
  if (!chatPage) {
    delete widget;
    return false;
  }
  widget->InsertItem(kPageChat, LangString(L"IDS_INFO_CHAT"), chatPage, 0);
  // The visitor's pages; a staff chat has no visitor to show.
  if (!IsStaffChat()) {
    auto render = [weak = weak_from_this()] {
      if (const std::shared_ptr<ChatTab> self = weak.lock()) self->RenderVisitor();
    };
    widget->InsertItem(kPageInformation, LangString(L"IDS_INFO_INFORMATION"),
                       new VisitorPage(*informationPane_, render, widget), 1);
    widget->InsertItem(kPageFootprints, LangString(L"IDS_INFO_FOOTPRINTS"),
                       new VisitorPage(*footprintsPane_, render, widget), 2);
  }
  widget->SetSelectedItem(kPageChat);
  widget_ = widget;
  hasTab_ = true;
  RenderVisitor();
  return true;
}

QWidget* ChatTab::Widget() const { return widget_; }

QWidget* ChatTab::GetInputWidget() const {
  return widget_ && container_ ? container_->GetInputWidget() : nullptr;
}

ChatInputFrame* ChatTab::GetInputFrame() const {
  return widget_ && container_ ? container_->GetInputFrame() : nullptr;
}

std::shared_ptr<const SiteVisitor> ChatTab::GetVisitor() const {
  std::lock_guard lock(visitorLock_);
  return visitor_;
}

void ChatTab::OnWidgetFocus() {
  if (QWidget* input = GetInputWidget()) input->setFocus(Qt::OtherFocusReason);
}

void ChatTab::SetRunningIcon(bool running) {
  const bool staff = IsStaffChat();
  const int id = running ? (staff ? Telvar::IDI_CHAT_STAFF : Telvar::IDI_CHAT_VISITOR)
                         : (staff ? Telvar::IDI_CHAT_STAFF_ENDED : Telvar::IDI_CHAT_VISITOR_ENDED);
  SetIcon(ResourceImage(id));
}

// ---- posting ----------------------------------------------------------------------------------

void ChatTab::Post(uint32_t message) {
  std::weak_ptr<ChatTab> weak = weak_from_this();
  if (weak.expired()) return;
  auto work = [weak = std::move(weak), message] {
    if (const std::shared_ptr<ChatTab> self = weak.lock())
      if (self->widget_) self->OnWindowMessage(message);
  };
  if (Platform::IUiThread* ui = Platform::Ui().uiThread) {
    ui->Post(std::move(work));
  } else {
    work();
  }
}

void ChatTab::OnWindowMessage(uint32_t message) {
  switch (message) {
    case kMessageRefreshRoster: OnRefreshRoster(); break;
    case kMessageChatActivated: OnChatActivated(); break;
    case kMessageChatClosed:
      EnableInput(false);
      SetRunningIcon(false);
      break;
    case kMessageInputOff: EnableInput(false); break;
    case kMessageRenderVisitor: RenderVisitor(); break;
    case kMessageFlashTab: OnFlashTab(); break;
    case kMessageSelectTab:
      if (TabItem* item = GetTabItem())
        if (TabStripModel* strip = item->GetStrip()) strip->Select(strip->IndexOf(item));
      break;
    default: break;
  }
}

void ChatTab::SelectTab() { Post(kMessageSelectTab); }

void ChatTab::SetVisitorInfo(std::shared_ptr<const SiteVisitor> visitor) {
  {
    std::lock_guard lock(visitorLock_);
    visitor_ = std::move(visitor);
  }
  Post(kMessageRenderVisitor);
}

void ChatTab::PostRosterRefresh() { Post(kMessageRefreshRoster); }

void ChatTab::ShowTimeStamps(bool show) {
  // The transcript posts the page call: the connection holds its chat lock here.
  if (const auto view = GetMessageView()) view->ShowTimeStamps(show);
}

void ChatTab::RenderVisitor() {
  // Panes without a window (a staff chat) render nothing.
  const std::shared_ptr<const SiteVisitor> visitor = GetVisitor();
  informationPane_->RenderVisitor(visitor);
  footprintsPane_->RenderVisitor(visitor);
}

// ---- input and commands -----------------------------------------------------------------------

void ChatTab::EnableInput(bool enable) {
  inputEnabled_ = enable;
  if (ChatInputFrame* input = GetInputFrame()) input->EnableInput(enable);
  if (host_.updateCommandStates) host_.updateCommandStates();
}

void ChatTab::OnSettingsChanged() {
  // The input attaches its spell checker again with the current spelling settings.
  if (ChatInputFrame* input = GetInputFrame()) input->ReattachSpellChecker();
}

bool ChatTab::CanUseChatCommand(bool allowWhenObserving, bool allowInStaffChat) const {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (!info || info->chatStatus != kChatStatusInProgress) return false;
  if (info->observing && !allowWhenObserving) return false;
  if (info->IsStaffChat() && !allowInStaffChat) return false;
  return true;
}

bool ChatTab::IsFarolyAvailable() const { return connection_ && connection_->IsFarolyAvailable(); }

void ChatTab::QueueOutgoingEvent(const ChatEventPtr& event, bool sendNow) {
  if (!event) return;
  AddOutgoingEvent(event);
  if (sendNow && connection_) connection_->SendChatUpdate(false);
}

// ---- status -----------------------------------------------------------------------------------

void ChatTab::OnStatusPending() {
  if (const auto view = GetMessageView()) view->AppendInfo(LangString(L"IDS_CF_STATUSPENDING"));
}

void ChatTab::OnStatusInProgress() { Post(kMessageChatActivated); }

void ChatTab::OnChatActivated() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (!info || !info->observing) EnableInput(true);
  if (host_.activeTabChanged) host_.activeTabChanged();
}

void ChatTab::OnStatusEnded() {
  ClearOutgoingEvents();
  if (const auto view = GetMessageView()) view->AppendInfo(LangString(L"IDS_CF_ENDED"));
  OnChatClosed();
}

void ChatTab::OnStatusTimeout() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (const auto view = GetMessageView(); view && info)
    view->AppendWarning(
        LangFormat(L"IDS_CF_TIMEOUT", ChatMessageView::EscapeName(info->userFullName)));
  Post(kMessageInputOff);
}

void ChatTab::OnChatClosed() {
  if (const auto view = GetMessageView()) {
    view->ClearPendingIndicators();
    view->ShowRoster(false);
  }
  // Input and icon belong to the UI thread; on it they change at once.
  Platform::IUiThread* ui = Platform::Ui().uiThread;
  if (!ui || ui->IsUiThread()) {
    EnableInput(false);
    SetRunningIcon(false);
  } else {
    Post(kMessageChatClosed);
  }
}

// ---- leaving and closing ----------------------------------------------------------------------

void ChatTab::LeaveChat() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (!info) return;
  if (connection_) connection_->LeaveChat(info->chatObjectId);
  // Records already handed on are not changed: the ended chat gets a record of its own, which
  // the connection passes over from now on.
  auto ended = std::make_shared<ChatInfo>(*info);
  ended->chatStatus = kChatStatusEnded;
  SetChatInfo(std::move(ended));
  if (const auto view = GetMessageView()) view->AppendInfo(LangString(L"IDS_CF_LEFT"));
  OnChatClosed();
}

bool ChatTab::QueryClose() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (!info ||
      (info->chatStatus != kChatStatusPending && info->chatStatus != kChatStatusInProgress))
    return true;
  const std::wstring text = info->IsStaffChat()
                                ? LangString(L"IDS_CF_CLOSECONFIRM_STAFF")
                                : LangFormat(L"IDS_CF_CLOSECONFIRM", info->userFullName);
  // A remembered "No" would leave no way to close the chat: it is never stored or used.
  const int answer = Telvar::MsgBox::Show(
      widget_, L"ChatView::QueryClose", text, LangString(L"IDS_MSG_QUESTION_CAP"),
      Platform::MB_YESNO | Platform::MB_ICONQUESTION, false, false);
  return answer != Platform::IDNO;
}

void ChatTab::Close() {
  if (closed_) return;
  closed_ = true;
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  PromptEmailOnClose();
  LeaveChat();
  if (const auto view = GetMessageView()) view->CancelUploads();
  if (connection_ && info) connection_->RemoveChat(info->chatObjectId);
  hasTab_ = false;
  // The strip has taken the page out already, and closes tabs only from outside their widgets.
  if (ChatTabWidget* widget = widget_) {
    widget_ = nullptr;
    delete widget;
  }
  TabbedWindow::OnClose();
}

}  // namespace QN
