// Tells the console that the host crashed: on a fatal signal, event 13 goes out on the IPC
// socket with nothing but write(), then the signal ends the process as it would have.
#pragma once

#include <cstdint>

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; the record is made
// now, so the handler only writes it. `fd` is the connected IPC socket.
void InstallBrowserCrashFilter(int fd, uint32_t processId);
