#include "common/ui/DHTMLDialog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QQuickWidget>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <string>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "common/StringUtil.h"
#include "common/SystemHelpers.h"
#include "platform/core/Files.h"
#include "platform/qt/Clipboard.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "shared/MarkupEscape.h"

namespace Telvar {

namespace {

constexpr char kScheme[] = "telvar";
constexpr char kHost[] = "app";
constexpr char kBridgePath[] = "/.bridge/";

std::wstring& ResourceFolderSetting() {
  static std::wstring folder;
  return folder;
}

// Views by id, for the page's calls back (UI thread only).
std::map<int, QPointer<DHTMLDialog>>& Views() {
  static std::map<int, QPointer<DHTMLDialog>> views;
  return views;
}

QByteArray MimeTypeOf(const QString& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"}, {".htm", "text/html"},  {".js", "text/javascript"},
      {".css", "text/css"},   {".png", "image/png"},  {".gif", "image/gif"},
      {".jpg", "image/jpeg"}, {".svg", "image/svg+xml"}, {".json", "application/json"}};
  for (const auto& [ext, type] : kTypes)
    if (path.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) return type;
  return "application/octet-stream";
}

// Serves the resource folder and answers the pages' calls; runs on the UI thread.
class SchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const QString path = url.path(QUrl::FullyDecoded);
    if (url.host() != QLatin1String(kHost)) return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    if (path.startsWith(QLatin1String(kBridgePath))) return Bridge(job, url);
    // Only files below the folder: no "..", no empty or hidden segments.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
      if (part.startsWith(QLatin1Char('.')))
        return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    if (parts.isEmpty()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    const std::wstring file =
        PathJoin(DHTMLDialog::ResourceFolder(), Platform::FromQString(parts.join(QLatin1Char('/'))));
    auto bytes = Platform::ReadWholeFile(file);
    if (!bytes) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    Reply(job, MimeTypeOf(path), QByteArray::fromStdString(*bytes));
  }

 private:
  static void Reply(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& body) {
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(type, buffer);
  }

  // "/.bridge/<view id>/<method>?args=<JSON array>" -> {"r": result}
  static void Bridge(QWebEngineUrlRequestJob* job, const QUrl& url) {
    const QStringList parts =
        url.path(QUrl::FullyDecoded).mid(int(strlen(kBridgePath))).split(QLatin1Char('/'));
    if (parts.size() != 2) return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    auto it = Views().find(parts[0].toInt());
    DHTMLDialog* view = it == Views().end() ? nullptr : it->second.data();
    if (!view) return job->fail(QWebEngineUrlRequestJob::RequestAborted);
    const QString json = QUrlQuery(url).queryItemValue(QStringLiteral("args"), QUrl::FullyDecoded);
    const QJsonDocument args = QJsonDocument::fromJson(json.toUtf8());
    bool found = false;
    const QJsonValue result = view->InvokeExternal(parts[1], args.array(), &found);
    if (!found) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    QJsonObject answer;
    if (!result.isUndefined()) answer.insert(QStringLiteral("r"), result);
    Reply(job, "application/json", QJsonDocument(answer).toJson(QJsonDocument::Compact));
  }
};

// The views show the program's own pages only: any other address the page tries to open is
// handed to the view (which may open it in a tab or the browser) and the page stays.
class ViewPage final : public QWebEnginePage {
 public:
  ViewPage(QObject* parent, std::function<void(const QUrl&)> leaving)
      : QWebEnginePage(parent), leaving_(std::move(leaving)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost)) return true;
    if (isMainFrame) leaving_(url);
    return false;
  }

 private:
  std::function<void(const QUrl&)> leaving_;
};

void InstallSchemeHandler() {
  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  if (profile->urlSchemeHandler(kScheme)) return;
  static auto* handler = new SchemeHandler(QCoreApplication::instance());
  profile->installUrlSchemeHandler(kScheme, handler);
}

