/*
 * Shows a single button that starts the remote-support viewer in its listening mode. There is
 * nothing to load, check or store, so the page can be left and applied at once.
 */
#include "console/shell/PropPageFaroly.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/chat/FarolySession.h"
#include "shared/LangManager.h"

namespace QN {

PropPageFaroly::PropPageFaroly() : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_FAROLY")) {
  // Changes are ignored from construction until the end of OnInitDialog, so that building the page
  // does not count as an edit.
  SetIgnoreChanges(true);
}

void PropPageFaroly::OnInitDialog() {
  const Telvar::DialogUnits du = Units();
  auto* group = AddItem<QGroupBox>(kGroup);
  auto* advanced = new QPushButton(group);
  Platform::SetControlId(advanced, kAdvanced);
  auto* inner = new QHBoxLayout(group);
  inner->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  inner->addWidget(advanced);
  inner->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->addWidget(group);
  outer->addStretch(1);

  SetItemTextById(kGroup, L"IDS_FAROLY_FRAME3");
  SetItemTextById(kAdvanced, L"IDS_FAROLY_ADVANCED");
  connect(advanced, &QPushButton::clicked, this, &PropPageFaroly::OnAdvanced);
  SetIgnoreChanges(false);
}

// The button hands over to the viewer and leaves the page unmodified.
void PropPageFaroly::OnAdvanced() {
  // Failures are shown to the user by the viewer's starter.
  SpawnFarolyViewer(this, kFarolyViewerListen, false, std::wstring());
}

}  // namespace QN
