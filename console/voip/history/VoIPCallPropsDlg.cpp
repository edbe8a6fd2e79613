/*
 * Builds five rows of label and value, fills them from a copy of one call record and runs modally
 * until the user closes it. ShowCall calls Prepare and then exec. The texts for type, time and
 * duration come from VoIPHistoryDlg's static functions, so both windows word a call alike.
 */
#include "console/voip/history/VoIPCallPropsDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/StringUtil.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "shared/LangManager.h"

namespace QN {

VoIPCallPropsDlg::VoIPCallPropsDlg(QWidget* parent) : Telvar::Dialog(parent) {
  const std::pair<int, int> rows[] = {{kUriLabel, kUri},
                                      {kTypeLabel, kType},
                                      {kTimeLabel, kTime},
                                      {kDurationLabel, kDuration},
                                      {kResultLabel, kResult}};
  resize(MapDialogRect(0, 0, 236, 108).size());
  // The array's order is the order on screen. The number's row takes 18 dialog units and the
  // others 12, so they start at 7, 25, 37, 49 and 61; the last ends at 69, above the button at 87.
  int y = 7;
  for (const auto& [label, value] : rows) {
    AddItem<QLabel>(label);
    if (value == kUri) {
      auto* uri = AddItem<QLineEdit>(kUri);
      // A read-only edit field lets a number wider than the field be scrolled and copied.
      uri->setReadOnly(true);
      ItemAs<QLabel>(label)->setBuddy(uri);
      PlaceItemDlu(label, 7, y + 3, 64, 8);
      PlaceItemDlu(value, 74, y, 155, 14);
      y += 18;
    } else {
      auto* text = AddItem<QLabel>(value);
      // Texts from the far end are shown as they are, never as markup.
      text->setTextFormat(Qt::PlainText);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      PlaceItemDlu(label, 7, y, 64, 8);
      PlaceItemDlu(value, 74, y, 155, 8);
      y += 12;
    }
  }
  auto* ok = AddItem<QPushButton>(kOk);
  ok->setDefault(true);
  PlaceItemDlu(kOk, 179, 87, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void VoIPCallPropsDlg::ShowCall(const VoIPCallRecord& record) {
  Prepare(record);
  exec();
}

std::wstring VoIPCallPropsDlg::ResultText(int code) {
  // Tells a missing text from a real one, so a code the language pack does not know shows as the
  // bare number.
  bool found = false;
  const std::wstring text = LangString(FormatString(L"IDS_VOIP_ERR_%d", code), &found);
  return found ? FormatString(L"%d (%s)", code, text) : FormatString(L"%d", code);
}

void VoIPCallPropsDlg::Prepare(const VoIPCallRecord& record) {
  record_ = record;
  // Pictures exist for incoming, outgoing and missed calls only.
  setWindowIcon(VoIPHistoryDlg::GetCallTypeIcon(record_.type));
  setWindowTitle(Platform::ToQString(LangFormat(L"IDS_VOIP_CALLPROPSDLG_CAPTION", record_.callerId)));
  SetItemTextById(kUriLabel, L"IDS_VOIP_CALLPROPSDLG_LABEL1");
  SetItemTextById(kTypeLabel, L"IDS_VOIP_CALLPROPSDLG_LABEL2");
  SetItemTextById(kTimeLabel, L"IDS_VOIP_CALLPROPSDLG_LABEL3");
  SetItemTextById(kDurationLabel, L"IDS_VOIP_CALLPROPSDLG_LABEL4");
  SetItemTextById(kResultLabel, L"IDS_VOIP_CALLPROPSDLG_LABEL5");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemText(kUri, record_.uri);
  SetItemText(kType, VoIPHistoryDlg::GetCallTypeText(record_.type));
  SetItemText(kTime, VoIPHistoryDlg::FormatCallTime(record_.time));
  SetItemText(kDuration, VoIPHistoryDlg::FormatCallDuration(record_.duration));
  SetItemText(kResult, ResultText(record_.xconnectCode));
  // Puts the focus on the button rather than on the number field, which was created first.
  Item(kOk)->setFocus();
}

}  // namespace QN
