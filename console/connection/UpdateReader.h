// Turns one update answer (a poll's answer or one document of the stream) into an UpdateInfo.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/connection/UpdateInfo.h"

class XmlDocument;

namespace QN {

// Reads the answer that `document` holds; `ownSessionId` (the login's session id) picks the
// own staff member out of the staff list. Never fails: whatever is missing, malformed or out of
// range keeps its default. Texts are kept as sent. Moves the document's positions.
std::shared_ptr<const UpdateInfo> ParseUpdate(XmlDocument& document,
                                              std::wstring_view ownSessionId);
// The same, with the moment of reading (seconds since 1970) that staff online times count from.
std::shared_ptr<const UpdateInfo> ParseUpdate(XmlDocument& document,
                                              std::wstring_view ownSessionId, int64_t now);

}  // namespace QN
