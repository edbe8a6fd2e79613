// The contact search box above the contacts tree: from the second typed character on, a list
// under the box offers the contacts whose name or company contains the text, and Enter in it
// selects the contact's item in the tree. It reads the contacts window's list of contacts and
// its tree, nothing of its own.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <list>
#include <string>

#include "console/voip/VoIPRecords.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace QN {

class FindContactCtrl : public QLineEdit {
  Q_OBJECT

 public:
  // How much taller than the box the list may grow, in pixels.
  static constexpr int kMaxExtraHeight = 125;
  // The window message that hides the list.
  static constexpr unsigned kMsgHideResults = 0x8233;

  explicit FindContactCtrl(QWidget* parent = nullptr);
  ~FindContactCtrl() override;

  // Starts searching `contacts` and selecting in `tree` (neither owned); makes the result list
  // and turns both searches on.
  void Attach(const std::list<VoIPContact>* contacts, QTreeWidget* tree);
  // Drops the result list and stops searching (the contacts window closing).
  void Detach();

  // Fills the result list with the matches of `text`, sorted by name, the first selected;
  // whether anything matched.
  bool Search(const std::wstring& text);
  // Selects, reveals and expands the contact's tree item and gives the tree the focus; nothing
  // when no item shows this record.
  void SelectContact(const VoIPContact* contact);
  // Message 0x8233: hides the result list.
  void HideResults();
  // The Enter, Up and Down keys as the box handles them while the list shows; false for any
  // other key or while the list is hidden.
  bool HandleKey(int key);

  bool GetSearchByName() const { return byName_; }
  bool GetSearchByCompany() const { return byCompany_; }
  void SetSearchByName(bool on) { byName_ = on; }
  void SetSearchByCompany(bool on) { byCompany_ = on; }

  QListWidget* ResultList() const { return results_; }
  bool ResultsShown() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void OnTextChanged(const QString& text);
  void PlaceResults();

  QPointer<QListWidget> results_;
  QPointer<QTreeWidget> tree_;
  const std::list<VoIPContact>* contacts_ = nullptr;
  bool shown_ = false;
  bool byName_ = true;
  bool byCompany_ = true;
};

}  // namespace QN
