// The dialogs that edit the custom links: the list of links (add, edit, remove) and one link
// (caption and address). The link dialog fetches the site's icon on a worker and stays usable
// while it waits.
#pragma once

#include <QIcon>
#include <memory>
#include <string>

#include "common/ui/ResizableDialog.h"
#include "console/shell/CustomLinks.h"

class QTreeView;

namespace QN {

class CCustomToolbarItem : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 165;
  enum Mode { kAdd = 0, kEdit = 1 };
  enum Control {
    kOk = 1, kCancel = 2,
    kGroup = 1240, kCaptionLabel = 1236, kCaption = 1231, kUrlLabel = 1237, kUrl = 1235,
  };

  // Edits `link` in place: it changes only when the dialog ends with OK.
  CCustomToolbarItem(int mode, CustomLink* link, QWidget* parent = nullptr);

  // Runs the dialog modally: 1 (OK) or 2 (Cancel).
  int DoModal();
  // Sets the texts and fields for the mode; DoModal does it first.
  void Prepare();
  int mode() const { return mode_; }
  // An icon download is under way (OK waits for it).
  bool IsFetching() const { return fetching_; }

  void accept() override;
  void reject() override;

 private:
  void OnIconFetched(const std::wstring& path);
  std::wstring Text(int id) const;

  int mode_;
  CustomLink* link_;
  std::wstring href_, caption_;  // the values OK read
  bool fetching_ = false;
};

class CCustomToolbarDlg : public CResizableDialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 117;
  enum Control {
    kOk = 1, kCancel = 2, kAdd = 3, kEdit = 5, kRemove = 6, kGroup = 1239, kList = 1230,
  };
  static constexpr int kNameWidth = 80, kUrlWidth = 250;

  // Edits `list` in place: every change is made at once and stays, whichever button closes.
  CCustomToolbarDlg(CustomLinkList& list, QWidget* parent = nullptr);

  int DoModal();
  const Telvar::LayoutEntry* GetLayoutTable() const override;

  void OnAdd();
  void OnEdit();
  void OnRemove();
  // The selected row, or -1.
  int SelectedRow() const;
  void SelectRow(int row);
  CustomLinkListModel* model() const { return model_; }
  QTreeView* list() const { return view_; }

  // How the link dialog runs; tests act on it without a modal loop.
  using RunItem = std::function<int(CCustomToolbarItem& dialog)>;
  void SetItemRunner(RunItem run) { runItem_ = std::move(run); }

 private:
  void UpdateButtons();

  CustomLinkList& links_;
  CustomLinkListModel* model_ = nullptr;
  QTreeView* view_ = nullptr;
  RunItem runItem_;
};

}  // namespace QN
