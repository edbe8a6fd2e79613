// How a login asks the user for a password that was not remembered. The UI installs the prompt
// (a modal dialog owned by the main window); tests install a fake.
#pragma once

#include <string>

namespace QN {

class IPasswordPrompt {
 public:
  virtual ~IPasswordPrompt() = default;
  // Shows the prompt filled with the user and account names and the remember flag. False when
  // the user cancelled; otherwise `password` holds the entered text and `remember` the box.
  virtual bool AskForPassword(const std::wstring& userName, const std::wstring& accountName,
                              std::wstring& password, bool& remember) = 0;
};

// The installed prompt, or null (a login that needs a password then does not start).
void SetPasswordPrompt(IPasswordPrompt* prompt);
IPasswordPrompt* GetPasswordPrompt();

}  // namespace QN
