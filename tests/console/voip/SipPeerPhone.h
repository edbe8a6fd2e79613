// A second SIP phone inside the test process: its own library core on a free loopback port,
// fed from a tone file, driven on a thread of its own. Tests hand it work and wait, bounded,
// for what it saw.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linphone++/linphone.hh>

#include "tests/support/TestEnv.h"

namespace SipTest {

class SipPeerPhone {
 public:
  // `registrar`: "127.0.0.1:port" of a registrar to register "user" with, or empty.
  explicit SipPeerPhone(const std::string& user, const std::string& registrar = {});
  ~SipPeerPhone();
  SipPeerPhone(const SipPeerPhone&) = delete;
  SipPeerPhone& operator=(const SipPeerPhone&) = delete;

  int Port() const { return m_port; }
  std::wstring Uri() const;  // sip:user@127.0.0.1:port

  // Runs `work` on the peer's thread and waits for it (at most 10 s).
  bool Do(const std::function<void(linphone::Core&)>& work);
  // Waits at most `timeoutMs` until `condition` holds, checked on the peer's thread.
  bool WaitFor(const std::function<bool(linphone::Core&)>& condition, int timeoutMs = 10000);
  // Waits at most 10 s for a call of the core in `state`. The library's objects stay on the
  // peer's thread (their reference counts are not atomic): act on them inside Do.
  bool WaitForCall(linphone::Call::State state);
  // Runs `work` on the peer's thread for its first call in `state`; false when there is none.
  bool OnCall(linphone::Call::State state, const std::function<void(linphone::Call&)>& work);
  bool WaitForRegistration();

  std::string Dtmf();  // digits received so far
  std::vector<linphone::Call::State> States();

 private:
  class Observer;
  void Run();

  TestSupport::TempDir m_dir;
  std::string m_user;
  int m_port;
  std::shared_ptr<linphone::Core> m_core;
  std::shared_ptr<Observer> m_observer;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::function<void()>> m_jobs;
  bool m_stop = false;
  std::thread m_thread;
};

// A WAV of a steady tone: what the peers send.
std::string ToneWav(int frequency, int seconds);

}  // namespace SipTest
