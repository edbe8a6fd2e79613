/*
 * Turns chat events into named script calls on a transcript page in an embedded browser, and
 * routes the page's clicks back to the view. Call and PostScriptCall carry these calls, and they
 * reach the page only once Create has stored the widget's handle; a call made earlier is dropped.
 * A roster entry takes a round trip: AddRosterEntry asks the page for an element, and
 * OnRosterAdded files its number in roster_ for later updates and removals. When a page is loaded
 * again, ReplayOf sorts the earlier calls by name, and OnPageRestored adds the roster afresh.
 */
#include "console/chat/ChatMessageView.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/ShownText.h"
#include "common/SettingsChat.h"
#include "common/StringUtil.h"
#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

// The view's widget: the page, its calls back and the browser's hooks. It reaches the view
// through a weak pointer: the chat tab may let the view go first.
class ChatMessageWidget final : public Telvar::DHTMLDialog {
 public:
  // Each handler locks owner_ for the length of its call, so the view cannot be destroyed halfway
  // through. They return an empty QJsonValue because the page is owed no answer.
  ChatMessageWidget(std::weak_ptr<ChatMessageView> owner, QWidget* parent)
      : Telvar::DHTMLDialog(true, parent), owner_(std::move(owner)) {
    // The page's first argument as text. On an empty array at(0) gives an undefined value, and
    // toString turns that, like a number, into an empty string.
    auto text = [](const QJsonArray& args) {
      return Platform::FromQString(args.at(0).toString());
    };
    AddExternalMethod(QStringLiteral("OnLinkClick"), [this, text](const QJsonArray& args) {
      if (auto view = owner_.lock()) view->OnLinkClick(text(args));
      return QJsonValue();
    });
    AddExternalMethod(QStringLiteral("OnTicketLinkClick"), [this, text](const QJsonArray& args) {
      if (auto view = owner_.lock()) view->OnTicketLinkClick(text(args));
      return QJsonValue();
    });
    AddExternalMethod(QStringLiteral("OnUploadCancel"), [this](const QJsonArray&) {
      if (auto view = owner_.lock()) view->OnUploadCancel();
      return QJsonValue();
    });
    SetPage(L"chat.html");
    // The rule is a static function, so it needs no view and still works once owner_ has expired.
    SetReplayRule(&ChatMessageView::ReplayOf);
  }

 protected:
  // Without a request the URL is empty, which OnContextMenu takes as a click away from any link
  // and answers with the general menu.
  bool OnHtmlContextMenu(const QWebEngineContextMenuRequest* request) override {
    if (auto view = owner_.lock()) view->OnContextMenu(request ? request->linkUrl() : QUrl());
    return true;  // never the browser's own menu
  }

  void OnBrowserDocumentComplete(const QUrl&) override {
    // F5 would reload the page and lose the transcript. The browser's own widget takes the
    // keys; it exists once a page has loaded.
    if (QWidget* proxy = browser() ? browser()->focusProxy() : nullptr; proxy && proxy != filtered_) {
      // The focus proxy can be a different widget after a later load, so the check is made at each
      // load and not just once.
      proxy->installEventFilter(this);
      filtered_ = proxy;
    }
    // A page loaded again after its renderer ended was told its settings again as they stood.
    if (IsRestoring()) return;
    if (auto view = owner_.lock()) view->OnDocumentComplete();
  }
  void OnPageRestored() override {
    if (auto view = owner_.lock()) view->OnPageRestored();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_F5) {
        // Taken here so that neither the page nor the browser reloads; other keys go on, and
        // the main window's shortcuts see them first as everywhere.
        if (event->type() == QEvent::KeyPress) return true;
        // ShortcutOverride only asks whether the widget wants the key for itself instead of a
        // shortcut. It is passed on, and the KeyPress that may follow is the event that gets
        // swallowed.
        return false;
      }
    }
    return Telvar::DHTMLDialog::eventFilter(watched, event);
  }

 private:
  std::weak_ptr<ChatMessageView> owner_;
  // The proxy that already has the filter. QPointer turns null when that widget is destroyed, so a
  // new proxy at the same address is not mistaken for it.
  QPointer<QWidget> filtered_;
};

