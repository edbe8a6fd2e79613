// The application's calls into the VoIP data store: opened at start, its call history pruned,
// the default contact group made when the set-up wizard finishes, closed at exit.
#pragma once

#include <cstdint>

namespace QN::VoIPDataStoreSeam {

bool Open();
// `keepSetting` is the VOIP setting CALLKEEPALIVE.
void PruneCallHistory(int32_t keepSetting);
bool CreateDefaultGroup();
void Close();

}  // namespace QN::VoIPDataStoreSeam
