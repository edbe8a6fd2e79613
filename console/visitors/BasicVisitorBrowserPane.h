// The base of the panes that show one visitor as HTML (its information and the pages it
// visited): the page "grid.html" in an HTML view whose body is replaced with a table built from
// the visitor record at every rendering. Links in the panes open in the console's browser tabs;
// the pane itself never leaves its page.
//
// The pane object is held by shared pointers (the information view, each visitor chat tab); its
// window, an HTML view, is made by Create as a child of the given parent and goes with the pane
// or with the parent, whichever goes first. UI thread only.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/ui/DHTMLDialog.h"
#include "console/connection/SiteVisitor.h"

class QWebEngineContextMenuRequest;

namespace QN {

class VisitorPaneWidget;

// Opens an address in a new browser tab of the console; false when it cannot.
using BrowserTabOpener = std::function<bool(const std::wstring& url)>;

class BasicVisitorBrowserPane {
 public:
  // The page every visitor pane shows, in the program's html folder.
  static constexpr const wchar_t* kPage = L"grid.html";

  BasicVisitorBrowserPane();
  virtual ~BasicVisitorBrowserPane();
  BasicVisitorBrowserPane(const BasicVisitorBrowserPane&) = delete;
  BasicVisitorBrowserPane& operator=(const BasicVisitorBrowserPane&) = delete;

  // Makes the pane's window as a child of `parent` and starts loading `page`: the page's path in
  // the program's html folder, or its name there. The page is served through the HTML views'
  // own scheme. The window, or null when it cannot be made (a page outside the html folder).
  QWidget* Create(const std::wstring& page, QWidget* parent);
  // Null before Create and once the window has gone.
  QWidget* GetWindow() const;
  Telvar::DHTMLDialog* GetView() const;

  // Replaces the page's body with `html` once the page has loaded (posted: renderings apply in
  // the order made). `html` is markup the pane built, outside text escaped.
  void SetBody(const std::wstring& html);
  // Builds the pane's table for the visitor (may be empty) and shows it; nothing while the pane
  // has no window. The visitor is kept and shown again should the page load anew; a hidden
  // pane shows it once it is shown.
  void RenderVisitor(const std::shared_ptr<const SiteVisitor>& visitor);
  // The pane's table for the visitor (null: none), as RenderVisitor shows it.
  virtual std::wstring BuildHtml(const SiteVisitor* visitor) = 0;
  // The visitor shown last; empty for none.
  const std::shared_ptr<const SiteVisitor>& GetVisitor() const { return visitor_; }

  // Row classes alternate: every first, third, ... data row of a rendering gets " zebra".
  void AddZebra(std::wstring& className);
  void ResetRowCount() { rowCount_ = 0; }

  // The hooks of the pane's HTML view (UI thread).
  // The page has loaded: the kept visitor (none at first) is shown.
  void OnDocumentComplete();
  // The page asked for a new window (every pane link does): the address opens in a new browser
  // tab of the console and the pane stays where it is.
  void OnNewWindow3(const QUrl& url);
  // A context menu was asked for; on a link the link menu, elsewhere none. True: the browser
  // shows no menu of its own.
  bool ShowContextMenu(const QUrl& link);
  // The window was shown: a visitor kept while it was hidden is shown now.
  void OnShown();

  // Where the panes open their links: the main window's browser tabs. Set once at start-up.
  static void SetBrowserTabOpener(BrowserTabOpener opener);
  // The link menu's chooser (see Telvar::DHTML::ShowHyperlinkMenu); tests put their own.
  void SetLinkMenuChooser(Telvar::DHTML::MenuChooser chooser) { menuChooser_ = std::move(chooser); }

  // Markup helpers of the panes.
  // `address` as a link that opens in a new window, when it is an address that may leave the
  // program; else the address as plain text. Escaped either way.
  static std::wstring LinkHtml(std::wstring_view address);
  // The one centred row of a pane with no visitor to show.
  static std::wstring NoInformationRow();
  // The local date and time of a visitor's moment: short date and time without seconds.
  static std::wstring DateTimeText(const VisitorDateTime& time);

 private:
  QPointer<VisitorPaneWidget> widget_;
  std::shared_ptr<const SiteVisitor> visitor_;
  uint32_t rowCount_ = 0;
  bool stale_ = false;  // the kept visitor is not on the page yet
  std::wstring shownBody_;  // the markup last set on the page, empty until one was
  Telvar::DHTML::MenuChooser menuChooser_;
};

}  // namespace QN
