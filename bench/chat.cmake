# A chat's roster hearing of a 2,000-visitor update, of which it lists one visitor.
telvar_add_benchmark(bench_chat_roster
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatRosterBench.cpp
  LIBS telvar_chat)