// The view has to be owned by a shared_ptr: Create, AddRosterEntry and SaveAs use weak_from_this,
// which gives an empty pointer for an object owned in another way.
std::shared_ptr<ChatMessageView> ChatMessageView::New(std::wstring ticketViewUrl,
                                                      ILinkOpener* linkOpener) {
  return std::shared_ptr<ChatMessageView>(
      new ChatMessageView(std::move(ticketViewUrl), linkOpener));
}

// The widget is not made here, because weak_from_this is still empty inside a constructor and the
// widget needs it. linkOpener may be null; clicks then open nothing.
ChatMessageView::ChatMessageView(std::wstring ticketViewUrl, ILinkOpener* linkOpener)
    : ticketViewUrl_(std::move(ticketViewUrl)), linkOpener_(linkOpener) {}

// Raises the cancel flag of each upload still running but does not wait for the threads to end.
ChatMessageView::~ChatMessageView() { CancelUploads(); }

// A second call returns the widget made by the first. After a failure the view keeps neither
// widget nor handle, so Create can be tried again.
QWidget* ChatMessageView::Create(QWidget* parent) {
  if (widget_) return widget_;
  auto* widget = new ChatMessageWidget(weak_from_this(), parent);
  widget->resize(632, 368);  // 316 by 184 dialog units
  if (!widget->Create(parent)) {
    delete widget;
    return nullptr;
  }
  // Pushed pictures come from the web; the page's own scheme counts as local.
  widget->browser()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                                              true);
  widget_ = widget;
  // The handle has a lock of its own because PostScriptCall reads it on whichever thread makes the
  // call, an upload's included.
  std::lock_guard lock(handleMutex_);
  handle_ = widget->Handle();
  return widget;
}

QWidget* ChatMessageView::Widget() const { return widget_.data(); }

// The handle is copied under the lock and used after it, so handleMutex_ is not held while the
// request is posted and the copy keeps the handle alive meanwhile.
void ChatMessageView::PostScriptCall(std::unique_ptr<Telvar::ScriptCallRequest> request) {
  std::shared_ptr<Telvar::DHTMLViewHandle> handle;
  {
    std::lock_guard lock(handleMutex_);
    handle = handle_;
  }
  if (handle) handle->PostScriptCall(std::move(request));
}

// Some roster methods call this with mutex_ held, and PostScriptCall then takes handleMutex_. Code
// that needs both locks must take them in that order.
void ChatMessageView::Call(const wchar_t* name, QJsonArray arguments,
                           Telvar::ScriptCallback done) {
  auto request = std::make_unique<Telvar::ScriptCallRequest>();
  request->name = name;
  request->arguments = std::move(arguments);
  request->callback = std::move(done);
  PostScriptCall(std::move(request));
}

// Entries -------------------------------------------------------------------------------------

void ChatMessageView::AppendMessage(const std::wstring& html, bool) {
  // The page needs the three calls in this order for each entry. ReplayOf names all three as
  // transcript calls, so a restored page goes through the same steps.
  Call(L"BeforeMessageAppend");
  Call(L"MessageAppend", Telvar::DHTML::MakeScriptArgs(html));
  Call(L"AfterMessageAppend");
}

void ChatMessageView::AppendTextMessage(const std::wstring& messageId, int senderType,
                                        const std::wstring& senderName, const std::wstring& text,
                                        int64_t time, bool async) {
  // No markup means no entry: the transcript is left as it is. The push variants below do the
  // same.
  if (auto html = TextMessageHtml(messageId, senderType, senderName, text, time))
    AppendMessage(*html, async);
}

void ChatMessageView::AppendPushImage(const std::wstring& messageId,
                                      const std::wstring& senderName,
                                      const std::wstring& imageUrl, int64_t time, bool async) {
  if (auto html = PushImageHtml(messageId, senderName, imageUrl, time)) AppendMessage(*html, async);
}

