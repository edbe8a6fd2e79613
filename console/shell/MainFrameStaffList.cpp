// The staff pane of the main window: the staff list of the current account.
#include <QPointer>

#include "console/shell/MainFrameParts.h"
#include "console/visitors/StaffList.h"

namespace QN {
namespace {

class StaffListPane : public IAccountPane {
 public:
  StaffListPane() : list_(new StaffList) {
    list_->setObjectName(QStringLiteral("staffList"));
    list_->Create(nullptr);
  }
  ~StaffListPane() override {
    // The dock that shows the list owns it once it is placed.
    if (list_ && !list_->parent()) delete list_.data();
  }
  QWidget* GetWindow() override { return list_; }
  void Clear() override {
    if (list_) list_->Clear();
  }
  void Update(const ConnectionPtr& connection, bool reset) override {
    if (!list_) return;
    if (reset) list_->Clear();
    list_->Update(connection);
  }

 private:
  QPointer<StaffList> list_;
};

}  // namespace

std::unique_ptr<IAccountPane> MakeStaffListPane() { return std::make_unique<StaffListPane>(); }

}  // namespace QN
