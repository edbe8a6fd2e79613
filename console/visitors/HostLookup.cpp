#include "console/visitors/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>

#include "common/WorkQueue.h"
#include "platform/core/Text.h"

namespace QN {

int SystemNameInfo(const sockaddr* address, socklen_t length, std::string& host) {
  char buffer[NI_MAXHOST] = {};
  const int result =
      getnameinfo(address, length, buffer, sizeof buffer, nullptr, 0, NI_NAMEREQD);
  if (result == 0) host = buffer;
  return result;
}

WorkQueue& GetHostLookupQueue() {
  // Left to the end of the process on purpose: a destructor would wait without a limit for a
  // worker still waiting on an unanswering resolver.
  static WorkQueue* const queue = [] {
    auto* created = new WorkQueue;
    created->Start(2);
    return created;
  }();
  return *queue;
}

namespace {
std::atomic<bool> lookupsStopped{false};
}  // namespace

bool StopHostLookups(uint32_t timeoutMs) {
  // A stop that times out leaves the busy workers known, and the queue would still take jobs.
  lookupsStopped = true;
  return GetHostLookupQueue().Stop(timeoutMs);
}

bool QueueHostLookup(HostLookupRequest request) {
  if (lookupsStopped) return false;
  return QueueHostLookup(std::move(request), GetHostLookupQueue());
}

bool QueueHostLookup(HostLookupRequest request, WorkQueue& queue, NameInfoFunction nameInfo) {
  if (!queue.IsStarted() || !nameInfo) return false;
  auto copy = std::make_unique<HostLookupRequest>(std::move(request));
  auto job = [nameInfo = std::move(nameInfo)](void* data) {
    return ResolveHostName(static_cast<HostLookupRequest*>(data), nameInfo);
  };
  if (!queue.AddJob(0, std::move(job), copy.get(), 0, 0, L"HostLookup")) return false;
  copy.release();  // the job owns it now
  return true;
}

bool ResolveHostName(HostLookupRequest* request) {
  return ResolveHostName(request, SystemNameInfo);
}

bool ResolveHostName(HostLookupRequest* raw, const NameInfoFunction& nameInfo) {
  if (!raw) return false;
  std::unique_ptr<HostLookupRequest> request(raw);
  request->hostName.clear();

  const std::string text = Platform::WideToAnsi(request->ipAddress);
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    length = sizeof(sockaddr_in);
  } else if (text.find('\0') == std::string::npos &&
             inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    length = sizeof(sockaddr_in6);
  }
  if (length != 0 && nameInfo) {
    std::string host;
    if (nameInfo(reinterpret_cast<const sockaddr*>(&storage), length, host) == 0)
      request->hostName = Platform::AnsiToWide(host);
  }

  if (auto target = request->target.lock()) target->PostHostLookupResult(std::move(request));
  return true;  // a result nobody waits for is freed here
}

}  // namespace QN
