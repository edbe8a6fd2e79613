// The base of every HTML view: a page from the program's resources shown in a web view, with
// calls both ways. Pages are served through the program's own URL scheme so that the page's
// synchronous calls back into the program are same-origin requests.
//
// Program -> page: CallScriptFunction calls a named global function with JSON arguments, at once
// (waiting, bounded, for the page and the result) or posted (run in posted order on the UI
// thread; calls made before the page is ready wait in a queue).
// Page -> program: methods added with AddExternalMethod are window.external.<name>(...) in the
// page and answer synchronously; window.external.callAsync(name, ...) answers with a Promise.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWebEngineView;
class QWebEngineContextMenuRequest;

namespace Telvar {

class DHTMLDialog;

// Result of a script call and the value handed back unchanged.
using ScriptCallback = std::function<void(const QVariant& result, uint32_t userValue)>;

// One posted script call; owned by the queue that holds it, freed unrun when its view goes.
struct ScriptCallRequest {
  std::wstring name;
  QJsonArray arguments;  // in script order
  ScriptCallback callback;
  uint32_t userValue = 0;
};

struct DHTMLElementSpec {
  std::wstring parentId;  // the element inserted relative to; empty for the body
  std::wstring where;     // beforebegin, afterbegin, beforeend or afterend
  std::wstring tagName;
  std::wstring id;
  std::wstring className;
};

// What other threads keep to reach a view: posts to a view that has gone are freed unrun.
class DHTMLViewHandle : public std::enable_shared_from_this<DHTMLViewHandle> {
 public:
  void PostScriptCall(std::unique_ptr<ScriptCallRequest> request);
  void PostBodyHTML(std::wstring html);
  void PostInsertBodyHTML(std::wstring where, std::wstring html);
  // UI thread only; null once the view is going.
  DHTMLDialog* View() const;

 private:
  friend class DHTMLDialog;
  QPointer<DHTMLDialog> view_;  // read on the UI thread only
};

class DHTMLDialog : public QWidget {
  Q_OBJECT

 public:
  // The message numbers the views' work was handed over with; kept for reference.
  static constexpr unsigned kMsgInsertHtml = 0x401, kMsgSetBodyHtml = 0x402,
                            kMsgCallScript = 0x403, kMsgWaitDocument = 0x404;
  static constexpr int kDocumentWaitMs = 10000;
  static constexpr int kScriptWaitMs = 10000;

  // Registers the program's URL scheme; call once before the QApplication is made.
  static void RegisterScheme();
  // Pages of one site (all the program's own pages are one) share one renderer process instead
  // of starting one each; call before the QApplication is made. Adds to the engine flags of the
  // environment, which the program's child processes inherit.
  static void ShareRendererProcesses();
  // The folder served as the scheme's root (default: "resources" beside the program). Pages are
  // in its "html" folder.
  static void SetResourceFolder(const std::wstring& folder);
  static std::wstring ResourceFolder();
  // The URL a page of the html folder is loaded from.
  static QUrl PageUrl(const std::wstring& page);

  // What a page loaded again after its renderer ended gets of a call it had been sent: nothing,
  // the call kept in the order sent, only the latest of that name (after the kept ones), or
  // nothing of what was kept before it.
  enum class Replay { Skip, Keep, Latest, Restart };
  using ReplayRule = std::function<Replay(const std::wstring& name)>;

  // selectableText false keeps the user from selecting page text.
  explicit DHTMLDialog(bool selectableText = true, QWidget* parent = nullptr);
  ~DHTMLDialog() override;

  // A method the page reaches as window.external.<name>; add before Create.
  using ExternalMethod = std::function<QJsonValue(const QJsonArray& arguments)>;
  void AddExternalMethod(const QString& name, ExternalMethod method);

  void SetPage(const std::wstring& page) { page_ = page; }
  // Loads the page set with SetPage into the view (the window is made here).
  bool Create(QWidget* parent = nullptr);

  // With async false the function's result (an invalid QVariant when the page is not loaded
  // in time, the function does not exist or throws); with async true an invalid QVariant at
  // once and the result later to the callback, on the UI thread. Synchronous calls must be
  // made on the UI thread; posted ones from any thread while the view surely exists (else use
  // Handle()).
  QVariant CallScriptFunction(const std::wstring& name, const QJsonArray& arguments, bool async,
                              ScriptCallback callback = {}, uint32_t userValue = 0);
  QVariant CallScriptFunction1(const std::wstring& name, const QJsonValue& argument, bool async,
                               ScriptCallback callback = {}, uint32_t userValue = 0);
  QVariant CallScriptFunction0(const std::wstring& name, bool async, ScriptCallback callback = {},
                               uint32_t userValue = 0);
  QVariant CallScript(const std::wstring& name, const QJsonArray& arguments);

  bool IsDocumentComplete() const { return state_ == State::Complete; }
  // Waits, with the event loop running and without spinning, until the page is complete, it
  // failed to load, or the time is up; true when complete.
  bool WaitForDocument(int timeoutMs = kDocumentWaitMs);

  // The body's HTML. Only for markup the program made: outside text goes through
  // InsertBodyText or SetElementText, or EscapeMarkupText / EscapeMarkupAttribute.
  void SetBodyHTML(const std::wstring& html, bool async = false);
  void InsertBodyHTML(const std::wstring& where, const std::wstring& html);
  void InsertBodyText(const std::wstring& where, const std::wstring& text);
  bool SetElementText(const std::wstring& id, const std::wstring& text);
  bool CreateAndInsertElement(const DHTMLElementSpec& spec);
  bool RemoveElement(const std::wstring& id);
  // Calls `handler` when the element's DOM event fires (for example "click"); a false answer
  // cancels the browser's default action. False when the element does not exist.
  bool AttachElementEvent(const std::wstring& id, const std::wstring& eventName,
                          std::function<bool()> handler);

