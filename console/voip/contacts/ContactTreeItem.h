// An item of the contacts tree with the record it shows: a group or a contact of the contacts
// window's lists (not owned). The item owns this link and drops it with itself.
#pragma once

#include <QTreeWidgetItem>

#include "console/voip/VoIPRecords.h"

namespace QN {

class ContactTreeItem : public QTreeWidgetItem {
 public:
  enum Kind { kGroup = 0, kContact = 1 };

  ContactTreeItem(VoIPContactGroup* group, const QIcon& icon)
      : kind_(kGroup), group_(group) {
    setText(0, QString::fromStdWString(group->name));
    setIcon(0, icon);
    setFlags(flags() | Qt::ItemIsEditable);
  }
  ContactTreeItem(VoIPContact* contact, const QIcon& icon)
      : kind_(kContact), contact_(contact) {
    setText(0, QString::fromStdWString(contact->name));
    setIcon(0, icon);
    setFlags(flags() | Qt::ItemIsEditable);
  }

  Kind GetKind() const { return kind_; }
  VoIPContactGroup* Group() const { return group_; }
  VoIPContact* Contact() const { return contact_; }

 private:
  Kind kind_;
  VoIPContactGroup* group_ = nullptr;
  VoIPContact* contact_ = nullptr;
};

}  // namespace QN
