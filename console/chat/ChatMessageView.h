// The transcript of one chat: the page "chat.html" in an HTML view, driven by script calls.
//
// The chat tab calls the entry, page-state and roster operations from the UI thread and from
// its connection's request thread alike: each builds its HTML here and posts the page calls
// through the view's handle, so they run on the UI thread in the order made. Other threads keep
// this object (shared pointer), never the widget; calls after the widget has gone are dropped,
// and so are calls made before Create.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui/DHTMLDialog.h"
#include "console/connection/SiteVisitor.h"
#include "console/connection/UpdateStaffMember.h"

namespace QN {

class ChatMessageWidget;

// What the transcript asks of the main window: links and ticket ids clicked in a chat. Called
// on the UI thread; the main window outlives the views it is given to.
class ILinkOpener {
 public:
  virtual ~ILinkOpener() = default;
  // A new browser tab on `url` (http, https or ftp), without POST data.
  virtual bool OpenBrowserTab(const std::wstring& url) = 0;
  // The helpdesk's view of that ticket.
  virtual bool OpenTicket(const std::wstring& ticketId) = 0;
  // A helpdesk page with its form data (`post`, empty for none; it may hold the session id), in
  // a new browser tab when `newTab`, else in the active one.
  virtual bool OpenLink(const std::wstring& url, const std::wstring& post, bool newTab) = 0;
};

class ChatMessageView : public std::enable_shared_from_this<ChatMessageView> {
 public:
  // Sender types of a text message.
  static constexpr int kOwnMessage = 1, kVisitorMessage = 2, kStaffMessage = 3;

  // `ticketViewUrl`: the helpdesk address a ticket id is appended to.
  static std::shared_ptr<ChatMessageView> New(std::wstring ticketViewUrl,
                                              ILinkOpener* linkOpener = nullptr);
  virtual ~ChatMessageView();
  ChatMessageView(const ChatMessageView&) = delete;
  ChatMessageView& operator=(const ChatMessageView&) = delete;

  // UI thread. Makes the view's widget as a child of `parent` and starts loading the page;
  // null when it cannot be made. The parent owns the widget.
  QWidget* Create(QWidget* parent);
  // UI thread; null before Create and once the widget has gone.
  QWidget* Widget() const;
  void SetLinkOpener(ILinkOpener* opener) { linkOpener_ = opener; }

  // Formatting (pure).
  // "<span class='timestamp'>[14:05:09]</span>": local time in the C library locale's time
  // format (with seconds); 0 means now.
  static std::wstring FormatTimeStamp(int64_t time);
  // "&" and "<" escaped, links found, line ends as "<br>" when asked. Element content only:
  // never an attribute value.
  std::wstring EscapeMessageText(std::wstring_view text, bool convertLineBreaks) const;
  // The escape of values from participants and the server (names, addresses, notice values).
  static std::wstring EscapeHtml(std::wstring_view text);
  // A participant's name in the transcript: escaped and cut to a sane length (the chat's record
  // keeps the whole name).
  static std::wstring EscapeName(std::wstring_view name);
  // Ticket ids and http, https and ftp addresses in escaped message text become links.
  std::wstring Linkify(std::wstring_view text) const;
  // True for an http, https or ftp address (scheme in any case): what links may open.
  static bool IsWebAddress(std::wstring_view url);
  // True for "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hex, braces allowed) or 32 hex digits.
  static bool IsMessageId(std::wstring_view id);

  // The entries' HTML; none for an id that is not a GUID or an unknown type, language or state.
  std::optional<std::wstring> TextMessageHtml(const std::wstring& messageId, int senderType,
                                              const std::wstring& senderName,
                                              const std::wstring& text, int64_t time) const;
  static std::optional<std::wstring> PushImageHtml(const std::wstring& messageId,
                                                   const std::wstring& senderName,
                                                   const std::wstring& imageUrl, int64_t time);
  static std::optional<std::wstring> PushUrlHtml(const std::wstring& messageId,
                                                 const std::wstring& senderName,
                                                 const std::wstring& url, int64_t time);
  static std::optional<std::wstring> PushCodeHtml(const std::wstring& messageId, int language,
                                                  const std::wstring& senderName, int64_t time);
  static std::wstring InfoHtml(const std::wstring& html);
  static std::wstring WarningHtml(const std::wstring& html);
  static std::wstring SystemMessageHtml(const std::wstring& text);
  static std::wstring PartHtml(const std::wstring& name);
  static std::wstring JoinHtml(const std::wstring& name);
  static std::optional<std::wstring> FarolyNoticeHtml(int state, const std::wstring& name);
  static std::optional<std::wstring> GlimraNoticeHtml(int state, const std::wstring& name,
                                                      const std::wstring& data);
  // The text id of a code language's display name (1 to 16); empty for any other id.
  static std::wstring CodeLanguageTextId(int language);

