// The time stamp of a new FILE_NAME: the current time in UTC.
#pragma once

#include <ctime>

#include "platform/sdai/string.h"

// "YYYY-MM-DDThh:mm:ss+00:00" for the given calendar time.
DXSdaiString KIVDXSDMStepFormatTimeStamp(std::time_t when);
// The same for the current time.
DXSdaiString KIVDXSDMStepCurrentTimeStamp();
