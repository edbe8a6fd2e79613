/*
 * Builds a read-only page with an icon beside two framed groups, one holding the version string
 * and the other two word-wrapped texts. OnInitDialog creates the widgets and gives them ids first,
 * then fills in their texts through those ids. The version string comes from VersionText, which
 * needs no page instance and is never empty.
 */
#include "console/shell/PropPageAbout.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/ui/ResourceFiles.h"
#include "console/shell/QuenloApp.h"
#include "shared/LangManager.h"

namespace QN {

namespace {
constexpr int kPictureSize = 64;
}

PropPageAbout::PropPageAbout() : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_ABOUT")) {}

// A failed call and a successful but empty result both end in kFallbackText, so anything a failed
// call left in text is overwritten.
std::wstring PropPageAbout::VersionText() {
  std::wstring text;
  if (!CQuenloApp::GetVersionText(text, true) || text.empty()) text = kFallbackText;
  return text;
}

void PropPageAbout::OnInitDialog() {
  const Telvar::DialogUnits du = Units();
  auto* picture = AddItem<QLabel>(kPicture);
  picture->setPixmap(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME).pixmap(kPictureSize, kPictureSize));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* version = AddItem<QGroupBox>(kGroupVersion);
  auto* text = new QLineEdit(version);
  Platform::SetControlId(text, kVersion);
  text->setReadOnly(true);
  auto* versionLayout = new QVBoxLayout(version);
  versionLayout->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  versionLayout->addWidget(text);

  auto* info = AddItem<QGroupBox>(kGroupInfo);
  auto* infoLayout = new QVBoxLayout(info);
  infoLayout->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  infoLayout->setSpacing(du.Y(4));
  // Both labels start empty and wrap, so a long translation grows downwards instead of widening
  // the page.
  for (int id : {kLabel2, kLabel3}) {
    auto* label = new QLabel(info);
    Platform::SetControlId(label, id);
    label->setWordWrap(true);
    infoLayout->addWidget(label);
  }

  auto* right = new QVBoxLayout;
  right->setSpacing(du.Y(4));
  right->addWidget(version);
  right->addWidget(info);
  // The stretch takes the spare height, keeping both groups at the top.
  right->addStretch(1);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->setSpacing(du.X(6));
  outer->addWidget(picture, 0, Qt::AlignTop);
  outer->addLayout(right, 1);

  SetItemText(kVersion, VersionText());
  SetItemTextById(kGroupVersion, L"IDS_ABOUT_FRAME1");
  SetItemTextById(kGroupInfo, L"IDS_ABOUT_FRAME2");
  SetItemTextById(kLabel2, L"IDS_ABOUT_LABEL2");
  SetItemTextById(kLabel3, L"IDS_ABOUT_LABEL3");
}

}  // namespace QN