  // Entries: any thread. `async` is kept for the callers' sake: every page call is posted.
  void AppendTextMessage(const std::wstring& messageId, int senderType,
                         const std::wstring& senderName, const std::wstring& text, int64_t time,
                         bool async = true);
  void AppendPushImage(const std::wstring& messageId, const std::wstring& senderName,
                       const std::wstring& imageUrl, int64_t time, bool async = true);
  void AppendPushURL(const std::wstring& messageId, const std::wstring& senderName,
                     const std::wstring& url, int64_t time, bool async = true);
  void AppendPushCode(const std::wstring& messageId, int language, const std::wstring& senderName,
                      const std::wstring& code, int64_t time, bool async = true);
  // The staff member's own message of `messageType` (1 text, 2 image, 3 URL, 4 code, with its
  // `language` number) as its entry, then the entry's pending marker, which the server's
  // confirmation of `messageId` clears (SetMessagePending(messageId, false)). Nothing for
  // another type.
  void AppendOwnPendingMessage(int messageType, const std::wstring& messageId, int language,
                               const std::wstring& ownName, const std::wstring& text);
  // HTML: values from outside must have been escaped by the caller.
  void AppendInfo(const std::wstring& html, bool async = true);
  void AppendWarning(const std::wstring& html, bool async = true);
  void AppendSystemMessage(const std::wstring& text, bool async = true);
  void AppendPart(const std::wstring& name, bool async = true);
  void AppendJoin(const std::wstring& name, bool async = true);
  void AppendFarolyNotice(int state, const std::wstring& name, bool async = true);
  void AppendGlimraNotice(int state, const std::wstring& name, const std::wstring& data,
                          bool async = true);
  void AppendMessage(const std::wstring& html, bool async = true);

  // Page state: any thread.
  void ShowRoster(bool show, bool async = true);
  bool IsRosterShown() const { return rosterShown_; }
  void ShowTimeStamps(bool show, bool async = true);
  bool AreTimeStampsShown() const { return timeStampsShown_; }
  void ClearPendingIndicators(bool async = true);
  void SetMessagePending(const std::wstring& messageId, bool pending, bool async = true);
  void ShowTypingNotification(bool show, bool async = true);
  void SetTypingNotificationText(const std::wstring& text, bool async = true);
  void Clear();
  void SelectAll();

  // Roster: any thread. A participant is known by its session id. The update's records are
  // shared and read-only: a staff member's picture may come beside the record, in place of the
  // record's own path.
  void AddStaffRosterEntry(const std::shared_ptr<const UpdateStaffMember>& member,
                           std::optional<std::wstring> avatarPath = std::nullopt);
  void AddVisitorRosterEntry(const std::shared_ptr<const SiteVisitor>& visitor);
  void UpdateStaffRosterEntry(const std::shared_ptr<const UpdateStaffMember>& member,
                              std::optional<std::wstring> avatarPath = std::nullopt);
  void UpdateVisitorRosterEntry(const std::shared_ptr<const SiteVisitor>& visitor);
  void RemoveStaffRosterEntry(const std::shared_ptr<const UpdateStaffMember>& member);
  void RemoveVisitorRosterEntry(const std::shared_ptr<const SiteVisitor>& visitor);
  // The status text of a staff status: away (3, 6), back in 5 (4), busy (5), else " ".
  static std::wstring StaffStatusText(int32_t status);

  // Commands: UI thread.
  void Copy();
  void Print();
  // Offers "<stem>-<day>-<month>-<year>.html" in the home folder and saves the transcript
  // there; the outcome is noted in the transcript.
  void SaveAs(const std::wstring& stem);
  // "<stem>-<d>-<m>-<yyyy>.html" with what a file name may not hold left out of the stem, at
  // most 260 characters.
  static std::wstring DefaultSaveName(const std::wstring& stem, int day, int month, int year);
  // The transcript as one HTML file, to `done` on the UI thread once the page answers; ""
  // when the page has no body.
  void GetDocumentHtml(bool withStyles, std::function<void(const std::wstring& html)> done);
  // The file from the page's parts: the style sheets' CSS texts and the body's HTML.
  static std::wstring DocumentHtml(bool withStyles, const std::vector<std::wstring>& styleSheets,
                                   const std::wstring& bodyHtml);

  // The page's calls back (UI thread).
  void OnLinkClick(const std::wstring& url);
  void OnTicketLinkClick(const std::wstring& ticketId);
  // Cancels the upload the strip shows.
  void OnUploadCancel();
  bool IsUploadCancelled() const;

