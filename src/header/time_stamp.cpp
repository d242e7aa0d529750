/*
 * Formats a calendar time as a UTC time stamp, adding the date, the time and the offset to one
 * buffer in turn.
 */
#include "header/time_stamp.h"

#include <cstdio>

DXSdaiString KIVDXSDMStepFormatTimeStamp(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  // Wide enough for any year an int holds; a four-digit year gives 25 chars.
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become "2024-01".
  int n = std::snprintf(buf, sizeof buf, "%4d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "T%02d:%02d:%02d", utc.tm_hour, utc.tm_min,
                     utc.tm_sec);
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "+%02d:00", 0);
  return DXSdaiString(buf, static_cast<size_t>(n));
}

DXSdaiString KIVDXSDMStepCurrentTimeStamp() { return KIVDXSDMStepFormatTimeStamp(std::time(nullptr)); }
