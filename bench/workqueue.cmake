# Throughput of the work queue: empty jobs per second over three workers.
telvar_add_benchmark(bench_workqueue
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkQueueBench.cpp
  LIBS telvar_common)