void ChatMessageView::AppendPushURL(const std::wstring& messageId, const std::wstring& senderName,
                                    const std::wstring& url, int64_t time, bool async) {
  if (auto html = PushUrlHtml(messageId, senderName, url, time)) AppendMessage(*html, async);
}

// PushCodeHtml is not given the code, only what frames it. InsertCode then finds the new entry by
// messageId, so the entry has to be appended first.
void ChatMessageView::AppendPushCode(const std::wstring& messageId, int language,
                                     const std::wstring& senderName, const std::wstring& code,
                                     int64_t time, bool async) {
  auto html = PushCodeHtml(messageId, language, senderName, time);
  if (!html) return;
  AppendMessage(*html, async);
  // The code goes in as text, never as markup.
  Call(L"InsertCode", Telvar::DHTML::MakeScriptArgs(messageId, code));
  Call(L"HighlightSyntax");
  // AppendMessage has already made this call, but for an entry without its code. It is repeated
  // now that the code is in and highlighted.
  Call(L"AfterMessageAppend");
}

// Types 1 to 4 are text, picture, address and code; language matters for 4 alone. The time is
// passed as 0. Another type returns at once, so no pending mark is sent for a message that was
// never added.
void ChatMessageView::AppendOwnPendingMessage(int messageType, const std::wstring& messageId,
                                              int language, const std::wstring& ownName,
                                              const std::wstring& text) {
  switch (messageType) {
    case 1: AppendTextMessage(messageId, kOwnMessage, ownName, text, 0); break;
    case 2: AppendPushImage(messageId, ownName, text, 0); break;
    case 3: AppendPushURL(messageId, ownName, text, 0); break;
    case 4: AppendPushCode(messageId, language, ownName, text, 0); break;
    default: return;
  }
  // The mark names the entry by its id, so it must follow the append.
  SetMessagePending(messageId, true);
}

void ChatMessageView::AppendInfo(const std::wstring& html, bool async) {
  AppendMessage(InfoHtml(html), async);
}

// SaveAs escapes the file path before it builds the text it passes here and to AppendInfo.
void ChatMessageView::AppendWarning(const std::wstring& html, bool async) {
  AppendMessage(WarningHtml(html), async);
}

void ChatMessageView::AppendSystemMessage(const std::wstring& text, bool async) {
  AppendMessage(SystemMessageHtml(text), async);
}

void ChatMessageView::AppendPart(const std::wstring& name, bool async) {
  AppendMessage(PartHtml(name), async);
}

void ChatMessageView::AppendJoin(const std::wstring& name, bool async) {
  AppendMessage(JoinHtml(name), async);
}

void ChatMessageView::AppendFarolyNotice(int state, const std::wstring& name, bool async) {
  if (auto html = FarolyNoticeHtml(state, name)) AppendMessage(*html, async);
}

void ChatMessageView::AppendGlimraNotice(int state, const std::wstring& name,
                                         const std::wstring& data, bool async) {
  if (auto html = GlimraNoticeHtml(state, name, data)) AppendMessage(*html, async);
}

// Page state ----------------------------------------------------------------------------------

void ChatMessageView::ShowRoster(bool show, bool) {
  Call(L"ShowRoster", Telvar::DHTML::MakeScriptArgs(show));
  rosterShown_ = show;
}

void ChatMessageView::ShowTimeStamps(bool show, bool) {
  Call(L"ShowTimeStamps", Telvar::DHTML::MakeScriptArgs(show));
  // Kept so that the context menu can tick its time stamp item and toggle from the current state
  // without asking the page.
  timeStampsShown_ = show;
}

void ChatMessageView::ClearPendingIndicators(bool) { Call(L"ClearPendingIndicators"); }

void ChatMessageView::SetMessagePending(const std::wstring& messageId, bool pending, bool) {
  Call(L"SetMessagePending", Telvar::DHTML::MakeScriptArgs(messageId, pending));
}

void ChatMessageView::ShowTypingNotification(bool show, bool) {
  Call(L"ShowTypingNotification", Telvar::DHTML::MakeScriptArgs(show));
}

void ChatMessageView::SetTypingNotificationText(const std::wstring& text, bool) {
  Call(L"SetTypingNotificationText", Telvar::DHTML::MakeScriptArgs(text));
}

