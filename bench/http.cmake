# A poll over HTTPS to the local TLS test server, on a new connection and on a kept one, and the
# requests per connection a minute of an account's polling puts on a production-like front.
telvar_add_benchmark(bench_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpBench.cpp
  LIBS telvar_connection telvar_test_server)
