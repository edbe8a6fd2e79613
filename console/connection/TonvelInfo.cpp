/*
 * Takes the phone account out of a login answer by stepping into its "tonvel" element and back
 * out.
 */
#include "console/connection/TonvelInfo.h"

#include <string>

#include "shared/XmlDocument.h"

namespace QN {

bool TonvelInfo::ReadFromLoginReply(std::wstring_view answerText) {
  XmlDocument document;
  if (!document.SetDocument(answerText)) return false;
  if (!document.FindElement(L"telvar_livechat")) return false;
  if (document.FindChildElement(L"tonvel")) {
    document.EnterElement();
    // Searches run forward from the child found last, so these calls follow the order accountid,
    // password, extension.
    if (document.FindChildElement(L"accountid")) accountId = document.GetChildText();
    if (document.FindChildElement(L"password")) password = document.GetChildText();
    if (document.FindChildElement(L"extension")) extension = document.GetChildText();
    document.LeaveElement();
  }
  return true;
}

}  // namespace QN
