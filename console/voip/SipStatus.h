// Status numbers of the SIP user agent. The phone shows them through the text ids
// "IDS_VOIP_ERR_<number>", so the numbers are those the soft phone has always reported.
#pragma once

namespace Sip {

inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusUnknown = 70001;        // the library failed without saying why
inline constexpr int kStatusInvalidArgument = 70004;
inline constexpr int kStatusNoMemory = 70007;       // the library could not be created
inline constexpr int kStatusTimedOut = 70009;       // the SIP thread did not answer in time
inline constexpr int kStatusBusy = 70011;           // the SIP thread's queue is full
inline constexpr int kStatusInvalidOperation = 70013;  // not started
inline constexpr int kStatusCancelled = 70014;      // stopped or restarted before it ran
inline constexpr int kStatusAddressInUse = 120098;  // the SIP port is taken
inline constexpr int kStatusInvalidUri = 171039;

}  // namespace Sip
