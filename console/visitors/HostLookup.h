// Reverse look-ups of visitors' addresses. Each look-up is a job on a work queue of its own, so
// slow or unanswered resolver queries never hold the console's shared workers; the result goes
// back to the asking tab as a queued call, and a result whose tab has gone is dropped.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

class WorkQueue;

namespace QN {

struct HostLookupRequest;

// What a look-up reports to. Called on a look-up thread; the implementation hands the request to
// its own thread (a queued call) and owns it from then on.
class IHostLookupTarget {
 public:
  virtual ~IHostLookupTarget() = default;
  virtual void PostHostLookupResult(std::unique_ptr<HostLookupRequest> request) = 0;
};

// One look-up, owned by the queued job, then by the target.
struct HostLookupRequest {
  std::wstring sessionId;
  std::wstring hostName;  // empty when queued; the name found, or empty when none was found
  std::wstring ipAddress;  // IPv4 or IPv6, as the update gave it
  std::weak_ptr<IHostLookupTarget> target;
};

// getnameinfo's shape: 0 and the name, or an error code.
using NameInfoFunction = std::function<int(const sockaddr* address, socklen_t length,
                                           std::string& host)>;

// getnameinfo requiring a name (a missing reverse record is an error, not the numeric address).
int SystemNameInfo(const sockaddr* address, socklen_t length, std::string& host);

// The queue the look-ups run on: two workers, started on first use. It is never destroyed: a
// worker may sit in the resolver for its whole time-out when the program ends.
WorkQueue& GetHostLookupQueue();

// Ends the look-ups at exit, waiting at most `timeoutMs` for a worker inside the resolver; later
// requests are refused. False when a worker was still busy (the program may end regardless).
bool StopHostLookups(uint32_t timeoutMs);

// Adds a lowest-priority job "HostLookup" resolving a copy of `request`. False (the copy freed)
// when the queue refuses it, which includes a queue that is not running.
bool QueueHostLookup(HostLookupRequest request);
bool QueueHostLookup(HostLookupRequest request, WorkQueue& queue,
                     NameInfoFunction nameInfo = SystemNameInfo);

// The job: resolves the request's address and posts the request to its target while the target
// lives; otherwise frees it. False only for a missing request.
bool ResolveHostName(HostLookupRequest* request);
bool ResolveHostName(HostLookupRequest* request, const NameInfoFunction& nameInfo);

}  // namespace QN