QString Json(const QJsonValue& value) {
  QJsonArray wrap{value};
  const QByteArray text = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString Json(const std::wstring& text) { return Json(QJsonValue(Platform::ToQString(text))); }

// The call of a global function by name; undefined when there is none or it throws.
QString CallSource(const std::wstring& name, const QJsonArray& arguments) {
  return QStringLiteral(
             "(function(){try{var f=window[%1];if(typeof f!=='function')return undefined;"
             "return f.apply(window,%2);}catch(e){return undefined;}})()")
      .arg(Json(name),
           QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
}

// The engine hands each frame of a page to the view's drawing surface and waits until the
// surface has drawn it before it sends the next. A surface hidden while a frame was on its way
// (its tab switched away at that moment) never draws it, and the engine's frame clock then ticks
// sixty times a second for as long as the view stays hidden: a chat in a tab behind the current
// one kept the program busy all day. The surface arms its update timer when a frame comes; when
// that timer runs while the surface is hidden, drawing the surface once off screen takes the
// frame. The surface is made anew with each page process, so each new one is watched.
class HiddenFrameTaker final : public QObject {
 public:
  explicit HiddenFrameTaker(QWebEngineView* view) : QObject(view), view_(view) {
    view->installEventFilter(this);
    WatchSurfaces();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_) {
      // A child is not made yet when it is added: look once it is.
      if (event->type() == QEvent::ChildAdded)
        QMetaObject::invokeMethod(this, [this] { WatchSurfaces(); }, Qt::QueuedConnection);
      return false;
    }
    auto* surface = qobject_cast<QQuickWidget*>(watched);
    if (event->type() == QEvent::Timer && surface && !surface->isVisible() && !taking_) {
      taking_ = true;
      QMetaObject::invokeMethod(
          this,
          [this, surface = QPointer<QQuickWidget>(surface)] {
            taking_ = false;
            if (surface && !surface->isVisible()) surface->grabFramebuffer();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void WatchSurfaces() {
    for (QQuickWidget* surface : view_->findChildren<QQuickWidget*>(Qt::FindDirectChildrenOnly))
      surface->installEventFilter(this);  // once: a filter installed again only moves up
  }

  QWebEngineView* view_;
  bool taking_ = false;
};

}  // namespace

namespace {

// Runs `work` with the view on the UI thread, after what was posted before; nothing when the
// view has gone by then (the work and what it holds are freed unrun).
void PostToView(std::shared_ptr<DHTMLViewHandle> handle,
                std::function<void(DHTMLDialog&)> work) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [handle = std::move(handle), work = std::move(work)] {
        if (DHTMLDialog* view = handle->View()) work(*view);
      },
      Qt::QueuedConnection);
}

}  // namespace

DHTMLDialog* DHTMLViewHandle::View() const {
  DHTMLDialog* view = view_.data();
  return view && !view->dying_ ? view : nullptr;
}

void DHTMLViewHandle::PostScriptCall(std::unique_ptr<ScriptCallRequest> request) {
  std::shared_ptr<ScriptCallRequest> held(std::move(request));
  PostToView(shared_from_this(), [held](DHTMLDialog& view) {
    view.RunRequest(std::make_unique<ScriptCallRequest>(std::move(*held)));
  });
}

void DHTMLViewHandle::PostBodyHTML(std::wstring html) {
  PostToView(shared_from_this(), [html = std::move(html)](DHTMLDialog& view) {
    view.SetBodyHTML(html, false);
  });
}

void DHTMLViewHandle::PostInsertBodyHTML(std::wstring where, std::wstring html) {
  PostToView(shared_from_this(),
             [where = std::move(where), html = std::move(html)](DHTMLDialog& view) {
               view.InsertBodyHTML(where, html);
             });
}

void DHTMLDialog::RegisterScheme() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme) return;
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void DHTMLDialog::ShareRendererProcesses() {
  static constexpr char kFlag[] = "--process-per-site";
  const char* set = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string flags = set ? set : "";
  if (flags.find(kFlag) != std::string::npos) return;
  if (!flags.empty()) flags += ' ';
  flags += kFlag;
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

void DHTMLDialog::SetResourceFolder(const std::wstring& folder) { ResourceFolderSetting() = folder; }

std::wstring DHTMLDialog::ResourceFolder() {
  if (!ResourceFolderSetting().empty()) return ResourceFolderSetting();
  return PathJoin(GetProgramFolder(), L"resources");
}

QUrl DHTMLDialog::PageUrl(const std::wstring& page) {
  QUrl url;
  url.setScheme(kScheme);
  url.setHost(kHost);
  url.setPath(QStringLiteral("/html/") + Platform::ToQString(page));
  return url;
}

DHTMLDialog::DHTMLDialog(bool selectableText, QWidget* parent)
    : QWidget(parent), selectableText_(selectableText), handle_(std::make_shared<DHTMLViewHandle>()) {
  static int nextId = 1;
  viewId_ = nextId++;
  Views()[viewId_] = this;
  handle_->view_ = this;
  setFocusPolicy(Qt::StrongFocus);
}

DHTMLDialog::~DHTMLDialog() {
  dying_ = true;
  Views().erase(viewId_);
  pending_.clear();  // queued calls go unrun
  delete view_;      // before the base goes: late script results find the view dying
  view_ = nullptr;
}

void DHTMLDialog::AddExternalMethod(const QString& name, ExternalMethod method) {
  external_[name] = std::move(method);
}

QJsonValue DHTMLDialog::InvokeExternal(const QString& name, const QJsonArray& arguments,
                                       bool* found) {
  if (name == QLatin1String("__telvarEvent")) {
    auto it = elementHandlers_.find(arguments.at(0).toInt());
    *found = it != elementHandlers_.end();
    return *found ? QJsonValue(it->second()) : QJsonValue();
  }
  auto it = external_.find(name);
  *found = it != external_.end();
  return *found ? it->second(arguments) : QJsonValue(QJsonValue::Undefined);
}

QString DHTMLDialog::ShimSource() const {
  QJsonArray names;
  for (const auto& [name, method] : external_) names.append(name);
  return QStringLiteral(R"JS((function(){
  var base = '%1://%2%3%4/';
  function url(n, a) {
    return base + encodeURIComponent(n) + '?args=' + encodeURIComponent(JSON.stringify(a));
  }
  function call(n, a) {
    try {
      var x = new XMLHttpRequest();
      x.open('GET', url(n, a), false);
      x.send(null);
      if (x.status !== 200) return undefined;
      return JSON.parse(x.responseText).r;
    } catch (e) { return undefined; }
  }
  // The object the page finds as window.external, filled in: a page whose own scripts ran
  // before this one (it happens in a renderer started anew) may already hold on to it.
  var ext = window.external && typeof window.external === 'object' ? window.external : {};
  %5.forEach(function(n) {
    ext[n] = function() { return call(n, Array.prototype.slice.call(arguments)); };
  });
  ext.callAsync = function(n) {
    var a = Array.prototype.slice.call(arguments, 1);
    return new Promise(function(resolve) {
      var x = new XMLHttpRequest();
      x.open('GET', url(n, a), true);
      x.onloadend = function() {
        try { resolve(x.status === 200 ? JSON.parse(x.responseText).r : undefined); }
        catch (e) { resolve(undefined); }
      };
      x.send(null);
    });
  };
  ext.__telvarEvent = function(id) { return call('__telvarEvent', [id]); };
  if (window.external !== ext)
    Object.defineProperty(window, 'external', {value: ext, configurable: true, writable: true});
  if (%6) {
    var unselectable = function() {
      var s = document.createElement('style');
      s.textContent = '*{-webkit-user-select:none;user-select:none}';
      document.head.appendChild(s);
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', unselectable);
    else unselectable();
  }
})();)JS")
      .arg(QLatin1String(kScheme), QLatin1String(kHost), QLatin1String(kBridgePath))
      .arg(viewId_)
      .arg(QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)))
      .arg(selectableText_ ? QStringLiteral("false") : QStringLiteral("true"));
}