void ChatMessageView::Clear() { Call(L"Clear"); }

void ChatMessageView::SelectAll() { Call(L"SelectAll"); }

// Roster --------------------------------------------------------------------------------------

std::wstring ChatMessageView::StaffStatusText(int32_t status) {
  switch (status) {
    case 3:
    case 6: return LangString(L"IDS_STAFFLIST_AWAY");
    case 4: return LangString(L"IDS_STAFFLIST_BACKIN5");
    case 5: return LangString(L"IDS_STAFFLIST_BUSY");
    // Other statuses get a single space, not an empty string; 3 and 6 share the away text.
    default: return L" ";
  }
}

namespace {

// The page loads local pictures by file URL.
std::wstring FileUrl(const std::wstring& path) {
  if (path.empty()) return {};
  return Platform::FromQString(
      QUrl::fromLocalFile(Platform::ToQString(path)).toString(QUrl::FullyEncoded));
}

}  // namespace

// A given avatarPath wins over the member's own even when it is empty, and an empty path gives an
// empty picture address.
ChatMessageView::RosterRecord ChatMessageView::StaffRecord(
    const UpdateStaffMember& member, const std::optional<std::wstring>& avatarPath) {
  return {false, member.sessionId, FileUrl(avatarPath ? *avatarPath : member.avatarPath),
          BoundedText(member.fullName), StaffStatusText(member.status),
          BoundedText(member.statusMessage)};
}

// Status and message stay empty for visitors and the picture is shared, so for a listed visitor
// only a changed name can make UpdateRosterEntry call the page.
ChatMessageView::RosterRecord ChatMessageView::VisitorRecord(const SiteVisitor& visitor) {
  // Every visitor shows the same picture: its address is made once.
  static const std::wstring avatarUrl = FileUrl(
      PathJoin(PathJoin(PathJoin(GetProgramFolder(), L"resources"), L"avatars"), L"000.gif"));
  // The roster shows names bounded: a visitor's can be a megabyte.
  return {true, std::wstring(visitor.sessionId), avatarUrl, BoundedText(visitor.chatterId), L"",
          L""};
}

// A null member is ignored, as in the other roster methods that take a pointer.
void ChatMessageView::AddStaffRosterEntry(const std::shared_ptr<const UpdateStaffMember>& member,
                                          std::optional<std::wstring> avatarPath) {
  if (member) AddRosterEntry(StaffRecord(*member, avatarPath));
}

void ChatMessageView::AddVisitorRosterEntry(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (visitor) AddRosterEntry(VisitorRecord(*visitor));
}

void ChatMessageView::UpdateStaffRosterEntry(
    const std::shared_ptr<const UpdateStaffMember>& member, std::optional<std::wstring> avatarPath) {
  if (member) UpdateRosterEntry(StaffRecord(*member, avatarPath));
}

void ChatMessageView::UpdateVisitorRosterEntry(const std::shared_ptr<const SiteVisitor>& visitor) {
  // Each chat hears of every visitor of an update (thousands on a busy site) and lists one or
  // two: only those listed cost a record.
  if (visitor && IsListed(visitor->sessionId)) UpdateRosterEntry(VisitorRecord(*visitor));
}

// The answer can be out of date once the lock is released, so UpdateRosterEntry looks the entry up
// again. A participant whose add is still unanswered does not count as listed.
bool ChatMessageView::IsListed(std::wstring_view sessionId) const {
  std::lock_guard lock(mutex_);
  return roster_.find(sessionId) != roster_.end();
}

void ChatMessageView::RemoveStaffRosterEntry(
    const std::shared_ptr<const UpdateStaffMember>& member) {
  if (member) RemoveRosterEntry(member->sessionId);
}

void ChatMessageView::RemoveVisitorRosterEntry(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (visitor) RemoveRosterEntry(std::wstring(visitor->sessionId));
}

