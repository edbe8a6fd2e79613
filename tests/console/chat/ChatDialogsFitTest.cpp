// The transcript-mail dialog and the remote-support dialogs fit their texts at the 9-point and
// the 11-point UI font, with the texts of the default language pack.
#include "console/chat/EmailChatDialog.h"
#include "console/chat/FarolySession.h"
#include "tests/support/FitCheck.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

TELVAR_FIT_CHECK(EmailChatDialog, [] { return std::make_unique<QN::EmailChatDialog>(); })
TELVAR_FIT_CHECK(FarolySessionDlgWithChat, [] {
  return std::make_unique<QN::FarolySessionDlg>(true, L"Wanda Visitor-Longname & Sons");
})
TELVAR_FIT_CHECK(FarolySessionDlgWithoutChat,
                 [] { return std::make_unique<QN::FarolySessionDlg>(false, L""); })
TELVAR_FIT_CHECK(RequestCodeDlg, [] {
  return std::make_unique<faroly::RequestCodeDlg>(
      nullptr, L"https://desk.example/faroly/index.php?/Faroly/Session/Start",
      L"https://desk.example/faroly/index.php?/Faroly/Session/Code", 42);
})

}  // namespace
