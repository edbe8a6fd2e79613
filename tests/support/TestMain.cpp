// The main of every test program: the test environment first, then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

// The test servers' HTTP library is the system's, built without the race checker: the checker
// sees its copies and compares (of static patterns that all servers share) but not the guards
// that order them. Races with that library on the stack (the servers' request threads) are not
// reported; lock order, and races among the program's own threads, still are.
// The same holds for PulseAudio, which the SIP library loads to list the sound cards: its
// threads order their memory by means the checker does not see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\nrace:libpulse\n";
}

int main(int argc, char** argv) {
  // Widgets and web views draw off screen; as root the web engine's sandbox cannot start.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  setenv("TSAN_OPTIONS", "halt_on_error=1 second_deadlock_stack=1", 0);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