  std::shared_ptr<DHTMLViewHandle> Handle() const { return handle_; }
  QWebEngineView* browser() const { return view_; }
  int viewId() const { return viewId_; }

  // Answers a page's call to window.external (UI thread).
  QJsonValue InvokeExternal(const QString& name, const QJsonArray& arguments, bool* found);

 signals:
  // The page finished loading, or failed to.
  void documentStateChanged();

 protected:
  // True (the default): no context menu. False shows the browser's own menu.
  virtual bool OnHtmlContextMenu(const QWebEngineContextMenuRequest* request);
  virtual void OnBrowserDocumentComplete(const QUrl&) {}
  virtual void OnBrowserDownloadBegin() {}
  virtual void OnBrowserDownloadComplete() {}
  virtual void OnBrowserProgressChange(int /*progress*/, int /*maximum*/) {}
  virtual void OnBrowserStatusTextChange(const QString&) {}
  virtual void OnBrowserTitleChange(const QString&) {}
  // Addresses the page tried to open, in a new window or in its own place: the view shows
  // the program's own pages only, so these are the derived view's to open (or not).
  virtual void OnBrowserNewWindow3(const QUrl&) {}
  virtual void OnBrowserWindowClosing() {}

  // When the renderer that showed the view ends (it crashed or was killed) the page is loaded
  // again, and gets again the calls it had been sent, as the rule says for each function name
  // (see Replay). Without a rule the page is only loaded again.
  void SetReplayRule(ReplayRule rule) { replayRule_ = std::move(rule); }
  // True while that page reports complete (OnBrowserDocumentComplete), the calls replayed.
  bool IsRestoring() const { return restoring_; }
  // Then: what the view keeps itself goes to the page here.
  virtual void OnPageRestored() {}

  void focusInEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The UI font and the palette's colours for the page.
  void ApplyLook();
  QString LookStyleSheet() const;
  enum class State { Loading, Complete, Failed };
  friend class DHTMLViewHandle;
  void RunRequest(std::unique_ptr<ScriptCallRequest> request);
  void OnLoadFinished(bool ok);
  void OnPageReady();
  void OnRendererGone();
  // A call the page was sent, kept for a fresh page as the replay rule says.
  void NoteSent(const std::wstring& name, const QJsonArray& arguments);
  QString ShimSource() const;
  // Runs the calls without an answer made so far, as one script.
  void FlushBatch();
  // Runs script and waits (bounded) for its value.
  QVariant RunScriptSync(const QString& script);
  void RunScriptAsync(const QString& script);

  bool selectableText_;
  std::wstring page_;
  QWebEngineView* view_ = nullptr;
  State state_ = State::Loading;
  bool dying_ = false;
  int viewId_;
  std::map<QString, ExternalMethod> external_;
  std::map<int, std::function<bool()>> elementHandlers_;
  int nextHandler_ = 1;
  std::deque<std::unique_ptr<ScriptCallRequest>> pending_;
  QString batch_;  // calls without an answer, not sent yet
  bool flushPosted_ = false;
  std::shared_ptr<DHTMLViewHandle> handle_;
  ReplayRule replayRule_;
  std::vector<std::pair<std::wstring, QJsonArray>> kept_;
  std::map<std::wstring, QJsonArray> latest_;
  bool restoring_ = false;
  int loads_ = 0;  // loads started
};

namespace DHTML {

// Arguments in script order: the page function receives (first, ..., last).
QJsonValue ToScriptValue(const std::wstring& text);
QJsonValue ToScriptValue(const wchar_t* text);
inline QJsonValue ToScriptValue(const QJsonValue& value) { return value; }
inline QJsonValue ToScriptValue(const QString& value) { return value; }
inline QJsonValue ToScriptValue(bool value) { return value; }
inline QJsonValue ToScriptValue(int value) { return value; }
inline QJsonValue ToScriptValue(unsigned value) { return static_cast<qint64>(value); }
inline QJsonValue ToScriptValue(int64_t value) { return static_cast<qint64>(value); }
inline QJsonValue ToScriptValue(double value) { return value; }
template <typename... Values>
QJsonArray MakeScriptArgs(const Values&... values) {
  return QJsonArray{ToScriptValue(values)...};
}

// Text from outside as HTML, for element content and for attribute values between quotes:
// "&", "<", ">", the double quote and the apostrophe become character references.
std::wstring EscapeHtml(std::wstring_view text);

// The link menu: 2 open in a console tab (default), 3 open in the web browser, 1 copy. The
// chooser shows the menu and answers the chosen command, 0 for none; tests put their own.
using MenuChooser = std::function<int(const std::vector<std::pair<int, std::wstring>>& items)>;
// What the chosen command does with the link; the console's tab opener for command 2.
struct LinkActions {
  std::function<bool(const std::wstring& url)> openInTab;
};
// True when nothing was chosen; else the result of the command. The desktop's opener gets only
// the addresses that may leave the program.
bool ShowHyperlinkMenu(const QUrl& link, const LinkActions& actions,
                       const MenuChooser& chooser = {});

}  // namespace DHTML
}  // namespace Telvar
