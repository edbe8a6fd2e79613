/*
 * Stores and restores one SIP account as a small XML file. Save() turns the password into
 * protected Base64 text, builds the document in memory and writes it in one go; Load() walks the
 * same elements in the same order and undoes the protection. The two must change together, since
 * element names, nesting and order are shared between them by convention only.
 */
#include "console/voip/SipCredentials.h"

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/SecretProtection.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace QN {

namespace {

constexpr wchar_t kFileName[] = L"voip_accounts.xml";

bool ProtectPassword(const std::wstring& password, std::wstring& text) {
  std::string blob;
  Platform::SecretError error = Platform::ProtectSecret(Platform::WideToUtf8(password), blob);
  if (error != Platform::SecretError::None) {
    Log(Platform::kLogError, L"The SIP password cannot be protected: %s.",
        Platform::SecretErrorText(error));
    return false;
  }
  // The protected blob is binary, so it is Base64-encoded to be held as XML text.
  text = Base64Encode(blob.data(), blob.size());
  return true;
}

std::wstring UnprotectPassword(const std::wstring& text) {
  std::string secret;
  Platform::SecretError error =
      Platform::UnprotectSecret(Base64Decode(Platform::WideToUtf8(text)), secret);
  if (error != Platform::SecretError::None) {
    Log(Platform::kLogWarning, L"The saved SIP password cannot be read: %s.",
        Platform::SecretErrorText(error));
    // An empty password makes IsIncomplete() true, so Load() then returns false even though the
    // other fields were filled.
    return {};
  }
  return Platform::Utf8ToWide(secret);
}

}  // namespace

std::wstring SipCredentials::FilePath() {
  return PathJoin(GetAppDataPath(L"Telvar Desktop"), kFileName);
}

bool SipCredentials::Save() const {
  std::wstring protectedPass;
  if (!ProtectPassword(Pass, protectedPass)) return false;
  XmlDocument document;
  if (!document.AddElement(L"Accounts") || !document.AddChildElement(L"Standard") ||
      !document.EnterElement())
    return false;
  document.AddChildElement(L"Name", Name);
  document.AddChildElement(L"Auth", Auth);
  document.AddChildElement(L"Pass", protectedPass);
  // Marks the child added last, so this has to stay between adding Pass and adding Domain.
  document.SetChildAttribute(L"protected", L"1");
  document.AddChildElement(L"Domain", Domain);
  std::wstring path = FilePath();
  Platform::CreateFolders(GetFolderPart(path));
  return Platform::WriteFileAtomically(path, Platform::WideToUtf8(document.GetDocument()), 0600);
}

bool SipCredentials::Load() {
  std::wstring text;
  XmlDocument document;
  if (!ReadTextFile(FilePath(), text) || !document.SetDocument(text)) return false;
  if (!document.FindElement(L"Accounts") || !document.EnterElement() ||
      !document.FindElement(L"Standard"))
    return false;
  // Searched in the order written: each search goes on after the previous hit.
  if (document.FindChildElement(L"Name")) Name = document.GetChildText();
  if (document.FindChildElement(L"Auth")) Auth = document.GetChildText();
  if (document.FindChildElement(L"Pass")) {
    std::wstring value = document.GetChildText();
    // Only the exact mark "1" leads to unprotecting; without it the text is taken as the plain
    // password, and the next Save() writes it protected.
    Pass = document.GetChildAttribute(L"protected") == L"1" ? UnprotectPassword(value) : value;
  }
  if (document.FindChildElement(L"Domain")) Domain = document.GetChildText();
  // An empty Auth still counts as complete. On false, fields read so far keep their new values.
  return !IsIncomplete();
}

}  // namespace QN