bool DHTMLDialog::Create(QWidget* parent) {
  if (parent) setParent(parent);
  if (view_) return true;
  InstallSchemeHandler();
  view_ = new QWebEngineView(this);
  view_->setPage(new ViewPage(view_, [this](const QUrl& url) {
    QMetaObject::invokeMethod(this, [this, url] { OnBrowserNewWindow3(url); },
                              Qt::QueuedConnection);
  }));
  view_->setAcceptDrops(false);  // dropped files are not opened by the page
  new HiddenFrameTaker(view_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  QWebEnginePage* page = view_->page();
  QWebEngineScript shim;
  shim.setName(QStringLiteral("telvar-external"));
  shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
  shim.setWorldId(QWebEngineScript::MainWorld);
  shim.setRunsOnSubFrames(false);
  shim.setSourceCode(ShimSource());
  page->scripts().insert(shim);
  ApplyLook();

  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (OnHtmlContextMenu(view_->lastContextMenuRequest())) return;
    QMenu* menu = view_->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view_->mapToGlobal(at));
  });
  // Only loads of the program's own pages change the document's state: a refused address
  // leaves the page as it was.
  connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.url().scheme() != QLatin1String(kScheme)) return;
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        FlushBatch();  // to the page they were made for
        ++loads_;
        state_ = State::Loading;
        OnBrowserDownloadBegin();
        break;
      case QWebEngineLoadingInfo::LoadSucceededStatus: OnLoadFinished(true); break;
      default: OnLoadFinished(false); break;
    }
  });
  connect(page, &QWebEnginePage::loadProgress, this,
          [this](int progress) { OnBrowserProgressChange(progress, 100); });
  connect(page, &QWebEnginePage::titleChanged, this,
          [this](const QString& title) { OnBrowserTitleChange(title); });
  connect(page, &QWebEnginePage::linkHovered, this,
          [this](const QString& url) { OnBrowserStatusTextChange(url); });
  connect(page, &QWebEnginePage::windowCloseRequested, this, [this] { OnBrowserWindowClosing(); });
  // A renderer that ended took the document with it; one that ended normally was let go.
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            if (status != QWebEnginePage::NormalTerminationStatus)
              QMetaObject::invokeMethod(this, [this] { OnRendererGone(); }, Qt::QueuedConnection);
          });
  connect(page, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { OnBrowserNewWindow3(request.requestedUrl()); });
  view_->load(PageUrl(page_));
  return true;
}

