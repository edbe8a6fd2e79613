/*
 * Does no storage work: Open and CreateDefaultGroup report success, the others just return.
 */
#include "console/shell/VoIPDataStoreSeam.h"

namespace QN::VoIPDataStoreSeam {

bool Open() { return true; }

void PruneCallHistory(int32_t) {}

bool CreateDefaultGroup() { return true; }

void Close() {}

}  // namespace QN::VoIPDataStoreSeam
