# XmlDocument against pugixml (used here only, as a yardstick) on a large update answer.
find_package(pugixml REQUIRED)
telvar_add_benchmark(bench_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XmlBenchmark.cpp
  LIBS telvar_shared pugixml::pugixml)