QString DHTMLDialog::LookStyleSheet() const {
  const QPalette& pal = palette();
  const bool dark = pal.color(QPalette::Base).lightnessF() < 0.5;
  const auto css = [&](QPalette::ColorRole role) { return pal.color(role).name(QColor::HexRgb); };
  // The program's pages draw with these variables; a page's own rules still win over them.
  return QStringLiteral(
             ":root{color-scheme:%1;--telvar-base:%2;--telvar-text:%3;--telvar-window:%4;"
             "--telvar-window-text:%5;--telvar-highlight:%6;--telvar-highlighted-text:%7;"
             "--telvar-link:%8;--telvar-mid:%9}"
             "html{background:var(--telvar-base);color:var(--telvar-text)}"
             "a{color:var(--telvar-link)}")
      .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), css(QPalette::Base),
           css(QPalette::Text), css(QPalette::Window), css(QPalette::WindowText),
           css(QPalette::Highlight), css(QPalette::HighlightedText), css(QPalette::Link),
           css(QPalette::Mid));
}

void DHTMLDialog::ApplyLook() {
  if (!view_) return;
  QWebEnginePage* page = view_->page();
  // The page's text in the UI font, family and size.
  const QFont ui = font();
  QWebEngineSettings* settings = page->settings();
  for (auto family : {QWebEngineSettings::StandardFont, QWebEngineSettings::SansSerifFont})
    settings->setFontFamily(family, ui.family());
  const double points = ui.pointSizeF() > 0 ? ui.pointSizeF() : ui.pixelSize() * 72.0 / 96.0;
  settings->setFontSize(QWebEngineSettings::DefaultFontSize, int(std::lround(points * 96.0 / 72.0)));
  page->setBackgroundColor(palette().color(QPalette::Base));

  const QString sheet = QString::fromUtf8(
      QJsonDocument(QJsonArray{LookStyleSheet()}).toJson(QJsonDocument::Compact));
  const QString source = QStringLiteral(R"JS((function(){
  var css = %1[0];
  function put() {
    var s = document.getElementById('telvar-look');
    if (!s) {
      s = document.createElement('style');
      s.id = 'telvar-look';
      var head = document.head || document.documentElement;
      head.insertBefore(s, head.firstChild);
    }
    s.textContent = css;
  }
  if (document.head) put(); else document.addEventListener('DOMContentLoaded', put);
})();)JS").arg(sheet);
  const QString name = QStringLiteral("telvar-look");
  for (const QWebEngineScript& old : page->scripts().find(name)) page->scripts().remove(old);
  QWebEngineScript look;
  look.setName(name);
  look.setInjectionPoint(QWebEngineScript::DocumentCreation);
  look.setWorldId(QWebEngineScript::MainWorld);
  look.setRunsOnSubFrames(false);
  look.setSourceCode(source);
  page->scripts().insert(look);
  RunScriptAsync(source);  // the page shown now follows
}

