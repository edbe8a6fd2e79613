// The far end of the call tests: a SIP phone in a helper process of its own (sip_peer_phone),
// on a loopback port the system picks, sending a steady tone of its own frequency and recording
// what it hears. Tests drive it with requests over
// a socket and wait, bounded, for what it saw; it ends when the object goes or the test dies.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <linphone++/call.hh>

#include "tests/console/voip/ToneCheck.h"
#include "tests/support/TestEnv.h"

namespace SipTest {

class SipPeerPhone {
 public:
  using State = linphone::Call::State;
  static constexpr int kWaitMs = 10000;

  // `registrar`: "127.0.0.1:port" of a registrar to register "user" with, or empty.
  // `toneHz`, `toneAmplitude`: the tone it sends into its calls.
  explicit SipPeerPhone(const std::string& user, const std::string& registrar = {},
                        int toneHz = 440, int toneAmplitude = 8000);
  ~SipPeerPhone();
  SipPeerPhone(const SipPeerPhone&) = delete;
  SipPeerPhone& operator=(const SipPeerPhone&) = delete;

  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  std::wstring Uri() const;  // sip:user@127.0.0.1:port

  // Each true when the phone did it; the acts on a call take its first call in the state
  // they need (answer and decline a ringing call, hold a running one, resume a held one).
  bool Call(const std::string& address);
  bool Answer();
  bool Decline();  // 603
  bool Busy();     // 486
  bool HangUp();  // every call
  bool Hold();
  bool Resume();
  bool SendDigits(const std::string& digits);

  // Bounded waits for what the phone sees.
  bool WaitForCall(State state, int timeoutMs = kWaitMs);
  bool WaitForCallCount(int count, int timeoutMs = kWaitMs);
  bool WaitForDigits(const std::string& digits, int timeoutMs = kWaitMs);
  // A running call that has lasted `seconds`.
  bool WaitForTalkTime(int seconds, int timeoutMs = kWaitMs);
  // A running call with the user `user`.
  bool WaitForTalkingTo(const std::string& user, int timeoutMs = kWaitMs);
  bool WaitForRegistration(int timeoutMs = kWaitMs);

  std::string Digits();  // received as telephone events so far
  // What the phone heard so far (its recording, all calls in a row); empty before any sound.
  Audio Heard() const;
  // Waits until the recording holds at least `seconds` of sound after `from` samples.
  bool WaitForHeard(size_t from, double seconds, int timeoutMs = kWaitMs) const;
  std::vector<State> States();  // every call state seen, in order
  std::string Log() const;  // the phone's own log, for failure messages

 private:
  // Sends one request line and reads its answer ("ok ..." on success); empty when the phone
  // did not answer within `timeoutMs`.
  std::string Request(const std::string& line, int timeoutMs = kWaitMs);
  bool Wait(const std::string& condition, int timeoutMs);
  std::string ReadLine(int timeoutMs);

  TestSupport::TempDir dir_;
  std::string user_;
  pid_t pid_ = -1;
  int channel_ = -1;  // requests to the phone and its answers
  std::string buffer_;
  int port_ = -1;
};

// An 8 kHz WAV of a steady tone: what the phones send.
std::string ToneWav(int frequency, int seconds, int amplitude = 8000);

}  // namespace SipTest