// Adding takes two steps, since only the page can give the element's number. If adds 7 and 8 are
// made for one session, pendingAdds_ holds 8: the answer to 7 has its element removed, and the
// answer to 8 is kept.
void ChatMessageView::AddRosterEntry(RosterRecord record) {
  uint64_t addId;
  {
    std::lock_guard lock(mutex_);
    addId = nextAddId_++;
    // A later add for the same participant makes this one's answer the one that counts.
    pendingAdds_[record.sessionId] = addId;
  }
  std::weak_ptr<ChatMessageView> weak = weak_from_this();
  // Copied out first: record is moved into the callback within the same call expression, and C++
  // does not fix the order in which the arguments are evaluated.
  const bool isVisitor = record.isVisitor;
  Call(L"RosterAdd", QJsonArray{isVisitor, QJsonValue()},
       [weak, addId, record = std::move(record)](const QVariant& result, uint32_t) {
         if (auto self = weak.lock()) self->OnRosterAdded(result, addId, record);
       });
}

// Runs when the page has answered RosterAdd. Only the answer whose addId is still the pending one
// may become the participant's entry.
void ChatMessageView::OnRosterAdded(const QVariant& result, uint64_t addId,
                                    const RosterRecord& record) {
  bool isNumber = false;
  const int element = result.toInt(&isNumber);
  if (!result.isValid() || !isNumber) return;  // the page made no entry
  // Held to the end, so that an update or removal on another thread cannot come between the change
  // to roster_ and the calls that tell the page of it.
  std::lock_guard lock(mutex_);
  auto pending = pendingAdds_.find(record.sessionId);
  if (pending == pendingAdds_.end() || pending->second != addId) {
    // Removed meanwhile, or replaced by a later add: this element would be an orphan.
    Call(L"RosterRemove", QJsonArray{element});
    return;
  }
  pendingAdds_.erase(pending);
  auto [it, added] = roster_.try_emplace(record.sessionId, RosterEntry{element, record});
  // The participant was listed already, and try_emplace leaves an existing entry alone. With
  // element 12 listed and 15 just made, the page drops 12 and the entry now names 15.
  if (!added) {
    Call(L"RosterRemove", QJsonArray{it->second.element});
    it->second = {element, record};
  }
  // RosterAdd carried only the visitor mark, so the new element gets its picture, name and status
  // here.
  Call(L"RosterUpdate", Telvar::DHTML::MakeScriptArgs(element, record.avatarPath, record.name,
                                                      record.statusText, record.statusMessage));
}

// An entry still waiting for its RosterAdd answer is not in roster_, so an update for it is passed
// over.
void ChatMessageView::UpdateRosterEntry(const RosterRecord& record) {
  std::lock_guard lock(mutex_);
  auto it = roster_.find(record.sessionId);
  // Every poll tells every entry again: the page, which lays out and paints the roster anew
  // for each call, hears only of changes.
  if (it == roster_.end() || it->second.shown == record) return;
  it->second.shown = record;
  Call(L"RosterUpdate",
       Telvar::DHTML::MakeScriptArgs(it->second.element, record.avatarPath, record.name,
                                     record.statusText, record.statusMessage));
}

void ChatMessageView::RemoveRosterEntry(const std::wstring& sessionId) {
  std::lock_guard lock(mutex_);
  // Done even if nothing is listed yet: an add still under way then finds no pending id, and
  // OnRosterAdded removes its element from the page.
  pendingAdds_.erase(sessionId);
  auto it = roster_.find(sessionId);
  if (it == roster_.end()) return;
  Call(L"RosterRemove", QJsonArray{it->second.element});
  roster_.erase(it);
}

// Page's calls and hooks ----------------------------------------------------------------------

void ChatMessageView::OnLinkClick(const std::wstring& url) {
  // Page clicks and the link menu's open command both come through here, so one check covers them.
  if (!IsWebAddress(url)) {
    Log(2, L"A transcript link was not opened: only http, https and ftp addresses open here.");
    return;
  }
  if (linkOpener_) linkOpener_->OpenBrowserTab(url);
}

void ChatMessageView::OnTicketLinkClick(const std::wstring& ticketId) {
  if (linkOpener_) linkOpener_->OpenTicket(ticketId);
}