void DHTMLDialog::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) ApplyLook();
}

void DHTMLDialog::OnLoadFinished(bool ok) {
  if (!ok) {
    OnBrowserDownloadComplete();
    state_ = State::Failed;
    emit documentStateChanged();
    return;
  }
  // The bridge's script and the look go into every page as it is made; a renderer started
  // anew (after one ended) has been seen to make a page without them. They are run in it now.
  QPointer<DHTMLDialog> self(this);
  view_->page()->runJavaScript(
      QStringLiteral("typeof window.external.__telvarEvent"),
      [self, load = loads_](const QVariant& type) {
        // An answer about a page another load has replaced meanwhile counts for nothing.
        if (!self || self->dying_ || !self->view_ || self->loads_ != load) return;
        const bool missing = type.toString() != QLatin1String("function");
        if (missing) self->view_->page()->runJavaScript(self->ShimSource());
        self->OnPageReady();
        if (missing && self) self->ApplyLook();
      });
}

void DHTMLDialog::OnPageReady() {
  OnBrowserDownloadComplete();
  state_ = State::Complete;
  emit documentStateChanged();
  // A page loaded again after its renderer ended first gets what the lost one had been sent;
  // the calls made meanwhile come after.
  if (restoring_) {
    const auto replay = [this](const std::wstring& name, const QJsonArray& arguments) {
      auto request = std::make_unique<ScriptCallRequest>();
      request->name = name;
      request->arguments = arguments;
      RunRequest(std::move(request));  // kept again as it goes
    };
    for (const auto& [name, arguments] : std::exchange(kept_, {})) replay(name, arguments);
    for (const auto& [name, arguments] : std::exchange(latest_, {})) replay(name, arguments);
  }
  // Calls made before the page was ready, in the order they were made.
  while (!pending_.empty() && state_ == State::Complete) {
    std::unique_ptr<ScriptCallRequest> request = std::move(pending_.front());
    pending_.pop_front();
    RunRequest(std::move(request));
  }
  OnBrowserDocumentComplete(view_->url());
  if (std::exchange(restoring_, false)) OnPageRestored();
}

void DHTMLDialog::OnRendererGone() {
  if (dying_ || !view_) return;
  restoring_ = true;
  batch_.clear();  // went with the page, as if sent; the fresh page is told by the replay rule
  state_ = State::Loading;  // calls made from now on wait for the fresh page
  view_->load(PageUrl(page_));
}

void DHTMLDialog::NoteSent(const std::wstring& name, const QJsonArray& arguments) {
  if (!replayRule_) return;
  switch (replayRule_(name)) {
    case Replay::Skip: break;
    case Replay::Keep: kept_.emplace_back(name, arguments); break;
    case Replay::Latest: latest_[name] = arguments; break;
    case Replay::Restart: kept_.clear(); break;
  }
}

bool DHTMLDialog::WaitForDocument(int timeoutMs) {
  if (state_ == State::Complete) return true;
  if (!view_ || state_ == State::Failed) return false;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &DHTMLDialog::documentStateChanged, &loop, &QEventLoop::quit);
  QPointer<DHTMLDialog> self(this);
  timer.start(timeoutMs);
  // Once the program is ending, a nested loop returns at once without running anything (the
  // timer included): give up rather than spin.
  while (self && !dying_ && state_ == State::Loading && timer.isActive())
    if (loop.exec() < 0) break;
  return self && state_ == State::Complete;
}

void DHTMLDialog::FlushBatch() {
  if (batch_.isEmpty()) return;
  const QString script = std::exchange(batch_, QString());
  if (view_ && state_ == State::Complete) view_->page()->runJavaScript(script);
}

