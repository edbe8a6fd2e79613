// Per-user protection of small secrets (saved proxy passwords and the like) in place of the
// Windows data-protection API: a random key kept in an owner-only file of the user's
// configuration folder, and authenticated encryption (AES-256-GCM). A blob that this user's
// key did not write, or that was changed, is refused; it is never taken as the secret.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

enum class SecretError {
  None,
  KeyUnavailable,  // the key file cannot be read or created
  NoKey,           // no key exists yet, so nothing can have been protected with it
  NotProtected,    // the bytes are not a blob of this protection (e.g. a clear-text value)
  WrongKeyOrDamaged,  // a blob of another user or machine, or changed bytes
  Internal,
};

// Encrypts `secret` with the user's key, creating the key on first use.
SecretError ProtectSecret(std::string_view secret, std::string& blob);
// Gives back what ProtectSecret was given; `secret` stays empty on failure.
SecretError UnprotectSecret(std::string_view blob, std::string& secret);

// A short English description for log lines (never containing the secret).
const wchar_t* SecretErrorText(SecretError error);

// The key file: $XDG_CONFIG_HOME/Telvar/secret-key.
std::wstring SecretKeyPath();

}  // namespace Platform
