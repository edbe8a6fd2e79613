#include "console/visitors/BasicVisitorBrowserPane.h"

#include <QWebEngineContextMenuRequest>

#include "common/StringUtil.h"
#include "common/SystemHelpers.h"
#include "common/TextForms.h"
#include "platform/core/OpenTargets.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

BrowserTabOpener& TabOpener() {
  static BrowserTabOpener opener;
  return opener;
}

}  // namespace

// The pane's window: the page and the browser's hooks, handed to the pane.
class VisitorPaneWidget final : public Telvar::DHTMLDialog {
 public:
  VisitorPaneWidget(BasicVisitorBrowserPane& pane, const std::wstring& page, QWidget* parent)
      : Telvar::DHTMLDialog(true, parent), pane_(pane) {
    SetPage(page);
  }

 protected:
  void OnBrowserDocumentComplete(const QUrl&) override { pane_.OnDocumentComplete(); }
  void showEvent(QShowEvent* event) override {
    Telvar::DHTMLDialog::showEvent(event);
    pane_.OnShown();
  }
  void OnBrowserNewWindow3(const QUrl& url) override { pane_.OnNewWindow3(url); }
  bool OnHtmlContextMenu(const QWebEngineContextMenuRequest* request) override {
    return pane_.ShowContextMenu(request ? request->linkUrl() : QUrl());
  }

 private:
  BasicVisitorBrowserPane& pane_;  // deletes this window when it goes
};

BasicVisitorBrowserPane::BasicVisitorBrowserPane() = default;

BasicVisitorBrowserPane::~BasicVisitorBrowserPane() { delete widget_.data(); }

QWidget* BasicVisitorBrowserPane::Create(const std::wstring& page, QWidget* parent) {
  if (widget_) return widget_;
  // A path into the html folder becomes the page's name there; the scheme serves nothing else.
  std::wstring name = page;
  const std::wstring folder = PathJoin(Telvar::DHTMLDialog::ResourceFolder(), L"html") + L"/";
  if (name.starts_with(folder)) name.erase(0, folder.size());
  if (name.empty() || name.front() == L'/' || name.find(L"..") != std::wstring::npos)
    return nullptr;
  auto* widget = new VisitorPaneWidget(*this, name, parent);
  if (!widget->Create(parent)) {
    delete widget;
    return nullptr;
  }
  widget_ = widget;
  return widget;
}

QWidget* BasicVisitorBrowserPane::GetWindow() const { return widget_.data(); }

Telvar::DHTMLDialog* BasicVisitorBrowserPane::GetView() const { return widget_.data(); }

void BasicVisitorBrowserPane::SetBody(const std::wstring& html) {
  if (widget_) widget_->SetBodyHTML(html, true);
}

void BasicVisitorBrowserPane::RenderVisitor(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!widget_) return;
  visitor_ = visitor;
  // A pane behind another tab is filled when it shows: the web engine may leave scripts for a
  // page that is not shown unanswered, and nobody looks at it meanwhile.
  if (!widget_->isVisible()) {
    stale_ = true;
    return;
  }
  stale_ = false;
  // Every update of the account renders the selected visitor again; a page that would show the
  // same markup is left alone, so a quiet console redraws nothing.
  std::wstring html = BuildHtml(visitor.get());
  if (html == shownBody_) return;
  SetBody(html);
  shownBody_ = std::move(html);
}

void BasicVisitorBrowserPane::OnShown() {
  if (stale_) RenderVisitor(visitor_);
}

void BasicVisitorBrowserPane::AddZebra(std::wstring& className) {
  if (++rowCount_ % 2 == 1) className += L" zebra";
}

void BasicVisitorBrowserPane::OnDocumentComplete() {
  // A body set while the page was still loading may have been overtaken by the load.
  shownBody_.clear();
  RenderVisitor(visitor_);
}

void BasicVisitorBrowserPane::OnNewWindow3(const QUrl& url) {
  const BrowserTabOpener& opener = TabOpener();
  if (opener && url.isValid()) opener(Platform::FromQString(url.toString(QUrl::FullyEncoded)));
}

bool BasicVisitorBrowserPane::ShowContextMenu(const QUrl& link) {
  if (link.isEmpty()) return true;  // no menu off a link
  Telvar::DHTML::LinkActions actions;
  actions.openInTab = [](const std::wstring& url) {
    const BrowserTabOpener& opener = TabOpener();
    return opener && opener(url);
  };
  Telvar::DHTML::ShowHyperlinkMenu(link, actions, menuChooser_);
  return true;
}

void BasicVisitorBrowserPane::SetBrowserTabOpener(BrowserTabOpener opener) {
  TabOpener() = std::move(opener);
}

std::wstring BasicVisitorBrowserPane::LinkHtml(std::wstring_view address) {
  const std::wstring escaped = Telvar::DHTML::EscapeHtml(address);
  if (Platform::SchemeOf(address).empty() || !IsOpenableTarget(address)) return escaped;
  return L"<a href=\"" + escaped + L"\" target=\"_blank\">" + escaped + L"</a>";
}

std::wstring BasicVisitorBrowserPane::NoInformationRow() {
  return L"<tr><td class=\"norm\" align=\"center\">" +
         Telvar::DHTML::EscapeHtml(LangString(L"IDS_INFO_NOINFO")) + L"</td></tr>";
}

std::wstring BasicVisitorBrowserPane::DateTimeText(const VisitorDateTime& time) {
  return time.valid ? GetDateTimeFormat(time.local) : std::wstring();
}

}  // namespace QN
