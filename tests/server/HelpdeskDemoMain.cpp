// telvar_helpdesk_demo: the helpdesk test server as a program of its own, playing a busy helpdesk
// (DemoHelpdesk) on 127.0.0.1 until Ctrl+C, SIGTERM or the set number of seconds.
//
//   telvar_helpdesk_demo [--port N] [--seed N] [--visitors N] [--chat-every S]
//                        [--staff-chat-every S] [--transfer-every S] [--tick-ms N] [--seconds N]
//                        [--ready-file PATH] [--add-account NAME] [--no-phone]
//                        [--hostile] [--witness-file PATH] [--slow-ms N]
//                        [--refresh-seconds N]
//
// --add-account writes an account for this server (automatic login, its password stored as the
// console stores it) into the console's places of the current environment (XDG_CONFIG_HOME,
// XDG_DATA_HOME) and marks the first start done, so a console started with the same
// environment logs in without its set-up wizard. Point those variables at a scratch folder:
// the account file there is changed. --ready-file receives the server's URL once it serves.
// --refresh-seconds sets the console's visitor-data refresh interval with the account.
// --hostile plays visitors who send markup, scripts, invalid UTF-8 and huge names.
//
// For long runs: --witness-file receives, every few seconds and at the end, what the server saw
// (requests per route; each server event's first sending; each console event with how often
// it came and whether it was accepted; the confirmations per server event; the events still
// waiting). SIGUSR1 makes every later request wait --slow-ms (5000 by default) before its
// answer; SIGUSR2 holds every later request unanswered. The request recorder keeps the last
// few thousand requests only.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "tests/server/DemoHelpdesk.h"
#include "tests/server/DemoHome.h"
#include "tests/server/HelpdeskTestServer.h"

