/*
 * Builds a Windows-style local time record from the system clock.
 */
#include "platform/core/WinTypes.h"

#include <sys/time.h>

#include <ctime>

namespace Platform {

SYSTEMTIME LocalTimeNow() {
  timeval tv {};
  gettimeofday(&tv, nullptr);
  tm local {};
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  SYSTEMTIME st;
  // tm counts years from 1900 and months from 0, the record from year 0 and month 1.
  st.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  st.wDay = static_cast<uint16_t>(local.tm_mday);
  st.wHour = static_cast<uint16_t>(local.tm_hour);
  st.wMinute = static_cast<uint16_t>(local.tm_min);
  st.wSecond = static_cast<uint16_t>(local.tm_sec);
  // From the same clock reading as the seconds, so both fit together; 999999 microseconds give
  // 999.
  st.wMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
  return st;
}

}  // namespace Platform
