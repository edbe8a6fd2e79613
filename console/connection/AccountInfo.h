// One helpdesk account: where and as whom the console logs in, and its own preferences for it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace QN {

class AccountInfo {
 public:
  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  // The server's base URL, ending with a slash.
  const std::wstring& GetUrl() const { return url_; }
  void SetUrl(const std::wstring& url) { url_ = url; }
  const std::wstring& GetUser() const { return user_; }
  void SetUser(const std::wstring& user) { user_ = user; }
  // In clear in memory only; never logged.
  const std::wstring& GetPassword() const { return password_; }
  void SetPassword(const std::wstring& password) { password_ = password; }
  // Kept and compared with the record, not stored in the account file.
  const std::wstring& GetExtraText() const { return extraText_; }
  void SetExtraText(const std::wstring& text) { extraText_ = text; }
  int32_t GetExtraNumber() const { return extraNumber_; }
  void SetExtraNumber(int32_t number) { extraNumber_ = number; }

  bool GetAutoLogin() const { return autoLogin_; }
  void SetAutoLogin(bool on) { autoLogin_ = on; }
  bool GetUseOverrideStatus() const { return useOverrideStatus_; }
  void SetUseOverrideStatus(bool on) { useOverrideStatus_ = on; }
  bool GetRememberPassword() const { return rememberPassword_; }
  void SetRememberPassword(bool on) { rememberPassword_ = on; }
  int32_t GetTabHue() const { return tabHue_; }
  void SetTabHue(int32_t hue) { tabHue_ = hue; }
  // The status the client reports (1 online ... 7 invisible).
  int32_t GetStatus() const { return status_; }
  void SetStatus(int32_t status) { status_ = status; }
  // The status to log in with when the override is used.
  int32_t GetOverrideStatus() const { return overrideStatus_; }
  void SetOverrideStatus(int32_t status) { overrideStatus_ = status; }
  // The last status other than offline that the staff member chose.
  int32_t GetLastStatus() const { return lastStatus_; }
  void SetLastStatus(int32_t status) { lastStatus_ = status; }

  // Accounts are the same when their five texts are (flags, numbers and statuses aside).
  bool operator==(const AccountInfo& other) const;

 private:
  std::wstring name_;
  std::wstring url_;
  std::wstring user_;
  std::wstring password_;
  std::wstring extraText_;
  int32_t extraNumber_ = 0;
  bool autoLogin_ = true;
  bool useOverrideStatus_ = false;
  bool rememberPassword_ = true;
  int32_t tabHue_ = 0;
  int32_t status_ = 2;          // offline
  int32_t overrideStatus_ = 7;  // invisible
  int32_t lastStatus_ = 1;      // online
};

// Accounts by their GUID text, in GUID order (the order of the account file).
using AccountMap = std::map<std::wstring, AccountInfo>;

}  // namespace QN

// Whether the URL starts with "https" in any case.
bool IsHttpsUrl(std::wstring_view url);
