# A chat's roster hearing of a 2,000-visitor update, of which it lists one visitor.
telvar_add_benchmark(bench_chat_roster
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatRosterBench.cpp
  LIBS telvar_chat)
# Opening a chat tab in a window's strip: the opening call and the loop's longest block until the
# transcript has loaded.
telvar_add_benchmark(bench_chat_tab
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatTabBench.cpp
  LIBS telvar_chat telvar_shell telvar_test_support)
add_dependencies(bench_chat_tab telvar_resources)
