// The console's side of the demo: its places in the current environment (XDG_CONFIG_HOME,
// XDG_DATA_HOME) made ready to log into a demo helpdesk without the set-up wizard.
#pragma once

#include <string>

namespace TestSupport {

// Adds an account `name` for the helpdesk at `url` (replacing one of the same name) with
// automatic login and the demo staff member's password stored as the console stores passwords,
// marks the first start done and, with `phoneOff`, turns the soft phone off. False (with a line
// on stderr) when the console's files there cannot be read or written; files it could not read
// are left as they are. `refreshSeconds` above 0 sets the visitor-data refresh interval.
bool AddDemoAccount(const std::string& name, const std::string& url, bool phoneOff,
                    int refreshSeconds = 0);

}  // namespace TestSupport
