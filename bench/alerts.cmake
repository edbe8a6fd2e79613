# The alert pass of a connection over a 2,000-visitor update whose visitors all carry alerts.
telvar_add_benchmark(bench_alert_pass
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AlertPassBench.cpp
  LIBS telvar_connection)