  // Uploads (ChatMessageUpload.cpp). Starts the upload of the file at `path` (type 0 image, 1
  // file, 2 screen capture) on a thread of its own and never waits; the strip shows it from
  // then on. `finished` (optional) runs on the upload thread with the outcome (0 done, 1 failed,
  // 2 cancelled) once the transcript was told. False, with a warning entry, when the upload
  // cannot start. Any thread.
  bool StartUpload(const std::wstring& url, const std::wstring& sessionId,
                   const std::wstring& chatSessionId, const std::wstring& path, int32_t type,
                   std::function<void(int32_t state)> finished = {});
  // The uploader's callbacks: posted page calls, any thread. SetUploadState's `html` becomes an
  // information entry (0) or a warning entry (1); 2 adds no entry.
  void ShowUploader();
  void SetUploadCancelText(const std::wstring& text);
  void SetUploadAuxText(const std::wstring& text);
  void SetUploadState(int32_t state, const std::wstring& html);
  // Every upload this transcript started stops at its next progress call (the chat closes).
  void CancelUploads();

  // The transcript's own menu: items (command, text, enabled, checked; command 0 a separator);
  // answers the chosen command or 0. Tests put their own; the default shows a menu.
  struct MenuItem {
    int command;
    std::wstring text;
    bool enabled, checked;
  };
  using MenuChooser = std::function<int(const std::vector<MenuItem>& items)>;
  void SetMenuChooser(MenuChooser chooser) { menuChooser_ = std::move(chooser); }
  // The link menu's chooser (see Telvar::DHTML::ShowHyperlinkMenu).
  void SetLinkMenuChooser(Telvar::DHTML::MenuChooser chooser) {
    linkMenuChooser_ = std::move(chooser);
  }

 protected:
  explicit ChatMessageView(std::wstring ticketViewUrl, ILinkOpener* linkOpener);
  // Every page call goes through here; tests record them.
  virtual void PostScriptCall(std::unique_ptr<Telvar::ScriptCallRequest> request);

 private:
  friend class ChatMessageWidget;
  void Call(const wchar_t* name, QJsonArray arguments = {}, Telvar::ScriptCallback done = {});
  // UI thread: the widget's hooks.
  void OnDocumentComplete();
  // A page loaded again after its renderer ended: which calls it gets again, and the roster.
  static Telvar::DHTMLDialog::Replay ReplayOf(const std::wstring& name);
  void OnPageRestored();
  bool OnContextMenu(const QUrl& link);

  struct RosterRecord {
    bool isVisitor = false;
    std::wstring sessionId, avatarPath, name, statusText, statusMessage;
    bool operator==(const RosterRecord&) const = default;
  };
  // A participant the page lists: its element and what the element shows.
  struct RosterEntry {
    int element = 0;
    RosterRecord shown;
  };
  void AddRosterEntry(RosterRecord record);
  void UpdateRosterEntry(const RosterRecord& record);
  void RemoveRosterEntry(const std::wstring& sessionId);
  void OnRosterAdded(const QVariant& result, uint64_t addId, const RosterRecord& record);
  static RosterRecord StaffRecord(const UpdateStaffMember& member,
                                  const std::optional<std::wstring>& avatarPath);
  static RosterRecord VisitorRecord(const SiteVisitor& visitor);
  // Whether the roster lists the session (its add answered by the page).
  bool IsListed(std::wstring_view sessionId) const;

  const std::wstring ticketViewUrl_;
  ILinkOpener* linkOpener_;
  QPointer<ChatMessageWidget> widget_;  // UI thread only

  mutable std::mutex handleMutex_;
  std::shared_ptr<Telvar::DHTMLViewHandle> handle_;
  // Guards the roster; held while roster calls are posted, which never blocks.
  mutable std::mutex mutex_;
  std::map<std::wstring, RosterEntry, std::less<>> roster_;  // by session id
  std::map<std::wstring, uint64_t> pendingAdds_;   // session id -> the add whose answer counts
  uint64_t nextAddId_ = 1;

  std::atomic<bool> timeStampsShown_{false};
  std::atomic<bool> rosterShown_{false};
  // The cancel flag of the upload the strip shows, and those of all uploads started here.
  mutable std::mutex uploadMutex_;
  std::shared_ptr<std::atomic<bool>> uploadCancel_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::weak_ptr<std::atomic<bool>>> uploadFlags_;
  MenuChooser menuChooser_;
  Telvar::DHTML::MenuChooser linkMenuChooser_;
};

}  // namespace QN