// Runs when the page has loaded, but not when it is being restored, since these calls are replayed
// then.
void ChatMessageView::OnDocumentComplete() {
  Call(L"SetNewMessageNotification",
       Telvar::DHTML::MakeScriptArgs(LangString(L"IDS_CF_NEWMSGNOTIFICATION_HTML")));
  int32_t timeStamps = 1;
  {
    // The lock covers only the read of the setting and is released before the page is called.
    Telvar::SettingsCategoryLock lock(GetAppSettings().chat.get());
    timeStamps = GetAppSettings().chat->TIMESTAMPS;
  }
  ShowTimeStamps(timeStamps != 0);
}

Telvar::DHTMLDialog::Replay ChatMessageView::ReplayOf(const std::wstring& name) {
  using Replay = Telvar::DHTMLDialog::Replay;
  // The transcript in the order it was written; settings and the uploader as they stand. The
  // roster goes again from the entries kept here: its answers name the page's elements.
  static const std::set<std::wstring, std::less<>> kTranscript = {
      L"BeforeMessageAppend", L"MessageAppend", L"AfterMessageAppend", L"InsertCode",
      L"HighlightSyntax",     L"SetMessagePending", L"ClearPendingIndicators"};
  // For these only the last call matters, as each one replaces what the one before it set.
  static const std::set<std::wstring, std::less<>> kState = {
      L"ShowRoster",         L"ShowTimeStamps",    L"ShowTypingNotification",
      L"SetTypingNotificationText", L"SetNewMessageNotification", L"ShowUploader",
      L"SetUploadState",     L"SetUploadAuxText",  L"SetUploadCancelText"};
  if (name == L"Clear") return Replay::Restart;
  if (kTranscript.contains(name)) return Replay::Keep;
  if (kState.contains(name)) return Replay::Latest;
  // Roster calls, SelectAll and GetDocumentParts end here. So does a name missing from both sets,
  // so a new call that must survive a reload has to be added to one of them.
  return Replay::Skip;
}

// The records are copied out under the lock and added after it, because AddRosterEntry takes
// mutex_ itself.
void ChatMessageView::OnPageRestored() {
  std::vector<RosterRecord> listed;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [sessionId, entry] : roster_) listed.push_back(entry.shown);
    // The old element numbers mean nothing to the new page. If the entries stayed, OnRosterAdded
    // would find them and send RosterRemove with a number from the old page.
    roster_.clear();
  }
  for (RosterRecord& record : listed) AddRosterEntry(std::move(record));
}

bool ChatMessageView::OnContextMenu(const QUrl& link) {
  if (!widget_ || !widget_->browser()) return true;
  if (!link.isEmpty()) {
    Telvar::DHTML::LinkActions actions;
    actions.openInTab = [this](const std::wstring& url) {
      OnLinkClick(url);
      return true;
    };
    Telvar::DHTML::ShowHyperlinkMenu(link, actions, linkMenuChooser_);
    return true;
  }
  const bool hasSelection = widget_->browser()->page()->hasSelection();
  // The numbers are the commands handled in the switch below, and 0 marks a separator. Copy is
  // enabled only while something is selected.
  const std::vector<MenuItem> items = {
      {1, LangString(L"IDS_COPY"), hasSelection, false},
      {2, LangString(L"IDS_SELECTALL"), true, false},
      {0, L"", true, false},
      {3, LangString(L"IDS_CLEAR"), true, false},
      {0, L"", true, false},
      {4, LangString(L"IDS_CF_SHOWTIMESTAMPS"), true, timeStampsShown_.load()}};
  int chosen = 0;
  // A chooser, when set, stands in for the menu: it gets the same items and returns the command
  // number.
  if (menuChooser_) {
    chosen = menuChooser_(items);
  } else {
    QMenu menu(widget_);
    for (const MenuItem& item : items) {
      if (!item.command) {
        menu.addSeparator();
        continue;
      }
      QAction* action = menu.addAction(Platform::ToQString(item.text));
      action->setData(item.command);
      action->setEnabled(item.enabled);
      action->setCheckable(item.command == 4);
      action->setChecked(item.checked);
    }
    // exec returns null when the menu is dismissed; chosen then stays 0 and the switch does
    // nothing.
    if (QAction* picked = menu.exec(QCursor::pos())) chosen = picked->data().toInt();
  }
  switch (chosen) {
    case 1: Copy(); break;
    case 2: SelectAll(); break;
    case 3: Clear(); break;
    case 4: ShowTimeStamps(!timeStampsShown_); break;
    default: break;
  }
  return true;
}

