# Merging a 2,000-visitor update into a server tab that holds 2,000 visitors.
telvar_add_benchmark(bench_server_view
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerViewBench.cpp
  LIBS telvar_visitors)