QVariant DHTMLDialog::RunScriptSync(const QString& script) {
  FlushBatch();  // what was asked before runs before
  struct Result {
    QEventLoop loop;
    QVariant value;
    bool done = false;
  };
  auto result = std::make_shared<Result>();
  std::weak_ptr<Result> weak = result;  // a late answer must not touch a finished wait
  view_->page()->runJavaScript(script, [weak](const QVariant& value) {
    if (auto r = weak.lock()) {
      r->value = value;
      r->done = true;
      r->loop.quit();
    }
  });
  if (!result->done) {
    QTimer::singleShot(kScriptWaitMs, &result->loop, &QEventLoop::quit);
    result->loop.exec();
  }
  return result->value;
}

void DHTMLDialog::RunScriptAsync(const QString& script) {
  FlushBatch();
  if (view_ && state_ == State::Complete) view_->page()->runJavaScript(script);
}

QVariant DHTMLDialog::CallScript(const std::wstring& name, const QJsonArray& arguments) {
  if (!view_ || !WaitForDocument()) return {};
  NoteSent(name, arguments);
  return RunScriptSync(CallSource(name, arguments));
}

void DHTMLDialog::RunRequest(std::unique_ptr<ScriptCallRequest> request) {
  if (dying_) return;
  if (state_ != State::Complete || !view_) {
    pending_.push_back(std::move(request));
    return;
  }
  NoteSent(request->name, request->arguments);
  if (!request->callback) {
    // Calls that want no answer go to the page together, after the others posted with them:
    // one message to the renderer instead of one each, and none back. Each call keeps its own
    // guard, so one that throws stops none of the others.
    batch_ += CallSource(request->name, request->arguments);
    batch_ += QLatin1Char(';');
    if (!std::exchange(flushPosted_, true))
      QMetaObject::invokeMethod(
          this,
          [this] {
            flushPosted_ = false;
            FlushBatch();
          },
          Qt::QueuedConnection);
    return;
  }
  FlushBatch();
  QPointer<DHTMLDialog> self(this);
  ScriptCallback callback = std::move(request->callback);
  const uint32_t user = request->userValue;
  view_->page()->runJavaScript(
      CallSource(request->name, request->arguments),
      [self, callback = std::move(callback), user](const QVariant& result) {
        if (self && !self->dying_ && callback) callback(result, user);
      });
}

QVariant DHTMLDialog::CallScriptFunction(const std::wstring& name, const QJsonArray& arguments,
                                         bool async, ScriptCallback callback,
                                         uint32_t userValue) {
  if (!async) return CallScript(name, arguments);
  auto request = std::make_unique<ScriptCallRequest>();
  request->name = name;
  request->arguments = arguments;
  request->callback = std::move(callback);
  request->userValue = userValue;
  handle_->PostScriptCall(std::move(request));
  return {};
}

QVariant DHTMLDialog::CallScriptFunction1(const std::wstring& name, const QJsonValue& argument,
                                          bool async, ScriptCallback callback,
                                          uint32_t userValue) {
  return CallScriptFunction(name, QJsonArray{argument}, async, std::move(callback), userValue);
}

QVariant DHTMLDialog::CallScriptFunction0(const std::wstring& name, bool async,
                                          ScriptCallback callback, uint32_t userValue) {
  return CallScriptFunction(name, QJsonArray{}, async, std::move(callback), userValue);
}

void DHTMLDialog::SetBodyHTML(const std::wstring& html, bool async) {
  if (async) return handle_->PostBodyHTML(html);
  if (!WaitForDocument()) return;
  RunScriptSync(QStringLiteral("document.body.innerHTML=%1;").arg(Json(html)));
}

void DHTMLDialog::InsertBodyHTML(const std::wstring& where, const std::wstring& html) {
  if (!WaitForDocument()) return;
  RunScriptSync(QStringLiteral("try{document.body.insertAdjacentHTML(%1,%2);}catch(e){}")
                    .arg(Json(where), Json(html)));
}

void DHTMLDialog::InsertBodyText(const std::wstring& where, const std::wstring& text) {
  InsertBodyHTML(where, EscapeMarkupText(text));
}

