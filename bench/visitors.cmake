# Merging a 2,000-visitor update into a server tab that holds 2,000 visitors.
telvar_add_benchmark(bench_server_view
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerViewBench.cpp
  LIBS telvar_visitors)

# The visitor grid refreshing a 2,000-visitor update, the model alone and under its tab.
telvar_add_benchmark(bench_visitor_grid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VisitorGridBench.cpp
  LIBS telvar_visitors)