// Commands ------------------------------------------------------------------------------------

void ChatMessageView::Copy() {
  if (widget_ && widget_->browser()) widget_->browser()->triggerPageAction(QWebEnginePage::Copy);
}

void ChatMessageView::Print() {
  if (!widget_ || !widget_->browser()) return;
  auto* printer = new QPrinter(QPrinter::HighResolution);
  QPrintDialog dialog(printer, widget_);
  if (dialog.exec() != QDialog::Accepted) {
    delete printer;
    return;
  }
  QWebEngineView* browser = widget_->browser();
  // The printer must live until the page has been printed.
  QObject::connect(browser, &QWebEngineView::printFinished, browser, [printer](bool) {
    // The single-shot connection ends after one print, so a later print does not delete this
    // printer again.
    delete printer;
  }, Qt::SingleShotConnection);
  browser->print(printer);
}

// The result comes through done once the page has answered, not on return. The page hands over its
// style sheets and body separately, and DocumentHtml puts them together.
void ChatMessageView::GetDocumentHtml(bool withStyles,
                                      std::function<void(const std::wstring& html)> done) {
  Call(L"GetDocumentParts", {}, [withStyles, done = std::move(done)](const QVariant& result, uint32_t) {
    const QVariantMap parts = result.toMap();
    // A result that is not a map converts to an empty one, so a failed call also ends here and
    // done gets an empty string.
    if (!parts.contains(QStringLiteral("body"))) return done(L"");
    std::vector<std::wstring> sheets;
    for (const QVariant& css : parts.value(QStringLiteral("styles")).toList())
      sheets.push_back(Platform::FromQString(css.toString()));
    done(DocumentHtml(withStyles, sheets,
                      Platform::FromQString(parts.value(QStringLiteral("body")).toString())));
  });
}

// Asks for the file first and only then fetches the page's HTML, so cancelling the dialog costs no
// script call. The writing happens in the callback, after SaveAs has returned.
void ChatMessageView::SaveAs(const std::wstring& stem) {
  if (!widget_) return;
  const time_t now = ::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // tm counts months from 0 and years from 1900: tm_mon 0 and tm_year 100 become 1 and 2000. The
  // path goes in as the suggestion, and the same variable is the file written later.
  std::wstring path = PathJoin(Platform::FromQString(QDir::homePath()),
                               DefaultSaveName(stem, local.tm_mday, local.tm_mon + 1,
                                               local.tm_year + 1900));
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  if (!chooser) return;
  const std::wstring filter = LangString(L"IDS_CF_SAVECHAT_FILTER") + L"|*.html||";
  if (!chooser->ChooseFile(Platform::WindowIdOf(widget_.data()), true,
                           LangString(L"IDS_CF_SAVECHAT_TITLE"), filter, L"html", path))
    return;
  std::weak_ptr<ChatMessageView> weak = weak_from_this();
  GetDocumentHtml(true, [weak, path](const std::wstring& html) {
    auto self = weak.lock();
    // If the chat has been closed by the time the page answers, no file is written.
    if (!self) return;
    // Cleared first, so that an error left by some earlier call is not reported as this one's.
    errno = 0;
    if (WriteFileText(path, html)) {
      self->AppendInfo(LangFormat(L"IDS_CF_SAVECHAT_DONE", EscapeHtml(path)));
    } else {
      // Saved at once, since building the message makes further calls that could change errno.
      const int error = errno;
      self->AppendWarning(LangFormat(L"IDS_CF_SAVECHAT_ERROR", EscapeHtml(path), error));
    }
  });
}

}  // namespace QN
