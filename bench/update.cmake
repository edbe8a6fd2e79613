# Reading a large update answer (2,000 visitors) into the update records.
find_package(pugixml REQUIRED)
telvar_add_benchmark(bench_update
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateBench.cpp
  LIBS telvar_connection telvar_test_server telvar_test_http pugixml::pugixml)
