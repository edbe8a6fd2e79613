// Option pages and the option sheet: a list of page titles beside the current page, with OK,
// Cancel and Apply. Pages report edits; Apply asks every modified page to store its values and
// then tells the subscribers which pages applied.
#pragma once

#include <QIcon>
#include <QListWidget>
#include <QStackedLayout>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"

namespace Telvar {

class ListPropSheet;

class ListPropPage : public Dialog {
  Q_OBJECT

 public:
  ListPropPage(unsigned templateId, std::wstring title);

  // Asked by the sheet's Cancel, before another page is selected, by the wizard's Next, and to
  // store the page's values. All answer true by default.
  virtual bool CanCancel() { return true; }
  virtual bool CanLeave() { return true; }
  virtual bool CanAdvance() { return true; }
  virtual bool OnApply() { return true; }
  // Builds the page's controls; called once, the first time the page is shown.
  virtual void OnInitDialog() {}
  // Called by the sheet's Cancel after CanCancel agreed.
  virtual void OnCancel() {}

  void SetModified(bool modified);
  bool IsModified() const { return modified_; }
  void SetIgnoreChanges(bool ignore) { ignoreChanges_ = ignore; }
  void SetNeedsRestart(bool needsRestart) { needsRestart_ = needsRestart; }
  bool NeedsRestart() const { return needsRestart_; }
  ListPropSheet* GetSheet() const { return sheet_; }
  unsigned templateId() const { return templateId_; }
  const std::wstring& title() const { return title_; }
  bool IsCreated() const { return created_; }
  // Creates the page inside `container` on first use.
  void EnsureCreated(QWidget* container, const QPoint& origin);

 private:
  friend class ListPropSheet;
  unsigned templateId_;
  std::wstring title_;
  QIcon icon_;
  bool needsRestart_ = false;
  bool modified_ = false;
  bool ignoreChanges_ = false;
  bool created_ = false;
  ListPropSheet* sheet_ = nullptr;
};

class PropSubscriber {
 public:
  virtual ~PropSubscriber() = default;
  virtual void OnPropertyChanged(int key, int value, void* data) = 0;
};

struct PropSubscription {
  PropSubscriber* subscriber = nullptr;
  const unsigned* keys = nullptr;  // owned by the caller; must outlive the sheet
  unsigned keyCount = 0;
};

// The page list: a click beside the rows does nothing, and a click on a row changes the page only
// when the current page may be left.
class ListPropSheetList : public QListWidget {
  Q_OBJECT

 public:
  explicit ListPropSheetList(ListPropSheet* sheet);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ListPropSheet* sheet_;
};

class ListPropSheet : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kPageList = 1000, kOk = 1, kCancel = 2, kApply = 1003;

  explicit ListPropSheet(QWidget* parent = nullptr);
  // The caller owns the pages: they are handed back before the sheet's window goes.
  ~ListPropSheet() override;

  void SetTitle(const std::wstring& title) { title_ = title; }
  // The room for a page, in dialog units of the sheet's font; the sheet may grow beyond it.
  void SetPageSize(int cx, int cy);
  void AddPage(ListPropPage* page, const QIcon& icon = {});
  void Subscribe(std::unique_ptr<PropSubscription> subscription);
  void SetActivePage(int index);
  // Runs the sheet modally: 1 (OK) or 2 (Cancel).
  int Run();
  void NotifySubscribers(int key, int value, void* data);

  bool Apply();
  void EnableApply(bool enable);
  ListPropPage* currentPage() const { return current_; }
  const std::vector<ListPropPage*>& pages() const { return pages_; }
  // Builds the window (Run does it too); tests drive the sheet without a modal loop.
  void Build();

 protected:
  void reject() override;

 private:
  friend class ListPropSheetList;
  void ShowPage(int row);
  void Ok();
  bool AnyPageIcon() const;

  std::wstring title_;
  std::vector<ListPropPage*> pages_;
  std::vector<std::unique_ptr<PropSubscription>> subscriptions_;
  ListPropSheetList* list_ = nullptr;
  int activeIndex_ = 0;
  ListPropPage* current_ = nullptr;
  QWidget* pageArea_ = nullptr;
  QStackedLayout* pageStack_ = nullptr;
  int pageWidth_ = 240, pageHeight_ = 215;
  bool built_ = false;
};

}  // namespace Telvar