namespace {

struct Options {
  TestSupport::DemoOptions demo;
  int port = 0;
  int tickMs = 1000;
  long seconds = 0;
  std::string readyFile;
  std::string accountName;
  bool noPhone = false;
  std::string witnessFile;
  int slowMs = 5000;
  int refreshSeconds = 0;
};

int Usage(const char* program) {
  std::fprintf(stderr,
               "Usage: %s [--port N] [--seed N] [--visitors N] [--chat-every SECONDS]\n"
               "       [--staff-chat-every SECONDS] [--transfer-every SECONDS] [--tick-ms N]\n"
               "       [--seconds N]\n"
               "       [--ready-file PATH] [--add-account NAME] [--no-phone]\n"
               "       [--hostile] [--witness-file PATH] [--slow-ms N] [--refresh-seconds N]\n",
               program);
  return 2;
}

bool Number(const char* text, long low, long high, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    auto number = [&](long low, long high) {
      if (!Number(value, low, high, n)) {
        std::fprintf(stderr, "%s needs a number from %ld to %ld\n", name.c_str(), low, high);
        return false;
      }
      ++i;
      return true;
    };
    if (name == "--port") {
      if (!number(0, 65535)) return false;
      options.port = static_cast<int>(n);
    } else if (name == "--seed") {
      if (!number(0, 0xFFFFFFFFL)) return false;
      options.demo.seed = static_cast<uint32_t>(n);
    } else if (name == "--visitors") {
      if (!number(0, 100000)) return false;
      options.demo.visitors = static_cast<int>(n);
    } else if (name == "--chat-every") {
      if (!number(0, 86400)) return false;
      options.demo.chatEverySeconds = static_cast<int>(n);
    } else if (name == "--staff-chat-every") {
      if (!number(0, 86400)) return false;
      options.demo.staffChatEverySeconds = static_cast<int>(n);
    } else if (name == "--transfer-every") {
      if (!number(0, 86400)) return false;
      options.demo.transferEverySeconds = static_cast<int>(n);
    } else if (name == "--tick-ms") {
      if (!number(1, 60000)) return false;
      options.tickMs = static_cast<int>(n);
    } else if (name == "--seconds") {
      if (!number(0, 10L * 365 * 86400)) return false;
      options.seconds = n;
    } else if (name == "--ready-file" && value) {
      options.readyFile = value;
      ++i;
    } else if (name == "--add-account" && value && *value) {
      options.accountName = value;
      ++i;
    } else if (name == "--no-phone") {
      options.noPhone = true;
    } else if (name == "--refresh-seconds") {
      if (!number(1, 3600)) return false;
      options.refreshSeconds = static_cast<int>(n);
    } else if (name == "--hostile") {
      options.demo.hostile = true;
    } else if (name == "--witness-file" && value) {
      options.witnessFile = value;
      ++i;
    } else if (name == "--slow-ms") {
      if (!number(1, 600000)) return false;
      options.slowMs = static_cast<int>(n);
    } else {
      std::fprintf(stderr, "Unknown or incomplete option: %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

// Replaces the file at `path` with `text` at once (a reader never sees half of it).
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// What the server saw so far, one fact a line (see the top of this file).
std::string Witness(TestSupport::HelpdeskTestServer& server) {
  std::string text;
  for (const auto& [route, count] : server.RequestCounts())
    text += "requests " + route + " " + std::to_string(count) + "\n";
  server.WithModel([&](TestSupport::HelpdeskModel& model) {
    for (const TestSupport::SentEvent& e : model.sends)
      text += "sent " + e.guid + " " + std::to_string(e.chatObjectId) + " " + e.element + " " +
              std::to_string(e.wallMs) + "\n";
    for (const TestSupport::ClientEvent& e : model.clientEvents)
      text += "received " + (e.guid.empty() ? std::string("-") : e.guid) + " " +
              std::to_string(e.chatObjectId) + " " + e.element + " " +
              std::to_string(e.timesReceived) + " " + (e.accepted ? "1" : "0") + "\n";
    std::map<std::string, int> confirmed;
    for (const TestSupport::ClientConfirmation& c : model.clientConfirmations)
      if (c.matched) ++confirmed[c.guid];
    for (const auto& [guid, count] : confirmed)
      text += "confirmed " + guid + " " + std::to_string(count) + "\n";
    for (const auto& [id, chat] : model.chats)
      for (const TestSupport::ServerEvent& e : chat.pending)
        if (e.timesSent > 0) text += "waiting " + e.guid + " " + std::to_string(id) + "\n";
  });
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return Usage(argv[0]);

  // The ending signals are taken by the tick wait below, never by a handler: blocked before any
  // thread starts, so every thread inherits the mask.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  TestSupport::HelpdeskTestServer server;
  server.SetFailOnMalformedXml(false);
  server.SetRecordLimit(4096);
  server.SetWebPages(&TestSupport::DemoHelpdesk::WebPage);
  // Pages, visits and chats are dated from now; what happens follows the seed alone.
  options.demo.startTime = std::time(nullptr);
  TestSupport::DemoHelpdesk demo(options.demo);
  server.WithModel([&](TestSupport::HelpdeskModel& model) {
    model.recordSends = !options.witnessFile.empty();
    demo.Populate(model);
  });
  if (!server.Start(options.port)) {
    std::fprintf(stderr, "Cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  const std::string url = server.Url();
  if (!options.accountName.empty() &&
      !TestSupport::AddDemoAccount(options.accountName, url, options.noPhone,
                                                        options.refreshSeconds)) {
    std::fprintf(stderr, "Cannot write the console's account\n");
    return 1;
  }
  std::printf("Demo helpdesk on %s (seed %u); log in as \"%s\", password \"%s\". Ctrl+C ends it.\n",
              url.c_str(), options.demo.seed, TestSupport::kDemoUser, TestSupport::kDemoPassword);
  std::fflush(stdout);
  if (!options.readyFile.empty() && !WriteWhole(options.readyFile, url + "\n")) {
    std::fprintf(stderr, "Cannot write %s\n", options.readyFile.c_str());
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  for (long second = 0; options.seconds == 0 || second < options.seconds; ++second) {
    next += std::chrono::milliseconds(options.tickMs);
    int signal = -1;
    while (signal < 0) {
      const auto left = std::max(Clock::duration::zero(), next - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      signal = sigtimedwait(&ending, nullptr, &wait);
      if (signal < 0 && errno == EAGAIN) break;  // the tick is due
    }
    if (signal == SIGUSR1 || signal == SIGUSR2) {
      std::fprintf(stderr, "Demo helpdesk: %s\n", signal == SIGUSR1 ? "answering slowly" : "not answering");
      server.SetDefaultAnswer(signal == SIGUSR1 ? TestSupport::ScriptedAnswer::Delay(options.slowMs)
                                                : TestSupport::ScriptedAnswer::Hold());
      next -= std::chrono::milliseconds(options.tickMs);  // the tick is still to come
      --second;
      continue;
    }
    if (signal > 0) {
      std::fprintf(stderr, "Demo helpdesk: ending (%s)\n", strsignal(signal));
      break;
    }
    server.WithModel([&](TestSupport::HelpdeskModel& model) { demo.Step(model); });
    if (!options.witnessFile.empty() && second % 5 == 4) WriteWhole(options.witnessFile, Witness(server));
  }
  // Held answers end with the server: the witness is written first.
  if (!options.witnessFile.empty()) WriteWhole(options.witnessFile, Witness(server));
  server.Stop();
  return 0;
}
