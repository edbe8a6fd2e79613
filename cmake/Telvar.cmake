# Helpers shared by every folder's CMakeLists.

# telvar_add_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# A static library from every .cpp and .h of the calling folder (not its subfolders).
function(telvar_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# telvar_add_test(<name> SOURCES <files>... LIBS <targets>... [LABELS <labels>...] [TSAN]
#                 [TIMEOUT <seconds>])
# The test environment (offscreen Qt, WebEngine sandbox off, source folder) is set by the
# shared test main in tests/support.
# One GoogleTest program, its cases registered with CTest. TSAN adds the label "tsan": the
# ThreadSanitizer build tree (TELVAR_SANITIZE=thread) builds and runs only those programs.
function(telvar_add_test name)
  cmake_parse_arguments(ARG "TSAN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} telvar_test_main GTest::gmock)
  set(labels ${ARG_LABELS})
  if(ARG_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${name})
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# telvar_add_fuzzer(<name> SOURCES <files>... LIBS <targets>... [CORPUS <folder>])
# A libFuzzer target; built only in the fuzzing tree (TELVAR_FUZZ=ON), where CTest runs it
# for about 30 seconds over its seed corpus (label "fuzz").
function(telvar_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT TELVAR_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  set(corpus "")
  if(ARG_CORPUS)
    set(corpus ${ARG_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=30 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 '${work}' ${corpus}")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# Runs a test program under an X server of its own: own-xvfb WIDTHxHEIGHTxDEPTH COMMAND...
set(TELVAR_OWN_XVFB ${CMAKE_CURRENT_LIST_DIR}/../tests/support/own-xvfb)

# telvar_add_x11_test(<name> SOURCES <files>... LIBS <targets>...)
# A GoogleTest program that needs a real X server: CTest runs it whole under an X server of its own with the
# xcb platform (label "x11").
function(telvar_add_x11_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} telvar_test_main GTest::gmock)
  add_test(NAME ${name}
    COMMAND ${TELVAR_OWN_XVFB} 1280x1024x24 env QT_QPA_PLATFORM=xcb $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS x11 TIMEOUT ${ARG_TIMEOUT})
endfunction()
