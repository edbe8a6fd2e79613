// A second receiver of the event log's lines, apart from the sink the event-log window installs:
// an automated run's record of what the user was told.
#pragma once

#include "platform/core/Diagnostics.h"

namespace Platform {

// Sees every line the sink gets (also while no sink is installed), on the logging thread;
// nullptr removes it.
void SetLogObserver(LogSink observer);

}  // namespace Platform