bool DHTMLDialog::SetElementText(const std::wstring& id, const std::wstring& text) {
  if (!WaitForDocument()) return false;
  return RunScriptSync(QStringLiteral("(function(){var e=document.getElementById(%1);"
                                      "if(!e)return false;e.textContent=%2;return true;})()")
                           .arg(Json(id), Json(text)))
      .toBool();
}

bool DHTMLDialog::CreateAndInsertElement(const DHTMLElementSpec& spec) {
  if (!WaitForDocument()) return false;
  return RunScriptSync(
             QStringLiteral(
                 "(function(){try{var p=%1?document.getElementById(%1):document.body;"
                 "if(!p)return false;var e=document.createElement(%2);"
                 "if(!p.insertAdjacentElement(%3,e))return false;e.id=%4;e.className=%5;"
                 "return true;}catch(x){return false;}})()")
                 .arg(Json(spec.parentId), Json(spec.tagName), Json(spec.where), Json(spec.id),
                      Json(spec.className)))
      .toBool();
}

bool DHTMLDialog::RemoveElement(const std::wstring& id) {
  if (!WaitForDocument()) return false;
  return RunScriptSync(QStringLiteral("(function(){var e=document.getElementById(%1);"
                                      "if(!e)return false;e.remove();return true;})()")
                           .arg(Json(id)))
      .toBool();
}

bool DHTMLDialog::AttachElementEvent(const std::wstring& id, const std::wstring& eventName,
                                     std::function<bool()> handler) {
  if (!handler || !WaitForDocument()) return false;
  const int handlerId = nextHandler_++;
  elementHandlers_[handlerId] = std::move(handler);
  const bool attached =
      RunScriptSync(QStringLiteral("(function(){var e=document.getElementById(%1);"
                                   "if(!e)return false;e.addEventListener(%2,function(ev){"
                                   "if(window.external.__telvarEvent(%3)===false)"
                                   "ev.preventDefault();});return true;})()")
                        .arg(Json(id), Json(eventName))
                        .arg(handlerId))
          .toBool();
  if (!attached) elementHandlers_.erase(handlerId);
  return attached;
}

bool DHTMLDialog::OnHtmlContextMenu(const QWebEngineContextMenuRequest*) { return true; }

void DHTMLDialog::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (view_) view_->setFocus();
}

namespace DHTML {

QJsonValue ToScriptValue(const std::wstring& text) { return Platform::ToQString(text); }
QJsonValue ToScriptValue(const wchar_t* text) { return Platform::ToQString(text ? text : L""); }

std::wstring EscapeHtml(std::wstring_view text) {
  return EscapeMarkupAttribute(text, Apostrophe::kNumeric);
}

bool ShowHyperlinkMenu(const QUrl& link, const LinkActions& actions, const MenuChooser& chooser) {
  const LangManager& lang = GlobalLangManager();
  const std::vector<std::pair<int, std::wstring>> items = {
      {2, lang.GetString(L"IDS_HYPERLINK_QN")},
      {3, lang.GetString(L"IDS_HYPERLINK_BROWSER")},
      {0, L""},  // separator
      {1, lang.GetString(L"IDS_HYPERLINK_COPY")}};
  int chosen = 0;
  if (chooser) {
    chosen = chooser(items);
  } else {
    QMenu menu;
    for (const auto& [command, text] : items) {
      if (!command) {
        menu.addSeparator();
        continue;
      }
      QAction* action = menu.addAction(Platform::ToQString(text));
      action->setData(command);
      if (command == 2) menu.setDefaultAction(action);
    }
    if (QAction* picked = menu.exec(QCursor::pos())) chosen = picked->data().toInt();
  }
  if (!chosen) return true;
  if (!link.isValid()) return false;
  const std::wstring url = Platform::FromQString(link.toString(QUrl::FullyEncoded));
  switch (chosen) {
    case 1: return CopyTextToClipboard(0, url);
    case 2: return actions.openInTab && actions.openInTab(url);
    case 3: return ShellOpen(Platform::WindowId{}, url);  // refuses what may not leave
    default: return false;
  }
}

}  // namespace DHTML
}  // namespace Telvar
