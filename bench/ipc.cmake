# Round trips of the browser IPC transport.
telvar_add_benchmark(bench_ipc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IpcBench.cpp
  LIBS telvar_shared)
